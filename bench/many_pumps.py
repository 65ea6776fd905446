#!/usr/bin/python3
"""A hundred pumps on one computer: N pairs of dosel-sim and
`dosel-run --initialize --sila 127.0.0.1:0 --listen 127.0.0.1:0`, each in a
start directory of its own (its own pseudo-terminals and ports, loopback
only). Prints RESULT lines:

  idle CPU of the N dosel-run and of the N dosel-sim over the idle seconds
  (every thread's schedstat), their context switches a second, the memory of each dosel-run
  (resident, proportional and private), the start-up of the last pair (its dosel-run's start to its
  "SiLA 2 server on" line, while the others idle), then, while the others run
  a method through examples/run_on_many_pumps.py, the last pair's pass
  period (a valve method whose lines go out one a pass, 20 s) beside a bare
  20 Hz ppoll thread's (FLOOR, the same 20 s), and Stop on the last pair ->
  the stop line's carriage return at its simulated controller, over SiLA 2
  and over HTTP; each against the same with the others idle.

    bench/many_pumps.py DOSEL_RUN DOSEL_SIM [PAIRS [IDLE_SECONDS [STOPS [FLOOR]]]]
"""
import glob
import json
import os
import random
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import sila_client  # noqa: E402
from simulated_devices import HEADER, VALVE_ROWS, Floor, Simulator, percentile, pass_periods_ms, result  # noqa: E402

PUMP = "org.dosel/dispensing/PumpController/v1"
# What the others run: a pump move and a valve turn, over and over.
METHOD = HEADER + "Dispense|2.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\nAspirate|2.0000|600|0|false\r\n"
EXAMPLE = os.path.join(HERE, "..", "examples", "run_on_many_pumps.py")


class Pair:
    def __init__(self, dosel_run, dosel_sim, sim_args=()):
        self.sim = Simulator(dosel_sim, sim_args, prefix="dosel-many-")
        self.dir = self.sim.dir
        self.dosel_run = dosel_run

    def start(self):
        self.sim.wait_for_ports()
        self.began = time.monotonic()
        self.run = subprocess.Popen([self.dosel_run, "--dir", self.dir, "--initialize", "--sila", "127.0.0.1:0",
                                     "--sila-no-discovery", "--listen", "127.0.0.1:0", "--quiet"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def wait_listening(self):
        for line in self.run.stderr:
            if "listening on " in line:
                self.http = "http://" + line.split("listening on ", 1)[1].strip().split("://")[-1]
            if "SiLA 2 server on " in line:
                self.started = time.monotonic()
                self.address = line.split("SiLA 2 server on ", 1)[1].strip()
                break
        threading.Thread(target=lambda: [None for _ in self.run.stderr], daemon=True).start()
        with open(os.path.join(self.dir, "sila-certificate.pem"), "rb") as f:
            self.certificate = f.read()

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.http + "/api" + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as response:
            return json.loads(response.read())

    def ready(self):
        while True:
            status = self.call("GET", "/status")
            if not status["initialising"] and not status["moving"] and status["lamp"] == "Ready":
                return
            time.sleep(0.05)

    def close(self):
        self.run.terminate()
        self.run.wait(30)
        self.sim.close()


def cpu_and_switches(pids):
    """Nanoseconds on a CPU and context switches of every thread so far."""
    ns = switches = 0
    for pid in pids:
        for task in glob.glob("/proc/%d/task/*" % pid):
            try:
                with open(task + "/schedstat") as f:
                    ns += int(f.read().split()[0])
                with open(task + "/status") as f:
                    for line in f:
                        if line.endswith("ctxt_switches:\t0\n"):
                            continue
                        if "ctxt_switches" in line:
                            switches += int(line.split()[1])
            except OSError:
                pass
    return ns, switches


def memory_mib(pid):
    """Resident, proportional (shared pages split among their users) and
    private memory, MiB."""
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1]) / 1024.0
    return fields["Rss"], fields["Pss"], fields["Private_Clean"] + fields["Private_Dirty"]


def stops(pair, count, call):
    """Stop → the stop line at the controller, ms, half of them with the pump moving."""
    times = []
    for i in range(count):
        pair.ready()
        if i % 2:
            pair.call("POST", "/pump/run", {"flow_ul_per_min": 600})
            time.sleep(random.uniform(0.15, 0.25))
        else:
            time.sleep(random.uniform(0.06, 0.16))
        times.append(pair.sim.stop_to_wire_ms(call))
    return times


