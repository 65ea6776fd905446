#!/usr/bin/env python3
"""The network interface off loopback, from outside: in a network namespace
of the test's own, with an address on a veth interface, dosel-run serves
HTTPS with the start directory's certificate. A client that trusts that file
is served with the token, over curl and Python's ssl, the event stream too;
plain HTTP to the port gets not one byte; the token never crosses the wire in
clear; a client that never finishes its handshake is closed within the
request limit; a client over the connection limits is told so over TLS; the
SiLA 2 server later serves the same certificate; and an operator's own
certificate, given as SiLA 2 is given it, serves HTTPS in dosel-run and in the
program.

Usage: https_test.py DOSEL_RUN DOSEL_SIM [DOSEL] [unittest arguments] (as
root; the test runs itself again inside the namespace)
"""
import http.client
import json
import os
import re
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import network_test  # noqa: E402
from network_test import Bench, run  # noqa: E402

ADDRESS = "10.233.0.1"


class Relay:
    """A TCP relay on loopback to the interface that keeps every byte it
    passes, both ways."""

    def __init__(self, port):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.seen = bytearray()
        self.lock = threading.Lock()
        self.target = port
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        client, _ = self.listener.accept()
        server = socket.create_connection((ADDRESS, self.target))
        pumps = [threading.Thread(target=self._pump, args=(a, b)) for a, b in ((client, server), (server, client))]
        for pump in pumps:
            pump.start()

    def _pump(self, source, sink):
        while True:
            data = source.recv(65536)
            if not data:
                sink.shutdown(socket.SHUT_WR)
                return
            with self.lock:
                self.seen += data
            sink.sendall(data)


