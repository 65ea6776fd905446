#!/usr/bin/python3
"""The SiLA 2 server's figures, against dosel-sim, with the client of examples/:

  stop N          StopDosage -> the first byte of its stop line at the simulated
                  controller, N calls, every second one while a GenerateFlow runs
  subscribers N S the pass period (the times of the valve lines of a method that
                  turns the valve every pass) for S seconds without clients, then
                  S seconds with N clients each subscribed to PumpState and to the
                  method's ExecutionInfo

Usage: sila_bench.py DOSEL_RUN DOSEL_SIM stop 200 | subscribers 20 20
Prints RESULT lines. Times of the simulator are CLOCK_MONOTONIC, as Python's.
"""
import os
import queue
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import grpc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import sila_client  # noqa: E402

PUMP = "org.dosel/dispensing/PumpController/v1"
METHODS = "org.dosel/dispensing/MethodRunner/v1"
SETUP = "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\nenable_pump_ul=0\r\nbl_enable=0\r\n"
HEADER = ";...PX pump method file...Do not edit!...\r\n"


class Rig:
    def __init__(self, dosel_run, dosel_sim):
        self.dir = tempfile.mkdtemp(prefix="dosel-sila-bench-")
        with open(os.path.join(self.dir, "setup.txt"), "w", newline="") as f:
            f.write(SETUP)
        self.sim = subprocess.Popen([dosel_sim, "--dir", self.dir, "--speed", "20"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(l) for l in self.sim.stdout], daemon=True).start()
        ports = [os.path.join(self.dir, "ports", n) for n in ("COM49", "COM50")]
        while not all(os.path.islink(p) for p in ports):
            time.sleep(0.05)
        self.run = subprocess.Popen([dosel_run, "--dir", self.dir, "--initialize", "--sila", "127.0.0.1:0",
                                     "--sila-no-discovery", "--quiet"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        for line in self.run.stderr:
            if "SiLA 2 server on " in line:
                self.address = line.split("SiLA 2 server on ", 1)[1].strip()
                break
        threading.Thread(target=lambda: [None for _ in self.run.stderr], daemon=True).start()
        with open(os.path.join(self.dir, "sila-certificate.pem"), "rb") as f:
            self.certificate = f.read()

    def client(self):
        return sila_client.Client(self.address, self.certificate)

    def received(self, device):
        """(time in s, text) of every line the device received."""
        # What the simulator said before (its start) is no answer to this.
        while not self.lines.empty():
            self.lines.get_nowait()
        self.sim.stdin.write("%s received-times\n%s end\n" % (device, device))
        self.sim.stdin.flush()
        out = []
        while True:
            line = self.lines.get(timeout=10)
            if "unknown" in line:
                break
            if not line.startswith("  "):
                continue
            at, _, text = line[2:].rstrip("\n").partition(" ")
            out.append((int(at) / 1e9, text))
        return out

    def close(self):
        self.run.terminate()
        self.run.wait(20)
        self.sim.stdin.write("quit\n")
        self.sim.stdin.flush()
        self.sim.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def ready(client):
    while next(iter(client.subscribe(PUMP, "PumpState"))).PumpState.value != "Ready":
        time.sleep(0.05)


def bench_stop(rig, count):
    client = rig.client()
    moving, resting = [], []
    for i in range(count):
        ready(client)
        flowing = i % 2 == 1
        if flowing:
            uuid, _ = client.start(PUMP, "GenerateFlow", FlowRate=600.0, Direction="Dispense")
            time.sleep(random.uniform(0.15, 0.25))
        else:
            time.sleep(random.uniform(0.06, 0.16))
        seen = len(rig.received("pump"))
        before = time.monotonic()
        client.call(PUMP, "StopDosage")
        while True:
            after = [at for at, text in rig.received("pump")[seen:] if text == "SL=0"]
            if after:
                (moving if flowing else resting).append((after[0] - before) * 1000)
                break
            time.sleep(0.01)
        if flowing:
            list(client.info(PUMP, "GenerateFlow", uuid))
    both = moving + resting
    print("RESULT stop calls=%d median_ms=%.2f p99_ms=%.2f moving=%.2f/%.2f resting=%.2f/%.2f" % (
        len(both), statistics.median(both), percentile(both, 99), statistics.median(moving), percentile(moving, 99),
        statistics.median(resting), percentile(resting, 99)))
    client.close()


def drain(stream):
    """Reads a stream until it ends or is cancelled."""
    try:
        for _ in stream:
            pass
    except grpc.RpcError:
        pass


def periods(lines, start, end):
    times = [at for at, _ in lines if start <= at <= end]
    return [(b - a) * 1000 for a, b in zip(times, times[1:])]


def bench_subscribers(rig, clients, seconds):
    runner = rig.client()
    method = HEADER + "Multi Valve|1|CW|0|false\r\nMulti Valve|2|CW|0|false\r\n"
    uuid, _ = runner.start(METHODS, "RunMethod", MethodText=method, Repetitions=0)
    time.sleep(1.0)
    quiet_start = time.monotonic()
    time.sleep(seconds)
    quiet_end = time.monotonic()
    streams = []
    for _ in range(clients):
        client = rig.client()
        for stream in (client.subscribe(PUMP, "PumpState"), client.info(METHODS, "RunMethod", uuid)):
            streams.append(stream)
            threading.Thread(target=drain, args=(stream,), daemon=True).start()
    time.sleep(1.0)
    busy_start = time.monotonic()
    time.sleep(seconds)
    busy_end = time.monotonic()
    lines = rig.received("valve")
    quiet, busy = periods(lines, quiet_start, quiet_end), periods(lines, busy_start, busy_end)
    print("RESULT subscribers clients=%d streams=%d quiet median_ms=%.2f p99_ms=%.2f busy median_ms=%.2f "
          "p99_ms=%.2f p99_difference_ms=%.2f" % (clients, len(streams), statistics.median(quiet),
                                                  percentile(quiet, 99), statistics.median(busy), percentile(busy, 99),
                                                  percentile(busy, 99) - percentile(quiet, 99)))
    for stream in streams:
        stream.cancel()
    runner.call("org.silastandard/core.commands/CancelController/v1", "CancelAll")
    runner.close()


def main():
    dosel_run, dosel_sim, what = sys.argv[1:4]
    numbers = [int(n) for n in sys.argv[4:]]
    rig = Rig(dosel_run, dosel_sim)
    try:
        if what == "stop":
            bench_stop(rig, *numbers)
        else:
            bench_subscribers(rig, *numbers)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
