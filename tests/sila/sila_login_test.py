#!/usr/bin/env python3
"""Login to the SiLA 2 server from another host: dosel-run serves in a network
namespace of the test's own, a client in a second one (joined by a veth pair)
calls it with the example client. Without an access token every call of the
device features is refused with the standard's error and SiLAService answers;
with a token the calls work and the audit trail names the user and the
client's address; a token ends at Logout, at its lifetime, for features it
was not given for, and when its user is removed. On loopback no login is
asked for unless --sila-login says so. HTTP and SiLA 2 callers of one program
are named in one trail in the order they called.

Usage: sila_login_test.py DOSEL_RUN (as root)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
sys.path.insert(0, EXAMPLES)
sys.path.insert(0, os.path.join(HERE, "..", "network"))
import sila_client  # noqa: E402
from network_test import Bench, call, run  # noqa: E402

read_until = Bench._read_until
DOSEL_RUN = None
SERVER_ADDRESS, CLIENT_ADDRESS = "10.232.0.1", "10.232.0.2"
PASSWORD = "a password of alice"
LIFETIME_S = 4

# Run in the client's namespace: the calls, and what came of each, as JSON.
CLIENT = r"""
import json, sys, time
sys.path.insert(0, %(examples)r)
import sila_client
from sila_client import NS, SILA_SERVICE, SilaError
import xml.etree.ElementTree as ET

ADDRESS, CERTIFICATE, PASSWORD = %(address)r, open(%(certificate)r, "rb").read(), %(password)r
LOCK = "org.silastandard/core/LockController/v1"
CANCEL = "org.silastandard/core.commands/CancelController/v1"
out = {}

def error_of(call):
    try:
        result = call()
        if hasattr(result, "__next__"):
            next(result)
        return None
    except SilaError as e:
        if e.kind == "frameworkError":
            return ["frameworkError", sila_client.ENUMS["FrameworkError"][1][e.error.errorType]]
        return [e.kind, getattr(e.error, "errorIdentifier", "")]
    except Exception as e:  # a stream's error
        try:
            raise client.decode(e)
        except SilaError as d:
            return [d.kind, sila_client.ENUMS["FrameworkError"][1][d.error.errorType] if d.kind == "frameworkError"
                    else getattr(d.error, "errorIdentifier", "")]

client = sila_client.Client(ADDRESS, CERTIFICATE)
out["uuid"] = client.get(SILA_SERVICE, "ServerUUID")
features = client.get(SILA_SERVICE, "ImplementedFeatures")
out["features"] = features

# Every command and property of every feature that asks for the token, without one.
refusals = {}
for qualified in features:
    if qualified.lower() in sila_client.OPEN_FEATURES:
        continue
    feature = client.load(qualified)
    for element in feature.root.findall(NS + "Command"):
        name = element.find(NS + "Identifier").text.strip()
        observable = element.find(NS + "Observable").text.strip() == "Yes"
        call = (lambda q=qualified, n=name: client.start(q, n)) if observable else (
            lambda f=feature, n=name: client.unary(f, n))
        refusals[qualified + "/" + name] = error_of(call)
    for element in feature.root.findall(NS + "Property"):
        name = element.find(NS + "Identifier").text.strip()
        observable = element.find(NS + "Observable").text.strip() == "Yes"
        call = (lambda q=qualified, n=name: client.each(client.subscribe(q, n))) if observable else (
            lambda q=qualified, n=name: client.get(q, n))
        refusals[qualified + "/" + name] = error_of(call)
out["without"] = refusals
client.token = "0" * 64
out["made_up"] = error_of(lambda: client.get(LOCK, "IsLocked"))
client.token = None

out["wrong_password"] = error_of(lambda: client.login("alice", "not the password"))
out["unknown_user"] = error_of(lambda: client.login("mallory", PASSWORD))
out["other_server"] = error_of(lambda: client.call(
    sila_client.AUTHENTICATION, "Login", UserIdentification="alice", Password=PASSWORD,
    RequestedServer="00000000-0000-0000-0000-000000000000", RequestedFeatures=[LOCK]))