def pass_periods(pair, seconds, floor):
    """The pass periods of a valve method on `pair` over `seconds`, and the
    periods of a bare 20 Hz ppoll thread over the same seconds."""
    # A valve line every pass: the last pair's valve turns at once, so its moves never queue up.
    pair.call("POST", "/method", {"name": "passes.pmf", "text": VALVE_ROWS})
    # As the screen runs it, each valve row right after the one before, without
    # waiting for the valve's answer: a line every pass.
    pair.call("POST", "/method/run", {"repetitions": 0, "continue_on_fault": True})
    bare = Floor(floor, seconds)
    seen = len(pair.sim.received("valve"))
    time.sleep(seconds)
    lines = pair.sim.received("valve")[seen:]
    pair.call("POST", "/method/reset")
    pair.call("POST", "/method/close")
    return pass_periods_ms([at for at, _ in lines]), bare.figures()


def period_rows(pair, seconds, floor, label):
    periods, bare = pass_periods(pair, seconds, floor)
    result("period_%s_median_ms" % label, "%.2f" % statistics.median(periods))
    result("period_%s_p99_ms" % label, "%.2f" % percentile(periods, 99))
    if bare:
        result("floor_%s_median_ms" % label, "%.2f" % bare["floor_period_median_ms"])
        result("floor_%s_p99_ms" % label, "%.2f" % bare["floor_period_p99_ms"])


def stop_rows(pair, count, label):
    client = sila_client.Client(pair.address, pair.certificate)
    for way, call in (("sila", lambda: client.call(PUMP, "StopDosage")),
                      ("http", lambda: pair.call("POST", "/pump/stop"))):
        times = stops(pair, count, call)
        result("stop_%s_%s_p50_ms" % (way, label), "%.2f" % statistics.median(times))
        result("stop_%s_%s_p99_ms" % (way, label), "%.2f" % percentile(times, 99))
    client.close()


def main():
    dosel_run, dosel_sim = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    idle_s = float(sys.argv[4]) if len(sys.argv) > 4 else 60
    stop_count = int(sys.argv[5]) if len(sys.argv) > 5 else 100
    floor = sys.argv[6] if len(sys.argv) > 6 else None
    pairs = [Pair(dosel_run, dosel_sim) for _ in range(count - 1)]
    pairs.append(Pair(dosel_run, dosel_sim, ["--valve-ms-per-position", "0"]))
    try:
        others, last = pairs[:-1], pairs[-1]
        for pair in others:
            pair.start()
        for pair in others:
            pair.wait_listening()
        for pair in others:
            pair.ready()
        # The last pair starts while the others idle.
        last.start()
        last.wait_listening()
        result("startup_last_ms", "%.1f" % ((last.started - last.began) * 1000))
        last.ready()

        runs = [pair.run.pid for pair in pairs]
        sims = [pair.sim.process.pid for pair in pairs]
        before = cpu_and_switches(runs), cpu_and_switches(sims)
        time.sleep(idle_s)
        after = cpu_and_switches(runs), cpu_and_switches(sims)
        for name, (ns0, sw0), (ns1, sw1) in zip(("run", "sim"), before, after):
            result("idle_%s_cpu_percent_of_one_core" % name, "%.4f" % ((ns1 - ns0) / (idle_s * 1e9) * 100))
            result("idle_%s_switches_per_s" % name, "%.2f" % ((sw1 - sw0) / idle_s))
        memory = [memory_mib(pair.run.pid) for pair in pairs]
        for i, name in enumerate(("rss", "pss", "private")):
            result("%s_dosel_run_median_mib" % name, "%.1f" % statistics.median(m[i] for m in memory))
            result("%s_dosel_run_max_mib" % name, "%.1f" % max(m[i] for m in memory))

        period_rows(last, 20, floor, "others_idle")
        stop_rows(last, stop_count, "others_idle")
        # The others run their method until reset, driven as an operator would.
        path = os.path.join(last.dir, "others.pmf")
        with open(path, "w", newline="") as f:
            f.write(METHOD)
        driver = subprocess.Popen([sys.executable, EXAMPLE, path, "--repeat", "0"] + [p.http for p in others],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        while not all(p.call("GET", "/status")["method"]["mode"] == "Active" for p in others):
            time.sleep(0.1)
        period_rows(last, 20, floor, "others_running")
        stop_rows(last, stop_count, "others_running")
        driver.send_signal(2)  # the example resets every instance on Ctrl+C
        driver.wait(60)
    finally:
        for pair in pairs:
            try:
                pair.close()
            except Exception:  # a pair that failed to start still goes
                pair.run.kill() if hasattr(pair, "run") else None
                pair.sim.kill()


if __name__ == "__main__":
    main()
