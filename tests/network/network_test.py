#!/usr/bin/env python3
"""The network interface of dosel-run from outside, against dosel-sim: every
call with curl and with Python's standard library, the refusals with their
409 texts, the event stream during a method run, the token on an address
other than loopback, and the limits.

Usage: network_test.py DOSEL_RUN DOSEL_SIM [DOSEL] [unittest arguments]
"""
import http.client
import json
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import queue
import time
import unittest
import urllib.error
import urllib.request

DOSEL_RUN = DOSEL_SIM = DOSEL = None

SETUP = "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\nenable_pump_ul=0\r\nbl_enable=0\r\n"
HEADER = ";...PX pump method file...Do not edit!...\r\n"
# 10 uL at 600 uL/min: one second of controller time, 50 ms at the speed below.
METHOD = HEADER + "Aspirate|10.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\nDispense|10.0000|600|0|true\r\n"


class Bench:
    """A start directory with the simulator and dosel-run serving it."""

    def __init__(self, listen="127.0.0.1:0", initialise=True, program=None, setup_extra="", method=None, args=(),
                 environment=None):
        self.dir = tempfile.mkdtemp(prefix="dosel-net-")
        self.environment = environment or {}
        with open(os.path.join(self.dir, "setup.txt"), "w", newline="") as f:
            f.write(SETUP + setup_extra)
        self.sim = subprocess.Popen([DOSEL_SIM, "--dir", self.dir, "--speed", "20"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.run = None
        try:
            self.sim_lines = queue.Queue()
            threading.Thread(target=self._collect, daemon=True).start()
            ports = [os.path.join(self.dir, "ports", name) for name in ("COM49", "COM50")]
            if not wait_for(lambda: all(os.path.islink(p) for p in ports), 10):
                raise AssertionError("the simulator made no ports")
            extra = args
            args = [program or DOSEL_RUN, "--dir", self.dir] + (["--listen", listen] if listen else [])
            args += list(extra)
            if initialise:
                args.append("--initialize")
            if method:
                path = os.path.join(self.dir, "given.pmf")
                with open(path, "w", newline="") as f:
                    f.write(method)
                args += ["--repeat", "0", path]
            self.start(args)
        except Exception:
            # A start that fails leaves no process behind.
            for process in (self.run, self.sim):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
            shutil.rmtree(self.dir, ignore_errors=True)
            raise

    def start(self, args, said=None):
        """Starts the program on this start directory; the line with `said`
        that it printed before listening."""
        env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, QT_QPA_PLATFORM="offscreen", **self.environment)
        self.run = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        told = self._read_until(self.run.stderr, said, 30) if said else None
        line = self._read_until(self.run.stderr, "listening on ", 30)
        self.address = line.split("listening on ", 1)[1].strip()
        # An HTTPS listener names its scheme.
        self.scheme, self.address = self.address.split("://", 1) if "://" in self.address else ("http", self.address)
        host, port = self.address.rsplit(":", 1)
        self.host, self.port = host, int(port)
        self.base = "%s://%s/api" % (self.scheme, self.address)
        return told

    def close_program(self):
        self.run.terminate()
        self.run.wait(20)

    def _collect(self):
        for line in self.sim.stdout:
            self.sim_lines.put(line)

    @staticmethod
    def _read_until(stream, text, timeout):
        """The first whole line with text. Read from the descriptor itself:
        a buffered reader would take several lines at once, and select would
        then wait for more while the line sits in its buffer. What was read
        past that line stays with the stream for the next call."""
        fd = stream.fileno()
        deadline = time.monotonic() + timeout
        data = getattr(stream, "unread_bytes", b"")
        while True:
            while b"\n" in data:
                line, data = data.split(b"\n", 1)
                if text in line.decode(errors="replace"):
                    stream.unread_bytes = data
                    return line.decode(errors="replace") + "\n"
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(fd, 65536) if ready else b""
            if not chunk:
                stream.unread_bytes = data
                raise AssertionError("no line with %r" % text)
            data += chunk

    def sim_command(self, command):
        """A command to the simulator (dosel-sim(1)), such as "pump hold on",
        in force once this returns: the simulator takes its console lines one
        after the other, so its answer to the next (a command it does not
        know) comes once this one is done."""
        self.sim.stdin.write(command + "\npump taken\n")
        self.sim.stdin.flush()
        while "unknown" not in self.sim_lines.get(timeout=10):
            pass

    def received(self, device):
        """The non-empty lines the simulated device received so far."""
        self.sim.stdin.write("%s received\n" % device)
        self.sim.stdin.write("%s received-end\n" % device)
        self.sim.stdin.flush()
        lines = []
        while True:
            line = self.sim_lines.get(timeout=10)
            if line.startswith("  "):
                text = line[2:].rstrip("\n")
                if text.strip():
                    lines.append(text.strip())
                continue
            if "unknown" in line:
                break
        return lines

    def close(self, expected=143):
        """Ends the program as SIGTERM does; a sanitizer's finding would change its exit."""
        self.run.terminate()
        code = self.run.wait(20)
        self.sim.stdin.write("quit\n")
        self.sim.stdin.flush()
        self.sim.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)
        if code != expected:
            raise AssertionError("the program ended with %d: %s" % (code, self.run.stderr.read()))


def run(*args):
    """A setup command (ip, openssl) that must succeed; its failure says what it printed."""
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("%s: exit %d: %s" % (" ".join(args), done.returncode, (done.stderr + done.stdout).strip()))


def call(bench, method, path, body=None, token=None, raw=None):
    """urllib: (status, decoded JSON)."""
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    request = urllib.request.Request(bench.base + path, data=data, method=method)
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


def curl(bench, method, path, body=None, token=None, headers=None, data=None):
    """curl: (status, decoded JSON). `headers` replace the JSON Content-Type;
    `data` is sent as it is."""
    args = ["curl", "-s", "-o", "-", "-w", "\n%{http_code}", "-X", method, bench.base + path, "--max-time", "10"]
    for header in headers if headers is not None else ["Content-Type: application/json"]:
        args += ["-H", header]
    if body is not None or data is not None:
        args += ["--data-binary", data if data is not None else json.dumps(body)]
    if token:
        args += ["-H", "Authorization: Bearer " + token]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    text, code = out.rsplit("\n", 1)
    return int(code), json.loads(text) if text else {}


def refusal(text, why):
    """The answer to a call that the program refuses, with the operator's text
    and the command layer's code for the reason."""
    return 409, {"code": "refused", "error": text, "refusal": why}