lifetime = client.login("alice", PASSWORD)
logged_in = time.monotonic()
out["lifetime"] = lifetime
out["with"] = [client.get(LOCK, "IsLocked"), error_of(lambda: client.call(CANCEL, "CancelAll"))]
client.call(LOCK, "LockServer", LockIdentifier="alices", Timeout=0)
client.call(LOCK, "UnlockServer", LockIdentifier="alices")
# SiLAService takes no metadata, whoever calls.
out["service_with_token"] = error_of(lambda: client.call(SILA_SERVICE, "GetFeatureDefinition",
                                                          metadata=client.token_metadata(client.token),
                                                          FeatureIdentifier=SILA_SERVICE))
token = client.token
client.logout()
client.token = token
out["after_logout"] = error_of(lambda: client.get(LOCK, "IsLocked"))
out["logout_again"] = error_of(lambda: client.logout())

client.login("alice", PASSWORD, features=[LOCK])
out["other_feature"] = error_of(lambda: client.call(CANCEL, "CancelAll"))
out["own_feature"] = error_of(lambda: client.get(LOCK, "IsLocked"))

# The lifetime, as the server gave it: after it, the token is refused.
client.login("alice", PASSWORD)
logged_in = time.monotonic()
out["before_expiry"] = error_of(lambda: client.get(LOCK, "IsLocked")) if time.monotonic() < logged_in + lifetime - 1 else "late"
time.sleep(max(0.0, logged_in + lifetime + 0.2 - time.monotonic()))
out["after_expiry"] = error_of(lambda: client.get(LOCK, "IsLocked"))

