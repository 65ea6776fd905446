"""What the Python benchmarks share: a dosel-sim in a start directory of its
own, the times at which its devices received each line, Stop -> the stop line
at the simulated controller, and the figures' form.

The simulator's times are CLOCK_MONOTONIC, as Python's time.monotonic()."""
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

SETUP = "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\nenable_pump_ul=0\r\nbl_enable=0\r\n"
HEADER = ";...PX pump method file...Do not edit!...\r\n"
# A method that turns the valve on each of its rows and never moves the pump.
VALVE_ROWS = HEADER + "Multi Valve|1|Short|0|false\r\nMulti Valve|2|Short|0|false\r\n"
STOP_LINE = "SL=0"


def result(key, value):
    print("RESULT %s %s" % (key, value), flush=True)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


PASS_MS = 50.0


def pass_periods_ms(times):
    """The pass periods shown by lines that go out on passes: a run sends its
    valve line and then the position query on the next pass, and the next row's
    line waits a pass for the answer, so lines come one or two passes apart. The
    passes keep to a 50 ms grid, so a gap of n passes is 50 (n - 1) ms plus the
    last pass's period; that period is what each gap gives."""
    gaps = [(b - a) * 1000 for a, b in zip(times, times[1:])]
    return [gap - PASS_MS * (max(1, round(gap / PASS_MS)) - 1) for gap in gaps]


class Floor:
    """A bare thread sleeping to a 50 ms grid in ppoll (dosel_ppoll_floor) for
    the same seconds as a figure: what the machine's load alone makes of a pass."""

    def __init__(self, program, seconds):
        self.process = subprocess.Popen([program, str(int(seconds))], stdout=subprocess.PIPE,
                                        text=True) if program else None

    def figures(self):
        """Its RESULT keys and values once it is done; none without a program."""
        figures = {}
        if self.process:
            for line in self.process.communicate()[0].splitlines():
                if line.startswith("RESULT "):
                    _, key, value = line.split()
                    figures[key] = float(value)
        return figures


class Simulator:
    """dosel-sim serving the pump and valve ports of a new start directory."""

    def __init__(self, dosel_sim, args=(), prefix="dosel-bench-"):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        with open(os.path.join(self.dir, "setup.txt"), "w", newline="") as f:
            f.write(SETUP)
        self.process = subprocess.Popen([dosel_sim, "--dir", self.dir] + list(args), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(l) for l in self.process.stdout], daemon=True).start()

    def wait_for_ports(self):
        ports = [os.path.join(self.dir, "ports", n) for n in ("COM49", "COM50")]
        while not all(os.path.islink(p) for p in ports):
            time.sleep(0.02)

    def received(self, device):
        """(time in s, text) of every line the device ("pump" or "valve") received."""
        # What the simulator said before (its start) is no answer to this.
        while not self.lines.empty():
            self.lines.get_nowait()
        self.process.stdin.write("%s received-times\n%s end\n" % (device, device))
        self.process.stdin.flush()
        out = []
        while True:
            line = self.lines.get(timeout=10)
            if "unknown" in line:  # the answer to "end", which no device knows: the list is over
                break
            if line.startswith("  "):
                at, _, text = line[2:].rstrip("\n").partition(" ")
                out.append((int(at) / 1e9, text))
        return out

    def stop_to_wire_ms(self, stop):
        """Calls `stop` and returns the time from just before it to the
        controller's receipt of the stop line after it."""
        seen = len(self.received("pump"))
        before = time.monotonic()
        stop()
        while True:
            after = [at for at, text in self.received("pump")[seen:] if text == STOP_LINE]
            if after:
                return (after[0] - before) * 1000
            time.sleep(0.005)

    def close(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def kill(self):
        self.process.kill()
        shutil.rmtree(self.dir, ignore_errors=True)