def wait_for(check, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    return check()


class Stream:
    """Server-Sent Events read with http.client."""

    def __init__(self, bench, token=None):
        self.connection = http.client.HTTPConnection(bench.host, bench.port, timeout=20)
        headers = {"Authorization": "Bearer " + token} if token else {}
        self.connection.request("GET", "/api/events", headers=headers)
        self.response = self.connection.getresponse()

    def next(self):
        kind, data = None, None
        while True:
            line = self.response.fp.readline().decode()
            if not line:
                return None, None
            line = line.rstrip("\r\n")
            if line.startswith("event: "):
                kind = line[7:]
            elif line.startswith("data: "):
                data = json.loads(line[6:])
            elif line == "" and kind:
                return kind, data

    def close(self):
        """Goes away mid-stream, without a word."""
        if self.connection.sock:
            self.connection.sock.shutdown(socket.SHUT_RDWR)
        self.response.close()
        self.connection.close()


class BenchCase(unittest.TestCase):
    """A test on a bench of its own, its pump initialised."""

    def setUp(self):
        self.bench = Bench()
        wait_for(lambda: call(self.bench, "GET", "/status")[1]["initialising"] is False)

    def tearDown(self):
        self.bench.close()


class Calls(BenchCase):

    def test_every_call_with_curl_and_urllib_and_the_refusals(self):
        b = self.bench
        for client in (curl, call):
            status, body = client(b, "GET", "/status")
            self.assertEqual(status, 200)
            self.assertEqual(body["lamp"], "Ready")
            self.assertEqual(body["ports"]["pump"], {"port": "COM49", "open": True, "hung_up": False})
            self.assertTrue(body["windows"]["test"])
        status, document = call(b, "GET", "/openapi.json")
        self.assertEqual(status, 200)
        self.assertEqual(document["openapi"], "3.0.3")
        for path in ("/api/status", "/api/events", "/api/pump/run", "/api/pump/move", "/api/pump/stop",
                     "/api/valve", "/api/method", "/api/method/run", "/api/method/reset", "/api/method/event",
                     "/api/method/close"):
            self.assertIn(path, document["paths"])

        # The Test window's motions and its limit check, with its text.
        self.assertEqual(curl(b, "POST", "/pump/run", {"flow_ul_per_min": 600})[0], 200)
        self.assertEqual(call(b, "POST", "/pump/stop")[0], 200)
        # The controller's report of that stop comes first: arriving after the
        # move below went out, it would end the move on screen while it runs.
        self.assertTrue(wait_for(lambda: not call(b, "GET", "/status")[1]["moving"]))
        self.assertEqual(call(b, "POST", "/pump/move", {"flow_ul_per_min": 600, "volume_ul": 10,
                                                        "direction": "aspirate"})[0], 200)
        self.assertEqual(curl(b, "POST", "/pump/run", {"flow_ul_per_min": 20000}),
                         refusal("Maximum flow rate is 166.667000 ul./sec.", "flow_above_limit"))
        self.assertEqual(call(b, "POST", "/pump/run", {"flow_ul_per_min": 0}),
                         refusal("Minimum flow rate is 0.000083 ul./sec.", "flow_below_limit"))
        self.assertEqual(call(b, "GET", "/status")[1]["last_error"], "Minimum flow rate is 0.000083 ul./sec.")
        self.assertEqual(curl(b, "POST", "/valve", {"position": 5, "direction": "cw"})[0], 200)
        self.assertEqual(call(b, "POST", "/valve", {"position": 2, "kind": "two"})[0], 200)
        pump = wait_for(lambda: (lambda lines: lines if "MR=-24320" in lines else None)(b.received("pump")))
        tail = pump[pump.index("SL=24320"):]
        self.assertEqual(tail, ["SL=24320", "SL=0", "VM=24320", "MR=-24320"])
        self.assertEqual(wait_for(lambda: b.received("valve")[-2:] == ["cw5", "goB"]), True)

        # Malformed requests never reach the program; each error has its code.
        for method, path, body, raw, status, code in (
                ("POST", "/pump/run", None, b"{not json", 400, "malformed"),
                ("POST", "/pump/run", {"flow_ul_per_min": "fast"}, None, 400, "invalid_value"),
                ("POST", "/valve", {"position": 17}, None, 400, "invalid_value"),
                ("POST", "/method", {"name": "../x.pmf", "text": METHOD}, None, 400, "invalid_value"),
                ("POST", "/method", {"name": "x.pmf"}, None, 400, "invalid_value"),
                ("POST", "/method/run", {"repetitions": 1000001}, None, 400, "invalid_value"),
                ("GET", "/nothing", None, None, 404, "not_found"),
                ("GET", "/pump/run", None, None, 405, "method_not_allowed")):
            answer = call(b, method, path, body, raw=raw)
            self.assertEqual((answer[0], answer[1]["code"]), (status, code), answer)
            self.assertTrue(answer[1]["error"])
        # A misspelt field is refused by its name, before anything runs.
        self.assertEqual(curl(b, "POST", "/runs", {"repetitons": 3}),
                         (400, {"code": "invalid_value", "error": '"repetitons" is no field of this call: '
                                                                  'its fields are repetitions, continue_on_fault'}))

        # A method: the reader's refusal, then the Method window's rules. The
        # Test window is closed for a method only once its moves are over.
        self.assertTrue(wait_for(lambda: not call(b, "GET", "/status")[1]["moving"]))
        for text, why in (("Aspirate|1|2|3\r\n", 'line 2: a step needs five fields separated by "|"'),
                          ("Aspirate|1,5|600|0|false\r\n", "line 2: volume '1,5' is not a number: use a decimal point")):
            self.assertEqual(curl(b, "POST", "/method", {"name": "bad.pmf", "text": HEADER + text}),
                             (409, {"code": "file_refused", "error": "There was a problem with this file\n" + why,
                                    "refusal": "file_refused"}))
        self.assertEqual(call(b, "POST", "/method", {"name": "run.pmf", "text": METHOD})[1]["ok"], True)
        self.assertEqual(call(b, "POST", "/method", {"name": "run.pmf", "text": METHOD})[0], 409)
        for path, body in (("/pump/run", {"flow_ul_per_min": 600}), ("/pump/move", {"flow_ul_per_min": 600, "volume_ul": 1}),
                           ("/valve", {"position": 1})):
            self.assertEqual(call(b, "POST", path, body), refusal("A method is loaded: close it first (POST /api/method/close)", "method_window_open"))
        stream = Stream(b)
        self.assertEqual(stream.next()[0], "status")
        self.assertEqual(curl(b, "POST", "/method/run", {"repetitions": 1})[0], 200)
        self.assertEqual(call(b, "POST", "/method/close"), refusal("Please reset the running method first", "method_running"))
        # Row 3 is gated on an event: the stream shows the run up to it.
        seen = []
        while not any(e.get("event") == "row started" and e.get("row") == 2 for e in seen):
            kind, data = stream.next()
            if kind == "run":
                seen.append(data)
        events = [e["event"] for e in seen]
        self.assertEqual(events[0], "run")
        self.assertEqual([(e["row"], e["kind"]) for e in seen if e["event"] == "row started"],
                         [(1, "Aspirate"), (2, "Multi Valve")])
        self.assertIn("motion ended", events[events.index("row started"):])
        self.assertTrue(wait_for(lambda: call(b, "GET", "/status")[1]["method"]["waiting_for_event"] == 3))
        self.assertEqual(call(b, "POST", "/method/event")[0], 200)
        while True:
            kind, data = stream.next()
            if kind == "run" and data.get("event") == "end":
                break
        stream.close()
        status = call(b, "GET", "/status")[1]
        self.assertEqual((status["method"]["mode"], status["method"]["row"], status["method"]["finished"]),
                         ("Active", 3, True))
        self.assertEqual(call(b, "POST", "/method/reset")[0], 200)
        self.assertEqual(call(b, "GET", "/status")[1]["method"]["mode"], "Idle")
        self.assertEqual(call(b, "POST", "/method/close")[0], 200)
        self.assertFalse(call(b, "GET", "/status")[1]["windows"]["method"])
        self.assertEqual(call(b, "POST", "/method/run"), refusal("No method is loaded: load one first (POST /api/method)", "no_method"))

        # The Test window driving the pump keeps its place.
        self.assertEqual(call(b, "POST", "/pump/run", {"flow_ul_per_min": 600})[0], 200)
        wait_for(lambda: call(b, "GET", "/status")[1]["moving"])
        self.assertEqual(call(b, "POST", "/method", {"text": METHOD}), refusal("The pump moves under manual control: stop it first (POST /api/pump/stop)", "test_window_open"))
        self.assertEqual(call(b, "POST", "/pump/stop")[0], 200)

    def test_what_a_web_page_cannot_do(self):
        b = self.bench
        port = b.port

        def motions():
            return [line for line in b.received("pump") if line.startswith(("SL=", "VM=", "MR="))]
        before = motions()
        run = json.dumps({"flow_ul_per_min": 600})
        for headers, data, status, code in (
                # What a page of another site sends without asking first.
                (["Content-Type: text/plain", "Origin: http://evil.example"], run, 403, "origin_refused"),
                (["Content-Type: application/x-www-form-urlencoded"], "flow_ul_per_min=600", 415,
                 "unsupported_media_type"),
                (["Content-Type: text/plain"], run, 415, "unsupported_media_type"),
                ([], run, 415, "unsupported_media_type"),
                # A page whose name was pointed at this address.
                (["Content-Type: application/json", "Host: evil.example:%d" % port], run, 421, "host_refused"),
                (["Content-Type: application/json", "Host: 127.0.0.2:%d" % port], run, 421, "host_refused"),
                (["Content-Type: application/json", "Host: 127.0.0.1:%d" % (port + 1)], run, 421, "host_refused"),
                (["Content-Type: application/json", "Origin: null"], run, 403, "origin_refused"),
                (["Content-Type: application/json", "Origin: https://127.0.0.1:%d" % port], run, 403,
                 "origin_refused")):
            answer = curl(b, "POST", "/pump/run", headers=headers, data=data)
            self.assertEqual((answer[0], answer[1].get("code")), (status, code), headers)
        self.assertEqual(curl(b, "GET", "/status", headers=["Host: evil.example"])[1]["code"], "host_refused")
        self.assertEqual(curl(b, "GET", "/status", headers=["Origin: http://evil.example"])[1]["code"],
                         "origin_refused")
        status = call(b, "GET", "/status")[1]
        self.assertFalse(status["moving"])
        self.assertEqual(motions(), before)

        # The interface's own names, and a page of its own origin, still work.
        for headers in (["Host: localhost:%d" % port], ["Host: LOCALHOST"], ["Host: 127.0.0.1"],
                        ["Origin: http://127.0.0.1:%d" % port], ["Origin: http://localhost:%d" % port]):
            self.assertEqual(curl(b, "GET", "/status", headers=headers)[0], 200, headers)
        self.assertEqual(curl(b, "POST", "/pump/run", {"flow_ul_per_min": 600},
                              headers=["Content-Type: Application/JSON; charset=utf-8",
                                       "Origin: http://127.0.0.1:%d" % port])[0], 200)
        wait_for(lambda: call(b, "GET", "/status")[1]["moving"])
        # A POST without a body is {}: curl -X POST and nothing else stops the pump.
        status, body = curl(b, "POST", "/pump/stop", headers=[])
        self.assertEqual((status, body["ok"]), (200, True), body)
        self.assertEqual(wait_for(lambda: motions()[-1:] == ["SL=0"]), True)

    def test_a_method_with_a_row_that_will_not_run_is_refused_before_it_starts(self):
        b = self.bench
        huge = HEADER + "Multi Valve|3|CW|0|false\r\nDispense|900000.0000|600|0|false\r\n"
        self.assertEqual(call(b, "POST", "/method", {"name": "huge.pmf", "text": huge})[0], 200)
        status, body = call(b, "POST", "/method/run", {"repetitions": 1})
        self.assertEqual(status, 409)
        self.assertIn("Row 2: volume or rate too large for the controller: the pump does not move", body["error"])
        self.assertEqual(call(b, "GET", "/status")[1]["method"]["mode"], "Idle")
        self.assertNotIn("cw3", b.received("valve"))

    def test_limits_and_streams_that_go_away(self):
        b = self.bench
        status, body = call(b, "POST", "/method", raw=b"{" + b" " * (70 * 1024) + b"}")
        self.assertEqual((status, body["code"]), (413, "body_too_large"))
        # Clients that leave mid-stream free their place within a few heartbeats.
        # Places are taken one at a time as they free: a stream taken and
        # dropped again would itself hold a place until it is noticed.
        def all_streams():
            streams = []
            deadline = time.monotonic() + 10
            while len(streams) < 8 and time.monotonic() < deadline:
                s = Stream(b)
                if s.response.status == 200:
                    streams.append(s)
                else:
                    s.close()
                    time.sleep(0.05)
            return streams
        for _ in range(3):
            streams = all_streams()
            self.assertEqual(len(streams), 8)
            for s in streams:
                self.assertEqual(s.next()[0], "status")
            extra = Stream(b)
            self.assertEqual(extra.response.status, 503)
            self.assertEqual(json.loads(extra.response.read())["code"], "too_many_streams")
            extra.close()
            for s in streams:
                s.close()
        self.assertEqual(call(b, "GET", "/status")[0], 200)
        # One address asking too often is slowed down: 200 requests sent at
        # once. However fast the machine answers, no more get through than
        # the burst of 100 and what refilled at 50 a second meanwhile; a quick
        # machine answers the rest with 429.
        started = time.monotonic()
        sockets = [socket.create_connection((b.host, b.port), timeout=20) for _ in range(200)]
        for s in sockets:
            s.sendall(b"GET /api/status HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % b.address.encode())
        codes = []
        for s in sockets:
            head = s.makefile("rb").readline().split()
            # A connection that an overloaded machine closed unanswered counts as no answer.
            codes.append(int(head[1]) if len(head) > 1 else None)
            s.close()
        elapsed = time.monotonic() - started
        self.assertIn(200, codes)
        self.assertLessEqual(codes.count(200), 100 + 50 * elapsed + 1, "%.2f s: %r" % (elapsed, codes))


def check_a_network_run_stops_at_its_first_fault(test, program):
    """A run asked for over the network with nobody watching: each valve move
    is confirmed by the valve's position query, so a valve that answers its
    moves and one that answers only "cp" both run to the end; a valve that
    answers nothing stops it there (the next row never sent, the pump's stop
    line sent, the record ended with the fault, the run stopped with the
    fault's code); asked to continue on a fault, the run goes on to its end
    and still has the fault in its record and its state. A valve that hangs
    up stops it the same way."""
    rows = HEADER + "Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|false\r\n"
    # dosel-run initialises the pump for the dispense below; the program with
    # its windows is left as it starts, and refuses that run.
    initialised = program != DOSEL
    bench = Bench(initialise=initialised, program=program)
    runs = os.path.join(bench.dir, "runs")

    def run_to_terminal(body):
        test.assertEqual(call(bench, "POST", "/method", {"name": "two.pmf", "text": rows})[0], 200)
        status, begun = call(bench, "POST", "/runs", body)
        test.assertEqual(status, 201, begun)
        run = wait_for(lambda: (lambda r: r if r["terminal"] else None)(
            call(bench, "GET", "/runs/%d" % begun["id"])[1]), 30)
        test.assertTrue(run, "the run never ended")
        return run

    def valve_lines_from(first, ending):
        """The valve's lines from index `first`, once the last is `ending`."""
        lines = wait_for(lambda: (lambda l: l if l[-1:] == [ending] else None)(bench.received("valve")[first:]), 10)
        test.assertTrue(lines, "the valve's last line never became %r" % ending)
        return lines

    def clean_up():
        call(bench, "POST", "/method/reset")
        call(bench, "POST", "/method/close", {"unsaved": "discard"})

    try:
        wait_for(lambda: call(bench, "GET", "/status")[1]["windows"]["test"])
        for answers in ("on", "off"):
            with test.subTest(valve_move_answers=answers):
                try:
                    bench.sim_command("valve move-answers " + answers)
                    first = len(bench.received("valve"))
                    run = run_to_terminal({"repetitions": 1})
                    test.assertEqual(run["state"], "finished", run)
                    test.assertNotIn("fault", run)
                    lines = valve_lines_from(first, "cp")
                    test.assertEqual([l for l in lines if l != "cp"], ["cw3", "cw1"])
                    for i, line in enumerate(lines):
                        if line != "cp":
                            test.assertEqual(lines[i + 1], "cp", "no position query after " + line)
                finally:
                    clean_up()
        bench.sim_command("valve move-answers on")
        bench.sim_command("valve silent on")
        timeout = {"code": "valve_timeout", "error": "Valve communication Timeout Error."}
        for continues in (False, True):
            with test.subTest(continue_on_fault=continues):
                try:
                    first = len(bench.received("valve"))
                    body = {"repetitions": 1} if not continues else {"repetitions": 1, "continue_on_fault": True}
                    records = set(os.listdir(runs)) if os.path.isdir(runs) else set()
                    run = run_to_terminal(body)
                    [record] = set(os.listdir(runs)) - records
                    if continues:
                        test.assertEqual(run["state"], "finished", run)
                        # Gone on after, and still told.
                        test.assertEqual(run["fault"], timeout)
                        test.assertEqual([l for l in valve_lines_from(first, "cp") if l != "cp"], ["cw3", "cw1"])
                        with open(os.path.join(runs, record), newline="") as f:
                            events = [line.split(",")[2] for line in f.read().splitlines()]
                        test.assertEqual(events.count("valve time-out"), 2, events)
                    else:
                        test.assertEqual(run["state"], "stopped", run)
                        test.assertEqual(run["fault"], timeout)
                        test.assertEqual(valve_lines_from(first, "cp"), ["cw3", "cp"],
                                         "the row after the fault was sent")
                        pump = wait_for(lambda: (lambda l: l if l[-1:] == ["SL=0"] else None)(bench.received("pump")))
                        test.assertTrue(pump, "no stop line")
                        status = call(bench, "GET", "/status")[1]
                        test.assertEqual(status["method"]["mode"], "Idle")
                        # The Error window's report, whose first line is the fault's.
                        test.assertTrue(status["last_error"].startswith(run["fault"]["error"].rstrip(".")),
                                        status["last_error"])
                        with open(os.path.join(runs, record), newline="") as f:
                            last = f.read().splitlines()[-1]
                        test.assertEqual(last.split(",")[2], "valve time-out", last)
                finally:
                    clean_up()
        # A device that hangs up during a row's wait: the dispense after it never goes out.
        bench.sim_command("valve silent off")
        rows = HEADER + "Multi Valve|3|CW|3|false\r\nDispense|10.0000|600|0|false\r\n"
        test.assertEqual(call(bench, "POST", "/method", {"name": "drop.pmf", "text": rows})[0], 200)
        if not initialised:
            status, refused = call(bench, "POST", "/runs", {"repetitions": 1})
            test.assertEqual(status, 409, refused)
            test.assertIn("The pump has not been initialised since the program started", refused["error"])
            test.assertIn("--initialize", refused["error"])
            test.assertEqual(call(bench, "POST", "/method/close", {"unsaved": "discard"})[0], 200)
            rows = HEADER + "Multi Valve|3|CW|3|false\r\nMulti Valve|1|CW|0|false\r\n"
            test.assertEqual(call(bench, "POST", "/method", {"name": "drop.pmf", "text": rows})[0], 200)
        pump_before, valve_before = len(bench.received("pump")), len(bench.received("valve"))
        status, begun = call(bench, "POST", "/runs", {"repetitions": 1})
        test.assertEqual(status, 201, begun)
        test.assertTrue(wait_for(lambda: "cw3" in bench.received("valve")[valve_before:], 10))
        bench.sim_command("valve drop")
        run = wait_for(lambda: (lambda r: r if r["terminal"] else None)(
            call(bench, "GET", "/runs/%d" % begun["id"])[1]), 30)
        test.assertEqual(run["state"], "stopped", run)
        test.assertEqual(run["fault"], {"code": "hang_up", "error": "The valve's port COM50 hung up."})
        pump = wait_for(lambda: (lambda l: l if l[-1:] == ["SL=0"] else None)(bench.received("pump")[pump_before:]))
        test.assertTrue(pump, "no stop line")
        test.assertFalse([line for line in pump if line.startswith("MR=")], "the dispense after the fault went out")
        test.assertNotIn("cw1", bench.received("valve")[valve_before:], "the row after the fault went out")
        record = [name for name in os.listdir(runs) if name.endswith("_drop.csv")]
        with open(os.path.join(runs, record[0]), newline="") as f:
            test.assertEqual(f.read().splitlines()[-1].split(",")[2], "hang-up")
    finally:
        bench.close(expected=0 if program == DOSEL else 143)


def check_a_run_that_waits_for_event_says_so(test, program):
    """A run waiting at a row for Event says so where a caller looks: the
    status (and with it the event stream), the run's resource and, from
    dosel-run, a line on standard error; Event takes it on to its end."""
    rows = HEADER + "Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|true\r\n"
    bench = Bench(initialise=False, program=program)
    try:
        wait_for(lambda: call(bench, "GET", "/status")[1]["windows"]["test"])
        stream = Stream(bench)
        test.assertEqual(stream.next()[0], "status")
        test.assertEqual(call(bench, "POST", "/method", {"name": "gate.pmf", "text": rows})[0], 200)
        status, begun = call(bench, "POST", "/runs", {"repetitions": 1})
        test.assertEqual(status, 201, begun)
        while True:
            kind, data = stream.next()
            test.assertIsNotNone(kind, "the stream ended before the run waited")
            if kind == "status" and data["method"]["waiting_for_event"] is not None:
                break
        test.assertEqual(data["method"]["waiting_for_event"], 2)
        test.assertEqual(call(bench, "GET", "/status")[1]["method"]["waiting_for_event"], 2)
        run = call(bench, "GET", "/runs/%d" % begun["id"])[1]
        test.assertEqual((run["state"], run["waiting_for_event"], run["terminal"]), ("waiting_for_event", 2, False))
        if program == DOSEL_RUN:
            line = bench._read_until(bench.run.stderr, "waiting for Event at row 2", 10)
            test.assertIn("POST %s/method/event" % bench.base, line)
        test.assertEqual(call(bench, "POST", "/method/event")[0], 200)
        run = wait_for(lambda: (lambda r: r if r["terminal"] else None)(
            call(bench, "GET", "/runs/%d" % begun["id"])[1]), 30)
        test.assertEqual((run["state"], run["waiting_for_event"]), ("finished", None))
        test.assertIsNone(call(bench, "GET", "/status")[1]["method"]["waiting_for_event"])
        stream.close()
    finally:
        bench.close(expected=0 if program == DOSEL else 143)


class EventWait(unittest.TestCase):
    def test_a_network_run_of_dosel_run_that_waits_for_event_says_so(self):
        check_a_run_that_waits_for_event_says_so(self, DOSEL_RUN)


    def test_each_wait_of_a_repeated_network_run_is_said_once(self):
        """Every repetition waits at the gated row again: each wait gets its
        own line from dosel-run, and none is said twice."""
        rows = HEADER + "Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|true\r\n"
        bench = Bench(initialise=False)
        try:
            self.assertEqual(call(bench, "POST", "/method", {"name": "gates.pmf", "text": rows})[0], 200)
            status, begun = call(bench, "POST", "/runs", {"repetitions": 2})
            self.assertEqual(status, 201, begun)
            for _ in range(2):
                bench._read_until(bench.run.stderr, "waiting for Event at row 2", 10)
                self.assertEqual(call(bench, "POST", "/method/event")[0], 200)
            run = wait_for(lambda: (lambda r: r if r["terminal"] else None)(
                call(bench, "GET", "/runs/%d" % begun["id"])[1]), 30)
            self.assertEqual(run["state"], "finished", run)
            bench.run.terminate()
            rest = bench.run.stderr.unread_bytes.decode(errors="replace") + bench.run.communicate(timeout=20)[1]
            self.assertNotIn("waiting for Event", rest, "a wait said twice")
        finally:
            bench.close()


class FaultStop(unittest.TestCase):
    def test_a_network_run_of_dosel_run_stops_at_its_first_fault(self):
        check_a_network_run_stops_at_its_first_fault(self, DOSEL_RUN)


class EndDeadline(unittest.TestCase):
    """A controller that keeps its replies back mid-move: past the move's end
    deadline (its predicted time, a tenth more and 2 s) the run nobody watches
    stops with end_not_reported, the stop line sent, the record ended."""

    def test_a_move_whose_end_never_comes_stops_the_run(self):
        # 40 uL at 600 uL/min: 4 s predicted (0.2 s on the simulator), 6.4 s with the margin.
        rows = HEADER + "Dispense|40.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n"
        bench = Bench()
        try:
            wait_for(lambda: call(bench, "GET", "/status")[1]["initialising"] is False)
            test_rows = {"name": "held.pmf", "text": rows}
            self.assertEqual(call(bench, "POST", "/method", test_rows)[0], 200)
            status, begun = call(bench, "POST", "/runs", {"repetitions": 1})
            self.assertEqual(status, 201, begun)
            self.assertTrue(wait_for(lambda: call(bench, "GET", "/status")[1]["pump"]["state"] == "moving", 10))
            bench.sim_command("pump hold on")
            held = time.monotonic()
            run = wait_for(lambda: (lambda r: r if r["terminal"] else None)(
                call(bench, "GET", "/runs/%d" % begun["id"])[1]), 20)
            self.assertTrue(run, "the run never ended")
            self.assertLess(time.monotonic() - held, 6.4 + 5, "long after the deadline")
            self.assertEqual(run["state"], "stopped", run)
            self.assertEqual(run["fault"]["code"], "end_not_reported", run)
            self.assertTrue(run["fault"]["error"].startswith("The pump did not report the end of the move."), run)
            pump = wait_for(lambda: (lambda l: l if l[-1:] == ["SL=0"] else None)(bench.received("pump")))
            self.assertTrue(pump, "no stop line")
            self.assertNotIn("cw3", bench.received("valve"), "the valve row was chained on")
            runs = os.path.join(bench.dir, "runs")
            [record] = [name for name in os.listdir(runs) if name.endswith("_held.csv")]
            with open(os.path.join(runs, record), newline="") as f:
                self.assertEqual(f.read().splitlines()[-1].split(",")[2], "end not reported")
        finally:
            bench.sim_command("pump hold off")
            bench.close()


class KilledInMotion(unittest.TestCase):
    """Killed while the pump runs, the program cannot see at its next start
    whether the pump still runs (nothing is sent to ask): it says so until a
    stop line goes out or the controller reports its stop."""

    def test_a_restart_after_a_kill_says_the_pump_may_still_run_until_it_is_stopped(self):
        cases = [
            ("a continuous run, then Stop", "/pump/run", {"flow_ul_per_min": 600},
             "a continuous dispense at 600 uL/min"),
            # 100 s of controller time, 5 s here: it ends after the restart.
            ("a move that ends by itself", "/pump/move", {"flow_ul_per_min": 600, "volume_ul": 1000},
             "a dispense of 1000 uL at 600 uL/min"),
            ("an aspirate that ends by itself", "/pump/move",
             {"flow_ul_per_min": 600, "volume_ul": 1000, "direction": "aspirate"},
             "an aspirate of 1000 uL at 600 uL/min"),
        ]
        bench = Bench()
        note = os.path.join(bench.dir, "pump-in-motion.txt")
        args = [DOSEL_RUN, "--dir", bench.dir, "--listen", "127.0.0.1:0"]
        try:
            for what, path, body, said in cases:
                with self.subTest(what):
                    wait_for(lambda: call(bench, "GET", "/status")[1]["initialising"] is False)
                    self.assertEqual(call(bench, "POST", path, body)[0], 200)
                    self.assertTrue(wait_for(lambda: os.path.exists(note), 10), "no note while the pump moves")
                    # Once the controller has said the motor started, what it says
                    # while no program listens is kept back until the next one is
                    # up, so a move's end comes after the restart however long
                    # that takes.
                    self.assertTrue(wait_for(lambda: call(bench, "GET", "/status")[1]["pump"]["state"] == "moving"))
                    bench.sim_command("pump hold on")
                    bench.run.kill()
                    bench.run.wait()
                    sent = len(bench.received("pump"))
                    told = bench.start(args, said="The pump may still be running from the last session")
                    self.assertIn(said, told)
                    status = call(bench, "GET", "/status")[1]
                    self.assertEqual(status["pump"]["state"], "may be running", status)
                    self.assertEqual(status["pump_left_running"]["what"], said)
                    self.assertIn("from the last session (" + said, status["pump"]["line"])
                    # The lamp is the screen's as ever; nothing was sent to find out.
                    self.assertEqual(status["lamp"], "Ready")
                    self.assertEqual(bench.received("pump")[sent:], [])
                    bench.sim_command("pump hold off")
                    if path == "/pump/run":
                        self.assertEqual(call(bench, "POST", "/pump/stop")[0], 200)
                    status = wait_for(lambda: (lambda s: s if s["pump"]["state"] != "may be running" else None)(
                        call(bench, "GET", "/status")[1]), 20)
                    self.assertTrue(status, "still said to be running after its stop")
                    self.assertIsNone(status["pump_left_running"], status)
                    self.assertTrue(wait_for(lambda: not os.path.exists(note), 10), "the note outlived the stop")
                    # A clean close while it runs sends the stop line and leaves no note.
                    self.assertEqual(call(bench, "POST", "/pump/run", {"flow_ul_per_min": 600})[0], 200)
                    self.assertTrue(wait_for(lambda: os.path.exists(note), 10))
                    bench.run.terminate()
                    self.assertEqual(bench.run.wait(20), 143)
                    self.assertFalse(os.path.exists(note), "a clean close left its note")
                    self.assertEqual(bench.received("pump")[-1], "SL=0")
                    bench.start(args + ["--initialize"])
        finally:
            bench.close()


class ManyPumps(unittest.TestCase):
    def test_the_example_runs_one_method_on_two_instances_to_their_end(self):
        benches = []
        try:
            # Made one by one, so what started is ended when the next cannot start.
            benches.append(Bench())
            benches.append(Bench(listen="127.0.0.2:0"))
            for b in benches:
                wait_for(lambda: call(b, "GET", "/status", token=self.token(b))[1].get("initialising") is False)
            method = os.path.join(benches[0].dir, "both.pmf")
            with open(method, "w", newline="") as f:
                f.write(HEADER + "Aspirate|10.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n")
            example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "run_on_many_pumps.py")
            pumps = ["http://" + benches[0].address,
                     "http://%s=%s" % (benches[1].address, os.path.join(benches[1].dir, "api-token"))]
            done = subprocess.run([sys.executable, example, method, "--repeat", "2"] + pumps,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            last = done.stdout.strip().splitlines()[-1]
            self.assertEqual(last.split(), ["row", "2/2", "rep", "2", "done"] * 2, done.stdout)
            for b in benches:
                self.assertEqual(b.received("valve").count("cw3"), 2)
        finally:
            for b in benches:
                b.close()

    @staticmethod
    def token(bench):
        path = os.path.join(bench.dir, "api-token")
        return open(path).read().strip() if os.path.exists(path) else None


class Program(unittest.TestCase):
    """The desktop program with --listen: the same calls reach its windows, and
    a refusal is answered instead of shown in a box."""

    def test_calls_reach_the_windows_of_the_program(self):
        bench = Bench(initialise=False, program=DOSEL)
        try:
            status = wait_for(lambda: (lambda s: s if s[1]["windows"]["test"] else None)(call(bench, "GET", "/status")))
            self.assertEqual(status[1]["ports"]["valve"], {"port": "COM50", "open": True, "hung_up": False})
            self.assertEqual(curl(bench, "POST", "/pump/move", {"flow_ul_per_min": 600, "volume_ul": 10})[0], 200)
            self.assertEqual(call(bench, "POST", "/pump/run", {"flow_ul_per_min": 20000}),
                             refusal("Maximum flow rate is 166.667000 ul./sec.", "flow_above_limit"))
            # A stop drops the lines not yet sent: it comes once the move is out.
            self.assertTrue(wait_for(lambda: "MR=24320" in bench.received("pump")))
            self.assertEqual(call(bench, "POST", "/pump/stop")[0], 200)
            pump = wait_for(lambda: (lambda lines: lines if lines[-1:] == ["SL=0"] else None)(bench.received("pump")))
            self.assertEqual(pump[-3:], ["VM=24320", "MR=24320", "SL=0"])
            # Without the resident program no stop is ever reported: the stop
            # line ends the motion, and nothing shows the pump moving after it.
            self.assertFalse(call(bench, "GET", "/status")[1]["moving"])
        finally:
            bench.close(expected=0)


    def test_a_run_asked_for_over_the_network_stops_at_its_first_fault(self):
        check_a_network_run_stops_at_its_first_fault(self, DOSEL)

    def test_a_run_asked_for_over_the_network_that_waits_for_event_says_so(self):
        check_a_run_that_waits_for_event_says_so(self, DOSEL)

    def test_a_note_left_by_a_killed_session_is_told_in_a_box_and_in_the_status_until_stop(self):
        bench = Bench(initialise=False)
        note = os.path.join(bench.dir, "pump-in-motion.txt")
        try:
            bench.close_program()
            with open(note, "w") as f:
                f.write("what=a continuous dispense at 600 uL/min\nsince=2026-12-25T21:00:00.000+00:00\n")
            bench.start([DOSEL, "--dir", bench.dir, "--listen", "127.0.0.1:0"])
            status = call(bench, "GET", "/status")[1]
            self.assertEqual(status["pump"]["state"], "may be running")
            self.assertEqual(status["pump_left_running"], {"what": "a continuous dispense at 600 uL/min",
                                                           "since": "2026-12-25T21:00:00.000+00:00"})
            # The box is up: a call that would move something waits for the operator; Stop goes through.
            answer = call(bench, "POST", "/valve", {"position": 2})
            self.assertEqual(answer[0], 409, answer)
            self.assertIn("The operator has a dialog open", answer[1]["error"])
            self.assertEqual(call(bench, "POST", "/pump/stop")[0], 200)
            self.assertIsNone(call(bench, "GET", "/status")[1]["pump_left_running"])
            self.assertTrue(wait_for(lambda: not os.path.exists(note), 10))
        finally:
            bench.close(expected=0)


class SetupLine(unittest.TestCase):
    def test_an_api_listen_line_in_setup_txt_serves_while_the_method_runs(self):
        bench = Bench(listen=None, initialise=False, setup_extra="api_listen=127.0.0.1:0\r\n",
                      method=HEADER + "Multi Valve|1|Short|1|false\r\n")
        try:
            status = wait_for(lambda: (lambda s: s if s["method"]["mode"] == "Active" else None)(
                call(bench, "GET", "/status")[1]))
            self.assertEqual(status["method"]["rows"], 1)
        finally:
            bench.close()


class RemoteLock(unittest.TestCase):
    """The lock of remote callers taken over HTTP (SiLA 2's side is the SiLA 2
    test's), its grace time set to 1 s."""

    GRACE_S = 1.0

    def setUp(self):
        self.bench = Bench(environment={"DOSEL_REMOTE_LOCK_GRACE_S": str(self.GRACE_S)})
        self.addCleanup(self.bench.close)

    def lock(self):
        return call(self.bench, "GET", "/lock")[1]

    def test_a_lock_without_a_time_out_lasts_while_its_stream_is_open_and_never_holds_back_a_stop(self):
        b = self.bench
        holder = subprocess.Popen(["curl", "-sN", "-H", "Lock-Identifier: robot", b.base + "/events"],
                                  stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "event: status\n")
            self.assertEqual(call(b, "POST", "/lock", {"identifier": "robot", "timeout_s": 0})[0], 200)
            status, body = call(b, "POST", "/pump/run", {"flow_ul_per_min": 100})
            self.assertEqual((status, body["code"], body["holder"]["via"]), (409, "locked", "HTTP"))
            stops = b.received("pump").count("SL=0")
            self.assertEqual(call(b, "POST", "/pump/stop")[0], 200)
            self.assertTrue(wait_for(lambda: b.received("pump").count("SL=0") > stops))
            # Held past the grace time while the stream that carries it is open.
            self.assertFalse(wait_for(lambda: not self.lock()["locked"], 3 * self.GRACE_S))
        finally:
            # Its connections can go from here on, not before.
            killed = time.monotonic()
            holder.kill()
            holder.wait()
            holder.stdout.close()
        self.assertTrue(wait_for(lambda: not self.lock()["locked"], 20), "the lock outlived its holder")
        # Never before the grace time has passed since the holder went.
        self.assertGreaterEqual(time.monotonic() - killed, self.GRACE_S)


class Token(unittest.TestCase):
    def test_an_address_other_than_loopback_requires_the_token(self):
        bench = Bench(listen="127.0.0.2:0", initialise=False)
        try:
            path = os.path.join(bench.dir, "api-token")
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path) as f:
                token = f.read().strip()
            self.assertEqual(len(token), 64)
            self.assertEqual(curl(bench, "GET", "/status"), (401, {"code": "token_required", "error": (
                "a bearer token is required: the start directory's api-token, or a user's own (dosel-run "
                "--add-user)")}))
            self.assertEqual(call(bench, "GET", "/status")[0], 401)
            self.assertEqual(call(bench, "GET", "/status", token="0" * 64)[0], 401)
            self.assertEqual(call(bench, "POST", "/pump/stop", token=token[:-1])[0], 401)
            self.assertEqual(curl(bench, "GET", "/status", token=token)[0], 200)
            self.assertEqual(call(bench, "POST", "/pump/stop", token=token)[0], 200)
            # The scheme's name is case-insensitive.
            for scheme in ("bearer", "BEARER", "bEaReR"):
                self.assertEqual(curl(bench, "GET", "/status", headers=["Authorization: %s %s" % (scheme, token)])[0],
                                 200, scheme)
            self.assertEqual(curl(bench, "GET", "/status", headers=["Authorization: Basic " + token])[0], 401)
        finally:
            bench.close()

    def test_a_users_own_token_names_the_caller_in_the_trail_until_the_user_is_removed(self):
        bench = Bench(listen="127.0.0.2:0", initialise=False)
        try:
            added = subprocess.run([DOSEL_RUN, "--dir", bench.dir, "--add-user", "alice"], input="a long password\n",
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(added.returncode, 0, added.stderr)
            token = added.stdout.strip()
            self.assertEqual(len(token), 64)
            users = os.path.join(bench.dir, "users")
            self.assertEqual(stat.S_IMODE(os.stat(users).st_mode), 0o600)
            with open(users) as f:
                kept = f.read()
            self.assertNotIn(token, kept)
            self.assertNotIn("a long password", kept)
            self.assertEqual(call(bench, "POST", "/pump/stop", token=token)[0], 200)
            with open(os.path.join(bench.dir, "audit-trail.log")) as f:
                entries = [line.split("\t") for line in f.read().splitlines()]
            self.assertIn(["dosel-run", "user added: alice", "done"], [[e[3], e[6], e[7]] for e in entries])
            stop = [e for e in entries if e[6] == "stop"][-1]
            self.assertEqual((stop[3], stop[4], stop[5]), ("HTTP", "alice", "127.0.0.1"))
            removed = subprocess.run([DOSEL_RUN, "--dir", bench.dir, "--remove-user", "alice"], capture_output=True,
                                     text=True, timeout=20)
            self.assertEqual(removed.returncode, 0, removed.stderr)
            self.assertEqual(call(bench, "POST", "/pump/stop", token=token)[0], 401)
            # The refused try is in the trail, without a name it could not prove.
            with open(os.path.join(bench.dir, "audit-trail.log")) as f:
                entries = [line.split("\t") for line in f.read().splitlines()]
            tried = [e for e in entries if e[6] == "POST /api/pump/stop"][-1]
            self.assertEqual((tried[3], tried[4], tried[7]), ("HTTP", "no valid token", "refused"))
        finally:
            bench.close()

    def test_a_token_file_that_is_not_a_regular_file_is_refused_without_waiting(self):
        directory = tempfile.mkdtemp(prefix="dosel-net-")
        try:
            os.mkfifo(os.path.join(directory, "api-token"), 0o600)
            done = subprocess.run([DOSEL_RUN, "--dir", directory, "--listen", "127.0.0.2:0"], capture_output=True,
                                  text=True, timeout=20, env=dict(os.environ, XDG_RUNTIME_DIR=directory))
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("api-token is not a regular file", done.stderr)
        finally:
            shutil.rmtree(directory, ignore_errors=True)


def raw_request(bench, text, source="127.0.0.1"):
    """A connection from `source` with `text` sent on it."""
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    connection.bind((source, 0))
    connection.connect((bench.host, bench.port))
    if text:
        connection.sendall(text)
    return connection


def answer_of(connection, timeout=20):
    """The status and the JSON body of the answer on `connection`, read to its end."""
    connection.settimeout(timeout)
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    connection.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), json.loads(body) if body else None


class Connections(unittest.TestCase):
    """Clients that send slowly, send nothing or come in crowds: none holds a
    worker, an answer to the others or the exit."""

    def setUp(self):
        self.bench = Bench(initialise=False)

    def tearDown(self):
        if self.bench.run.poll() is None:
            self.bench.close()

    def test_the_listen_backlog_is_the_system_limit(self):
        with open("/proc/sys/net/core/somaxconn") as f:
            limit = int(f.read())
        listening = subprocess.run(["ss", "-Hltn", "sport = :%d" % self.bench.port], capture_output=True, text=True,
                                   check=True).stdout.split()
        # A listening socket's Send-Q is its backlog.
        self.assertEqual(int(listening[2]), limit, listening)

    def test_a_client_sending_a_byte_a_second_is_answered_408_within_the_limit(self):
        b = self.bench
        slow = raw_request(b, b"GET /api/status HTTP/1.1\r\nHost: %s\r\n" % b.address.encode())
        header = b"X-Slow: " + b"x" * 200
        answered = False
        for byte in header:
            if select.select([slow], [], [], 0.25)[0]:
                answered = True
                break
            slow.sendall(bytes([byte]))
        self.assertTrue(answered, "the request was still being read after %d bytes" % len(header))
        self.assertEqual(answer_of(slow), (408, {"code": "request_timeout",
                                                 "error": "the request did not arrive within 5 s"}))

    def test_idle_connections_are_capped_per_address_and_delay_no_one_else(self):
        b = self.bench
        idle = [raw_request(b, b"", source="127.0.0.2") for _ in range(400)]
        # Over the address's share: answered at once, and closed.
        refused = []
        while len(refused) < 400 - 128:
            ready = select.select(idle, [], [], 10)[0]
            self.assertTrue(ready, "%d refused so far" % len(refused))
            for connection in ready:
                idle.remove(connection)
                refused.append(answer_of(connection))
        self.assertEqual(set(map(str, refused)), {str((429, {"code": "too_many_connections",
                                                             "error": "too many connections from this address"}))})
        self.assertEqual(len(idle), 128)
        # Another address is served while all 128 still wait for their limit.
        self.assertEqual(call(b, "GET", "/status")[0], 200)
        self.assertEqual(select.select(idle, [], [], 0)[0], [])
        for connection in idle:
            self.assertEqual(answer_of(connection)[0], 408)

    def test_a_body_in_chunks_or_without_its_end_is_answered(self):
        b = self.bench
        head = "POST /api/pump/stop HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n" % b.address
        chunked = raw_request(b, (head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n").encode())
        self.assertEqual(answer_of(chunked)[1]["code"], "length_required")
        short = raw_request(b, (head + "Content-Length: 10\r\n\r\n{}").encode())
        self.assertEqual(answer_of(short)[1]["code"], "request_timeout")
        twice = raw_request(b, (head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ").encode())
        self.assertEqual(answer_of(twice)[1]["code"], "malformed")
        # A client that waits to be asked for its body is asked once.
        waiting = raw_request(b, (head + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n").encode())
        waiting.settimeout(20)
        asked = b""
        while not asked.endswith(b"\r\n\r\n"):
            asked += waiting.recv(1)
        self.assertEqual(asked, b"HTTP/1.1 100 Continue\r\n\r\n")
        waiting.sendall(b"{}")
        self.assertEqual(answer_of(waiting)[0], 200)

    def test_a_stream_past_the_content_length_is_dropped_until_the_deadline_while_others_are_served(self):
        b = self.bench
        def rss_kib():
            with open("/proc/%d/status" % b.run.pid) as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        before = rss_kib()
        head = ("POST /api/pump/run HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                "Content-Length: 65536\r\n\r\n" % b.address).encode()
        began = time.monotonic()
        flood = raw_request(b, head)
        sent = [0]
        ended = threading.Event()
        answer = []

        def send_zeros():
            zeros = bytes(65536)
            try:
                while True:
                    flood.sendall(zeros)
                    sent[0] += len(zeros)
            except OSError:
                ended.set()

        def read_answer():
            data = b""
            try:
                while True:
                    chunk = flood.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            answer.append(data)
        threads = [threading.Thread(target=send_zeros), threading.Thread(target=read_answer)]
        for thread in threads:
            thread.start()
        served, largest = 0, before
        try:
            # Paced under the address's rate limit.
            while not ended.wait(0.05) and time.monotonic() - began < 60:
                self.assertEqual(call(b, "GET", "/status")[0], 200)
                served += 1
                largest = max(largest, rss_kib())
        finally:
            try:
                flood.shutdown(socket.SHUT_RDWR)  # ends the threads if the test failed first
            except OSError:
                pass
            for thread in threads:
                thread.join()
            flood.close()
        lasted = time.monotonic() - began
        self.assertTrue(ended.is_set(), "the connection was still open after %.1f s" % lasted)
        # The zeros after the body are no part of it: the body alone is no JSON.
        self.assertTrue(answer[0].startswith(b"HTTP/1.1 400 "), answer[0][:200])
        self.assertIn(b'"code":"malformed"', answer[0])
        # Kept, the stream would grow the program by about what came: with at
        # least 256 MiB come, a sixteenth of it and 64 MiB is far below that,
        # and far above what a sanitizer's own bookkeeping (its shadow, its
        # threads' histories) takes on a loaded machine.
        self.assertGreater(sent[0], 256 << 20, "too little was sent to tell a cap")
        self.assertLess(largest - before, (64 << 10) + (sent[0] >> 10) // 16, "RSS grew by %d KiB while %d MiB came"
                        % (largest - before, sent[0] >> 20))
        self.assertGreater(served, 0)
        # Drained to the request's 5 s limit, not cut off at the answer.
        self.assertGreaterEqual(lasted, 5.0)
        self.assertLess(lasted, 20.0)

    def test_a_client_refused_with_its_request_sent_reads_its_429_every_time(self):
        b = self.bench
        held = [raw_request(b, b"", source="127.0.0.2") for _ in range(128)]
        body = json.dumps({"flow_ul_min": 100, "direction": "dispense", "pad": "x" * 60000}).encode()
        head = ("POST /api/pump/run HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\n\r\n" % (b.address, len(body))).encode()
        try:
            answers = []
            for _ in range(100):
                # As a client sends a larger request: the head, then the body in parts.
                try:
                    connection = raw_request(b, head, source="127.0.0.2")
                    for at in range(0, len(body), 8192):
                        connection.sendall(body[at:at + 8192])
                    answers.append(answer_of(connection)[0])
                except (ConnectionResetError, BrokenPipeError) as error:
                    answers.append(type(error).__name__)
            self.assertEqual(answers, [429] * 100)
        finally:
            for connection in held:
                connection.close()

    def test_slow_and_idle_clients_never_hold_the_exit(self):
        b = self.bench
        idle = [raw_request(b, b"") for _ in range(20)]
        slow = raw_request(b, b"GET /api/status HTTP/1.1\r\n")
        stop = threading.Event()

        def trickle():
            while not stop.wait(0.2):
                try:
                    slow.sendall(b"x")
                except OSError:
                    return
        sender = threading.Thread(target=trickle)
        sender.start()
        try:
            stream = Stream(b)
            self.assertEqual(stream.next()[0], "status")
            b.close()  # SIGTERM: the program must end, with 143
        finally:
            stop.set()
            sender.join()
            for connection in idle + [slow]:
                connection.close()


if __name__ == "__main__":
    DOSEL_RUN, DOSEL_SIM = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    if rest and not rest[0].startswith("-"):
        DOSEL = rest.pop(0)
    else:
        del Program
    unittest.main(argv=[sys.argv[0]] + rest)