client.login("alice", PASSWORD)
print(json.dumps(out), flush=True)
sys.stdin.readline()  # the user is removed meanwhile
out = {"after_removal": error_of(lambda: client.get(LOCK, "IsLocked"))}
print(json.dumps(out), flush=True)
client.close()
"""

INVALID_TOKEN = ["definedExecutionError", "org.silastandard/core/AuthorizationService/v1/DefinedExecutionError/"
                 "InvalidAccessToken"]
AUTHENTICATION_FAILED = ["definedExecutionError", "org.silastandard/core/AuthenticationService/v1/"
                         "DefinedExecutionError/AuthenticationFailed"]


def add_user(directory, name, password):
    done = subprocess.run([DOSEL_RUN, "--dir", directory, "--add-user", name], input=password + "\n",
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(done.stderr)


class LoginFromAnotherHost(unittest.TestCase):
    def setUp(self):
        tag = str(os.getpid())
        self.server_ns, self.client_ns = "dlogin-s-" + tag, "dlogin-c-" + tag
        server_if, client_if = "dls" + tag[-8:], "dlc" + tag[-8:]
        self.dir = tempfile.mkdtemp(prefix="dosel-sila-login-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        run("ip", "netns", "add", self.server_ns)
        self.addCleanup(run, "ip", "netns", "del", self.server_ns)
        run("ip", "netns", "add", self.client_ns)
        self.addCleanup(run, "ip", "netns", "del", self.client_ns)
        run("ip", "link", "add", server_if, "type", "veth", "peer", "name", client_if)
        run("ip", "link", "set", server_if, "netns", self.server_ns)
        run("ip", "link", "set", client_if, "netns", self.client_ns)
        for ns, interface, address in ((self.server_ns, server_if, SERVER_ADDRESS),
                                       (self.client_ns, client_if, CLIENT_ADDRESS)):
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", interface)
            run("ip", "-n", ns, "link", "set", interface, "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")

    def serve(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir)
        server = subprocess.Popen(["ip", "netns", "exec", self.server_ns, DOSEL_RUN, "--dir", self.dir, "--sila",
                                   SERVER_ADDRESS + ":0", "--sila-no-discovery", "--sila-token-lifetime",
                                   str(LIFETIME_S)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  env=env)
        self.addCleanup(server.stderr.close)
        self.addCleanup(lambda: server.poll() is not None or (server.kill(), server.wait()))
        line = read_until(server.stderr, "SiLA 2 server on ", 30)
        return server, line.split("SiLA 2 server on ", 1)[1].strip()

    def test_every_device_call_needs_a_valid_token_and_the_trail_names_its_user(self):
        add_user(self.dir, "alice", PASSWORD)
        server, address = self.serve()
        script = CLIENT % {"examples": EXAMPLES, "address": address, "password": PASSWORD,
                           "certificate": os.path.join(self.dir, "sila-certificate.pem")}
        client = subprocess.Popen(["ip", "netns", "exec", self.client_ns, "/usr/bin/python3", "-W", "ignore", "-c",
                                   script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        self.addCleanup(lambda: client.poll() is not None or (client.kill(), client.wait()))
        first = client.stdout.readline()
        self.assertTrue(first, client.stderr.read() if client.poll() is not None else "no answer")
        out = json.loads(first)

        with open(os.path.join(self.dir, "sila-server.txt")) as f:
            self.assertEqual(out["uuid"], f.readline().strip().split("=", 1)[1])
        for feature in (sila_client.AUTHENTICATION, sila_client.AUTHORIZATION):
            self.assertIn(feature, out["features"])
        guarded = [f for f in out["features"] if f.lower() not in sila_client.OPEN_FEATURES]
        self.assertGreaterEqual(len(guarded), 6)
        for feature in guarded:
            self.assertTrue(any(call.startswith(feature + "/") for call in out["without"]), feature)
        for call, refusal in out["without"].items():
            self.assertEqual(refusal, ["frameworkError", "INVALID_METADATA"], call)
        self.assertEqual(out["made_up"], INVALID_TOKEN)
        for case in ("wrong_password", "unknown_user", "other_server"):
            self.assertEqual(out[case], AUTHENTICATION_FAILED, case)
        self.assertEqual(out["lifetime"], LIFETIME_S)
        self.assertEqual(out["with"], [False, None])
        self.assertEqual(out["service_with_token"], ["frameworkError", "NO_METADATA_ALLOWED"])
        self.assertEqual(out["after_logout"], INVALID_TOKEN)
        self.assertEqual(out["logout_again"], ["definedExecutionError", "org.silastandard/core/AuthenticationService/"
                                               "v1/DefinedExecutionError/InvalidAccessToken"])
        self.assertEqual(out["other_feature"], INVALID_TOKEN)
        self.assertIsNone(out["own_feature"])
        self.assertIn(out["before_expiry"], (None, "late"))
        self.assertEqual(out["after_expiry"], INVALID_TOKEN)

        subprocess.run([DOSEL_RUN, "--dir", self.dir, "--remove-user", "alice"], check=True, capture_output=True,
                       timeout=20)
        client.stdin.write("\n")
        client.stdin.flush()
        self.assertEqual(json.loads(client.stdout.readline())["after_removal"], INVALID_TOKEN)
        self.assertEqual(client.wait(20), 0)
        server.terminate()
        self.assertEqual(server.wait(20), 143)

        with open(os.path.join(self.dir, "audit-trail.log")) as f:
            entries = [line.split("\t") for line in f.read().splitlines()]
        seen = [(e[3], e[4], e[5], e[6], e[7]) for e in entries if e[3] == "SiLA 2"]
        for expected in (("SiLA 2", "alice", CLIENT_ADDRESS, "login", "refused"),
                         ("SiLA 2", "mallory", CLIENT_ADDRESS, "login", "refused"),
                         ("SiLA 2", "alice", CLIENT_ADDRESS, "login", "done"),
                         ("SiLA 2", "alice", CLIENT_ADDRESS, "lock take: time-out 0 s", "done"),
                         ("SiLA 2", "alice", CLIENT_ADDRESS, "lock release", "done"),
                         ("SiLA 2", "alice", CLIENT_ADDRESS, "logout", "done")):
            self.assertIn(expected, seen)
        # In the order they were made.
        order = [s[3] for s in seen if s[1] == "alice"]
        self.assertLess(order.index("lock take: time-out 0 s"), order.index("logout"))
        checked = subprocess.run([DOSEL_RUN, "--verify-audit", self.dir], capture_output=True, text=True, timeout=20)
        self.assertEqual(checked.returncode, 0, checked.stdout)


class LoginOnLoopback(unittest.TestCase):
    def test_only_asked_for_with_sila_login(self):
        directory = tempfile.mkdtemp(prefix="dosel-sila-login-")
        self.addCleanup(shutil.rmtree, directory, True)
        add_user(directory, "bob", PASSWORD)
        for extra, refusal in (([], None), (["--sila-login"], ["frameworkError", "INVALID_METADATA"])):
            server = subprocess.Popen([DOSEL_RUN, "--dir", directory, "--sila", "127.0.0.1:0", "--sila-no-discovery"]
                                      + extra, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                      env=dict(os.environ, XDG_RUNTIME_DIR=directory))
            try:
                address = read_until(server.stderr, "SiLA 2 server on ", 30).split("SiLA 2 server on ", 1)[1].strip()
                with open(os.path.join(directory, "sila-certificate.pem"), "rb") as f:
                    client = sila_client.Client(address, f.read())
                try:
                    client.get("org.silastandard/core/LockController/v1", "IsLocked")
                    got = None
                except sila_client.SilaError as e:
                    got = [e.kind, sila_client.ENUMS["FrameworkError"][1][e.error.errorType]]
                self.assertEqual(got, refusal, extra)
                client.login("bob", PASSWORD)
                self.assertFalse(client.get("org.silastandard/core/LockController/v1", "IsLocked"))
                client.close()
            finally:
                server.terminate()
                server.wait(20)
                server.stderr.close()


class CallersInOneTrail(unittest.TestCase):
    def test_http_and_sila_callers_are_named_in_the_order_they_called(self):
        directory = tempfile.mkdtemp(prefix="dosel-sila-login-")
        self.addCleanup(shutil.rmtree, directory, True)
        token = subprocess.run([DOSEL_RUN, "--dir", directory, "--add-user", "bob"], input=PASSWORD + "\n",
                               capture_output=True, text=True, timeout=60, check=True).stdout.strip()
        server = subprocess.Popen([DOSEL_RUN, "--dir", directory, "--listen", "127.0.0.1:0", "--sila", "127.0.0.1:0",
                                   "--sila-no-discovery", "--sila-login"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True, env=dict(os.environ, XDG_RUNTIME_DIR=directory))
        self.addCleanup(server.stderr.close)
        self.addCleanup(lambda: server.poll() is not None or (server.kill(), server.wait()))
        http = type("Http", (), {})()
        http.base = "http://%s/api" % read_until(server.stderr, "listening on ", 30).split("listening on ", 1)[1].strip()
        address = read_until(server.stderr, "SiLA 2 server on ", 30).split("SiLA 2 server on ", 1)[1].strip()
        with open(os.path.join(directory, "sila-certificate.pem"), "rb") as f:
            client = sila_client.Client(address, f.read(), "bob", PASSWORD)

        self.assertEqual(call(http, "POST", "/pump/stop")[0], 200)
        client.call("org.dosel/dispensing/PumpController/v1", "StopDosage")
        self.assertEqual(call(http, "POST", "/pump/stop", token=token)[0], 200)
        client.close()
        server.terminate()
        self.assertEqual(server.wait(20), 143)

        with open(os.path.join(directory, "audit-trail.log")) as f:
            entries = [line.split("\t") for line in f.read().splitlines()]
        stops = [(e[3], e[4], e[5]) for e in entries if e[6] == "stop"]
        self.assertEqual(stops[:3], [("HTTP", "loopback, no token", "127.0.0.1"), ("SiLA 2", "bob", "127.0.0.1"),
                                     ("HTTP", "bob", "127.0.0.1")])
        numbers = [int(e[0]) for e in entries]
        self.assertEqual(numbers, list(range(1, len(entries) + 1)))


if __name__ == "__main__":
    DOSEL_RUN = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
