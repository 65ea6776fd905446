#!/usr/bin/env python3
"""DNS-SD of the SiLA 2 server inside two network namespaces of the test's
own, joined by a veth pair (no multicast on the machine's interfaces): the
server starts before any Avahi daemon runs, says so once and serves on; once
a daemon (on a private D-Bus) runs, it is announced, and the example client
finds it with python3-zeroconf from the other namespace, trusts the
certificate from the announcement and reads the same server UUID as the
instance name and the certificate carry.

Usage: sila_discovery_test.py DOSEL_RUN (as root)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
sys.path.insert(0, os.path.join(HERE, "..", "network"))
from network_test import Bench, run  # noqa: E402

read_until = Bench._read_until
DOSEL_RUN = None
SERVER_ADDRESS, CLIENT_ADDRESS = "10.231.0.1", "10.231.0.2"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name=dosel-sila-bench
use-ipv4=yes
use-ipv6=no
allow-interfaces=%s
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""

# Run in the client's namespace: the example's discovery, then one call.
BROWSE = """
import json, ssl, sys
sys.path.insert(0, %r)
import sila_run_method, sila_client
found = sila_run_method.discover(None, 20)
host, port = found["address"].rsplit(":", 1)
served = ssl.PEM_cert_to_DER_cert(ssl.get_server_certificate((host, int(port))))
found["certificate_uuid"] = sila_client.server_uuid_of_certificate(served)
client = sila_client.Client(found["address"], found["certificate"])
found["served_uuid"] = client.get("org.silastandard/core/SiLAService/v1", "ServerUUID")
found["certificate"] = found["certificate"].decode()
client.close()
print(json.dumps(found))
"""


class Lines:
    """The lines of a stream as they come, on a thread: a wait for one never
    misses a line that came in the same read as another."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()

    def wait_for(self, text, timeout):
        with self.changed:
            if not self.changed.wait_for(lambda: any(text in line for line in self.lines), timeout):
                raise AssertionError("no line with %r in %r" % (text, self.lines))

    def count(self, text):
        with self.changed:
            return sum(text in line for line in self.lines)


class DiscoveryInNamespaces(unittest.TestCase):
    def setUp(self):
        tag = str(os.getpid())
        self.server_ns, self.client_ns = "dsila-s-" + tag, "dsila-c-" + tag
        self.server_if, self.client_if = "dss" + tag[-8:], "dsc" + tag[-8:]
        self.dir = tempfile.mkdtemp(prefix="dosel-sila-dns-")
        self.processes = []
        run("ip", "netns", "add", self.server_ns)
        self.addCleanup(run, "ip", "netns", "del", self.server_ns)
        run("ip", "netns", "add", self.client_ns)
        self.addCleanup(run, "ip", "netns", "del", self.client_ns)
        run("ip", "link", "add", self.server_if, "type", "veth", "peer", "name", self.client_if)
        run("ip", "link", "set", self.server_if, "netns", self.server_ns)
        run("ip", "link", "set", self.client_if, "netns", self.client_ns)
        for ns, interface, address in ((self.server_ns, self.server_if, SERVER_ADDRESS),
                                       (self.client_ns, self.client_if, CLIENT_ADDRESS)):
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", interface)
            run("ip", "-n", ns, "link", "set", interface, "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
        self.bus = os.path.join(self.dir, "bus")
        with open(os.path.join(self.dir, "bus.conf"), "w") as f:
            f.write(BUS_CONFIG % self.bus)
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + self.bus, XDG_RUNTIME_DIR=self.dir)

    def tearDown(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, text=True, **kwargs)
        self.processes.append(process)
        return process

    def test_the_server_is_found_by_its_uuid_once_a_daemon_runs(self):
        bus = self.start(["dbus-daemon", "--config-file=" + os.path.join(self.dir, "bus.conf"), "--nofork",
                          "--nopidfile", "--print-address"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
        read_until(bus.stdout, self.bus, 10)
        start_dir = os.path.join(self.dir, "start")
        os.mkdir(start_dir)
        server = self.start(["ip", "netns", "exec", self.server_ns, DOSEL_RUN, "--dir", start_dir,
                             "--sila", SERVER_ADDRESS + ":0"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        said = Lines(server.stderr)
        # No daemon yet: said, and the server serves all the same.
        said.wait_for("SiLA 2 server on %s:" % SERVER_ADDRESS, 30)
        said.wait_for("no Avahi daemon", 30)

        with open(os.path.join(self.dir, "avahi.conf"), "w") as f:
            f.write(AVAHI_CONFIG % self.server_if)
        # Its own mount namespace hides the machine's daemon's pid file.
        self.start(["ip", "netns", "exec", self.server_ns, "sh", "-c",
                    "mount -t tmpfs tmpfs /run && exec avahi-daemon -f %s --no-drop-root --no-chroot --no-rlimits"
                    % os.path.join(self.dir, "avahi.conf")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        browse = subprocess.run(["ip", "netns", "exec", self.client_ns, "/usr/bin/python3", "-W", "ignore", "-c",
                                 BROWSE % EXAMPLES], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(browse.returncode, 0, browse.stderr)
        found = json.loads(browse.stdout.strip().splitlines()[-1])
        with open(os.path.join(start_dir, "sila-server.txt")) as f:
            uuid = f.readline().strip().split("=", 1)[1]
        with open(os.path.join(start_dir, "sila-certificate.pem")) as f:
            certificate = f.read()
        self.assertEqual(found["uuid"], uuid)
        # The certificate on the connection carries the instance name as its server UUID.
        self.assertEqual(found["certificate_uuid"], found["uuid"])
        self.assertEqual(found["served_uuid"], uuid)
        self.assertEqual(found["name"], "DOSEL")
        self.assertEqual(found["certificate"].strip(), certificate.strip())
        self.assertTrue(found["address"].startswith(SERVER_ADDRESS + ":"))
        server.terminate()
        self.assertEqual(server.wait(20), 143)
        self.assertEqual(said.count("no Avahi daemon"), 1)


if __name__ == "__main__":
    DOSEL_RUN = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
