#!/usr/bin/python3
"""The SiLA 2 server's figures, against dosel-sim, with the client of examples/:

  stop N          StopDosage -> the first byte of its stop line at the simulated
                  controller, N calls, every second one while a GenerateFlow runs
  subscribers N S the pass period (the times of the valve lines of a method that
                  turns the valve every pass) for S seconds without clients, then
                  S seconds with N clients each subscribed to PumpState and to the
                  method's ExecutionInfo
  load N P S [FLOOR]
                  the same with the HTTP interface listening too: S seconds
                  alone, then S seconds with the N SiLA 2 clients and P HTTP
                  clients polling the status at 10 Hz (bench/poll_clients.py),
                  beside a bare 20 Hz ppoll thread (FLOOR) over the whole time

Usage: sila_bench.py DOSEL_RUN DOSEL_SIM stop 200 | subscribers 20 20 | load 20 100 20 dosel_ppoll_floor
Prints RESULT lines.
"""
import os
import random
import statistics
import subprocess
import sys
import threading
import time

import grpc

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import sila_client  # noqa: E402
from simulated_devices import VALVE_ROWS, Floor, Simulator, percentile, pass_periods_ms, result  # noqa: E402

PUMP = "org.dosel/dispensing/PumpController/v1"
METHODS = "org.dosel/dispensing/MethodRunner/v1"


class Rig:
    def __init__(self, dosel_run, dosel_sim, sim_args, run_args=()):
        self.sim = Simulator(dosel_sim, sim_args, prefix="dosel-sila-bench-")
        self.sim.wait_for_ports()
        self.run = subprocess.Popen([dosel_run, "--dir", self.sim.dir, "--initialize", "--sila", "127.0.0.1:0",
                                     "--sila-no-discovery", "--quiet"] + list(run_args), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        for line in self.run.stderr:
            if "listening on " in line:
                self.http = line.split("listening on ", 1)[1].strip().split("://")[-1]
            if "SiLA 2 server on " in line:
                self.address = line.split("SiLA 2 server on ", 1)[1].strip()
                break
        threading.Thread(target=lambda: [None for _ in self.run.stderr], daemon=True).start()
        with open(os.path.join(self.sim.dir, "sila-certificate.pem"), "rb") as f:
            self.certificate = f.read()

    def client(self):
        return sila_client.Client(self.address, self.certificate)

    def close(self):
        self.run.terminate()
        self.run.wait(20)
        self.sim.close()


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
        (moving if flowing else resting).append(rig.sim.stop_to_wire_ms(lambda: client.call(PUMP, "StopDosage")))
        if flowing:
            list(client.info(PUMP, "GenerateFlow", uuid))
    both = moving + resting
    result("sila_stop_calls", len(both))
    result("sila_stop_median_ms", "%.2f" % statistics.median(both))
    result("sila_stop_p99_ms", "%.2f" % percentile(both, 99))
    result("sila_stop_moving_median_ms", "%.2f" % statistics.median(moving))
    result("sila_stop_moving_p99_ms", "%.2f" % percentile(moving, 99))
    result("sila_stop_rest_median_ms", "%.2f" % statistics.median(resting))
    result("sila_stop_rest_p99_ms", "%.2f" % percentile(resting, 99))
    client.close()


def drain(stream):
    """Reads a stream until it ends or is cancelled."""
    try:
        for _ in stream:
            pass
    except grpc.RpcError:
        pass


def subscribe(rig, clients, uuid):
    """`clients` channels of their own, each reading PumpState and the run's
    ExecutionInfo on threads of its own; the streams."""
    streams = []
    for _ in range(clients):
        client = rig.client()
        for stream in (client.subscribe(PUMP, "PumpState"), client.info(METHODS, "RunMethod", uuid)):
            streams.append(stream)
            threading.Thread(target=drain, args=(stream,), daemon=True).start()
    return streams


def period_results(label, periods):
    result("%s_median_ms" % label, "%.2f" % statistics.median(periods))
    result("%s_p99_ms" % label, "%.2f" % percentile(periods, 99))


def bench_clients(rig, clients, seconds, pollers=0, floor=None):
    """The pass period alone, then beside `clients` SiLA 2 subscribers and
    `pollers` HTTP clients; RESULT keys start with `load_` with pollers."""
    label = "load" if pollers else "subscribers"
    runner = rig.client()
    uuid, _ = runner.start(METHODS, "RunMethod", MethodText=VALVE_ROWS, Repetitions=0)
    # The floor runs over both halves and the second's start, as long as the program's passes are counted.
    bare = Floor(floor, 2 * seconds + 3)
    time.sleep(1.0)
    quiet_start = time.monotonic()
    time.sleep(seconds)
    quiet_end = time.monotonic()
    streams = subscribe(rig, clients, uuid)
    polling = None
    if pollers:
        host, port = rig.http.rsplit(":", 1)
        polling = subprocess.Popen([sys.executable, os.path.join(HERE, "poll_clients.py"), host, port, str(pollers),
                                    "10", str(seconds + 2)], stdout=subprocess.PIPE, text=True)
    time.sleep(1.0)
    busy_start = time.monotonic()
    time.sleep(seconds)
    busy_end = time.monotonic()
    lines = rig.sim.received("valve")
    quiet = pass_periods_ms([at for at, _ in lines if quiet_start <= at <= quiet_end])
    busy = pass_periods_ms([at for at, _ in lines if busy_start <= at <= busy_end])
    result("%s_clients" % label, clients)
    result("%s_streams" % label, len(streams))
    period_results("%s_alone" % label, quiet)
    period_results("%s_busy" % label, busy)
    if polling:
        sys.stdout.write(polling.communicate()[0])
    for key, value in bare.figures().items():
        result("%s_%s" % (label, key), "%.2f" % value)
    for stream in streams:
        stream.cancel()
    runner.call("org.silastandard/core.commands/CancelController/v1", "CancelAll")
    runner.close()


def main():
    dosel_run, dosel_sim, what = sys.argv[1:4]
    numbers = [int(n) for n in sys.argv[4:] if n.isdigit()]
    floor = next((a for a in sys.argv[4:] if not a.isdigit()), None)
    if what != "load":
        rig = Rig(dosel_run, dosel_sim, ["--speed", "20"])
    else:
        # The valve turns at once and the run goes on without waiting for its
        # answers, as from the screen: a valve line every pass, so the lines'
        # times are the passes'.
        rig = Rig(dosel_run, dosel_sim, ["--valve-ms-per-position", "0"],
                  ["--listen", "127.0.0.1:0", "--continue-on-fault"])
    try:
        if what == "stop":
            bench_stop(rig, *numbers)
        elif what == "subscribers":
            bench_clients(rig, *numbers)
        else:
            clients, pollers, seconds = numbers
            bench_clients(rig, clients, seconds, pollers, floor)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