class Served(unittest.TestCase):
    """dosel-run serving on the address off loopback."""

    def setUp(self):
        self.bench = Bench(listen=ADDRESS + ":0", initialise=False)
        self.addCleanup(self.bench.close)
        self.certificate = os.path.join(self.bench.dir, "sila-certificate.pem")
        with open(os.path.join(self.bench.dir, "api-token")) as f:
            self.token = f.read().strip()
        self.context = ssl.create_default_context(cafile=self.certificate)

    def request(self, path, headers=None):
        connection = http.client.HTTPSConnection(ADDRESS, self.bench.port, context=self.context, timeout=20)
        connection.request("GET", path, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body


class OffLoopback(Served):
    def test_https_with_the_kept_certificate_and_the_token(self):
        self.assertEqual(self.bench.host, ADDRESS)
        key = os.stat(os.path.join(self.bench.dir, "sila-key.pem"))
        self.assertEqual(stat.S_IMODE(key.st_mode), 0o600)
        bearer = {"Authorization": "Bearer " + self.token}
        origin = "https://%s:%d" % (ADDRESS, self.bench.port)
        for headers, status in (({}, 401), (bearer, 200), (dict(bearer, Origin=origin), 200),
                                (dict(bearer, Origin=origin.replace("https", "http")), 403)):
            self.assertEqual(self.request("/api/status", headers)[0], status, headers)
        # curl trusts the same file and checks the listening address against it.
        done = subprocess.run(["curl", "-sS", "--cacert", self.certificate, "-H", "Authorization: Bearer " + self.token,
                               "https://%s:%d/api/status" % (ADDRESS, self.bench.port)],
                              capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("pump", json.loads(done.stdout))
        # The event stream writes over TLS as well.
        connection = http.client.HTTPSConnection(ADDRESS, self.bench.port, context=self.context, timeout=20)
        connection.request("GET", "/api/events", headers=bearer)
        events = connection.getresponse()
        self.assertEqual(events.status, 200)
        self.assertEqual(events.readline(), b"event: status\n")
        connection.close()
        # The certificate is the SiLA 2 server's: it carries the server's UUID.
        with open(os.path.join(self.bench.dir, "sila-server.txt")) as f:
            uuid = f.readline().strip().split("=", 1)[1]
        with open(self.certificate) as f:
            self.assertIn(uuid.encode(), ssl.PEM_cert_to_DER_cert(f.read()))

    def test_plain_http_and_the_token_in_clear_get_nothing(self):
        with socket.create_connection((ADDRESS, self.bench.port), timeout=20) as plain:
            plain.sendall(("GET /api/status HTTP/1.1\r\nHost: %s:%d\r\nAuthorization: Bearer %s\r\n\r\n"
                           % (ADDRESS, self.bench.port, self.token)).encode())
            try:
                self.assertEqual(plain.recv(65536), b"")
            except ConnectionResetError:
                pass  # closed with the request unread: no answer either
        # Through a relay that sees every byte: the call is served, and the
        # token is nowhere on the wire.
        relay = Relay(self.bench.port)
        with socket.create_connection(("127.0.0.1", relay.port), timeout=20) as raw:
            with self.context.wrap_socket(raw, server_hostname=ADDRESS) as secured:
                secured.sendall(("GET /api/status HTTP/1.1\r\nHost: %s:%d\r\nAuthorization: Bearer %s\r\n"
                                 "Connection: close\r\n\r\n" % (ADDRESS, self.bench.port, self.token)).encode())
                answer = b""
                while chunk := secured.recv(65536):
                    answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:200])
        with relay.lock:
            self.assertNotIn(self.token.encode(), bytes(relay.seen))
            self.assertGreater(len(relay.seen), 0)

    def test_clients_over_the_connection_limit_are_told_so_over_tls(self):
        self.assertEqual(self.bench.scheme, "https")
        # The address's share of connections, held without a handshake.
        idle = [socket.create_connection((ADDRESS, self.bench.port), timeout=20) for _ in range(128)]
        self.addCleanup(lambda: [connection.close() for connection in idle])
        request = ("GET /api/status HTTP/1.1\r\nHost: %s:%d\r\nAuthorization: Bearer %s\r\n\r\n"
                   % (ADDRESS, self.bench.port, self.token)).encode()
        with self.context.wrap_socket(socket.create_connection((ADDRESS, self.bench.port), timeout=20),
                                      server_hostname=ADDRESS) as over:
            over.sendall(request)
            answer = b""
            while chunk := over.recv(65536):
                answer += chunk
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 429"), answer)
        self.assertIn(b"Retry-After: 1", head)
        self.assertEqual(json.loads(body), {"code": "too_many_connections",
                                            "error": "too many connections from this address"})
        # Those being refused are few at once: past them a client is closed
        # before any handshake.
        refusing = [socket.create_connection((ADDRESS, self.bench.port), timeout=20) for _ in range(64)]
        self.addCleanup(lambda: [connection.close() for connection in refusing])
        with socket.create_connection((ADDRESS, self.bench.port), timeout=20) as raw:
            with self.assertRaises((ssl.SSLError, ConnectionResetError, BrokenPipeError)):
                self.context.wrap_socket(raw, server_hostname=ADDRESS)

    def test_the_kept_certificate_is_made_anew_once_for_a_wildcard_listener(self):
        with open(self.certificate) as f:
            made_for_the_address = f.read()
        self.bench.close_program()

        def serve_on_every_address():
            """The lines dosel-run says before it listens, and its port."""
            run = subprocess.Popen([network_test.DOSEL_RUN, "--dir", self.bench.dir, "--listen", "0.0.0.0:0"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   env=dict(os.environ, XDG_RUNTIME_DIR=self.bench.dir))
            self.addCleanup(run.wait, 20)
            self.addCleanup(run.terminate)
            said = []
            for line in run.stderr:
                said.append(line)
                if "listening on " in line:
                    return run, said, int(line.rsplit(":", 1)[1])
            self.fail("dosel-run did not listen: %s" % said)
        run, said, port = serve_on_every_address()
        renewed = [line for line in said if "was made anew" in line]
        self.assertEqual(len(renewed), 1, said)
        self.assertIn("it does not name 127.0.0.1", renewed[0])
        with open(self.certificate) as f:
            made_anew = f.read()
        self.assertNotEqual(made_anew, made_for_the_address)
        # Served on both addresses with the new one, which the clients trust from the file.
        context = ssl.create_default_context(cafile=self.certificate)
        for address in (ADDRESS, "127.0.0.1"):
            connection = http.client.HTTPSConnection(address, port, context=context, timeout=20)
            connection.request("GET", "/api/status", headers={"Authorization": "Bearer " + self.token})
            self.assertEqual(connection.getresponse().status, 200, address)
            connection.close()
        run.terminate()
        run.wait(20)
        # Said once: the next start keeps it.
        _, said, _ = serve_on_every_address()
        self.assertEqual([line for line in said if "was made anew" in line], [])
        with open(self.certificate) as f:
            self.assertEqual(f.read(), made_anew)

    def test_a_handshake_that_never_ends_is_closed_within_the_request_limit(self):
        with socket.create_connection((ADDRESS, self.bench.port), timeout=20) as idle:
            idle.sendall(b"\x16\x03\x01")  # the start of a TLS record, and then nothing
            self.assertEqual(idle.recv(65536), b"")


class SameCertificateAsTheSilaServer(Served):
    """Apart, as it starts the SiLA 2 server: Debian's gRPC is not built for
    the ThreadSanitizer run, which leaves this out."""

    def test_the_sila_server_serves_the_same_certificate_later(self):
        with open(self.certificate, "rb") as f:
            made = f.read()
        # One instance for a start directory: the interface's ends first.
        self.bench.run.terminate()
        self.bench.run.wait(20)
        server = subprocess.Popen([network_test.DOSEL_RUN, "--dir", self.bench.dir, "--sila", ADDRESS + ":0",
                                   "--sila-no-discovery"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  env=dict(os.environ, XDG_RUNTIME_DIR=self.bench.dir))
        try:
            line = Bench._read_until(server.stderr, "SiLA 2 server on %s:" % ADDRESS, 30)
            port = int(re.search(r"SiLA 2 server on [0-9.]+:([0-9]+)", line).group(1))
            with socket.create_connection((ADDRESS, port), timeout=20) as raw:
                context = ssl.create_default_context(cafile=self.certificate)
                context.set_alpn_protocols(["h2"])
                with context.wrap_socket(raw, server_hostname="SiLA2") as secured:
                    served = ssl.DER_cert_to_PEM_cert(secured.getpeercert(binary_form=True))
        finally:
            server.terminate()
            server.wait(20)
            server.stderr.close()
        with open(self.certificate, "rb") as f:
            self.assertEqual(f.read(), made)
        self.assertEqual(ssl.PEM_cert_to_DER_cert(served), ssl.PEM_cert_to_DER_cert(made.decode()))


class OperatorsCertificate(unittest.TestCase):
    """--sila-certificate and --sila-key serve HTTPS as they serve SiLA 2, and
    the start directory gets no certificate of its own."""

    def setUp(self):
        own = tempfile.mkdtemp(prefix="dosel-own-")
        self.addCleanup(shutil.rmtree, own, True)
        self.certificate = os.path.join(own, "operator.pem")
        key = os.path.join(own, "operator-key.pem")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
            "1", "-subj", "/CN=bench operator", "-addext", "subjectAltName=IP:" + ADDRESS, "-keyout", key,
            "-out", self.certificate)
        os.chmod(key, 0o600)
        self.args = ["--sila-certificate", self.certificate, "--sila-key", key]

    def check_served(self, program, expected_exit):
        bench = Bench(listen=ADDRESS + ":0", initialise=False, program=program, args=self.args)
        try:
            self.assertEqual(bench.scheme, "https")
            with open(os.path.join(bench.dir, "api-token")) as f:
                token = f.read().strip()
            context = ssl.create_default_context(cafile=self.certificate)
            with context.wrap_socket(socket.create_connection((ADDRESS, bench.port), timeout=20),
                                     server_hostname=ADDRESS) as secured:
                served = secured.getpeercert(binary_form=True)
            with open(self.certificate) as f:
                self.assertEqual(served, ssl.PEM_cert_to_DER_cert(f.read()))
            done = subprocess.run(["curl", "-sS", "--cacert", self.certificate, "-H", "Authorization: Bearer " + token,
                                   bench.base + "/status"], capture_output=True, text=True, timeout=20)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("pump", json.loads(done.stdout))
            self.assertFalse(os.path.exists(os.path.join(bench.dir, "sila-certificate.pem")))
        finally:
            bench.close(expected=expected_exit)

    def test_dosel_run_serves_https_with_it(self):
        self.check_served(None, 143)

    def test_the_program_serves_https_with_it(self):
        self.check_served(network_test.DOSEL, 0)


def main():
    if sys.argv[1:2] == ["--inside"]:
        network_test.DOSEL_RUN, network_test.DOSEL_SIM = sys.argv[2], sys.argv[3]
        rest = sys.argv[4:]
        if rest and os.path.isabs(rest[0]):
            network_test.DOSEL = rest.pop(0)
        unittest.main(argv=[sys.argv[0]] + rest)
        return
    namespace = "dhttps-%d" % os.getpid()
    run("ip", "netns", "add", namespace)
    try:
        # A veth pair, both ends inside: the address is on an interface that is not loopback.
        run("ip", "-n", namespace, "link", "add", "dhttps0", "type", "veth", "peer", "name", "dhttps1")
        run("ip", "-n", namespace, "addr", "add", ADDRESS + "/24", "dev", "dhttps0")
        for interface in ("dhttps0", "dhttps1", "lo"):
            run("ip", "-n", namespace, "link", "set", interface, "up")
        done = subprocess.run(["ip", "netns", "exec", namespace, sys.executable, "-W", "ignore",
                               os.path.abspath(__file__), "--inside"] + sys.argv[1:])
    finally:
        run("ip", "netns", "del", namespace)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
