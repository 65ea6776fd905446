"""Idle processes sleep: dosel-run serving SiLA 2 and HTTP without a method,
or with a run that waits for Event, and dosel-sim with its resident program
loaded, wake at most a handful of times in 5 s (every thread's voluntary
switches in /proc/PID/task/*/status: one each time it goes back to sleep), and the server's threads and memory
come back to their idle count after clients leave.

A wait capped at a few milliseconds, or a device thread that ticks, shows as
hundreds of switches; this is a count, not a time."""
import glob
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sila"))
import network_test  # noqa: E402
from network_test import METHOD, Bench, call, wait_for  # noqa: E402
import sila_test  # noqa: E402
from sila_test import PUMP  # noqa: E402

# Besides gRPC's timer threads, which look once a second each and, once
# clients have come, a few times a second more for good (as they did before
# the server had a queue of its own), nothing wakes. A 5 ms poll made 1000
# switches in 5 s, gRPC's callback threads 100, a ticking device 5000.
MOST = {"dosel-run": 3, "dosel-sim": 3}
GRPC_TIMERS = {"grpc_global_tim", "timer_manager"}
WINDOW_S = 5
# Start-up settles (the initialisation's last passes, the cycle's rest): a
# quiet window is waited for, a window at a time.
WINDOWS = 6


def switches(pid):
    """Voluntary switches so far, per thread id, but for gRPC's timer threads.
    A thread that wakes once and is preempted while it runs, as on a busy
    machine, adds involuntary switches too: those count the load, not wakes."""
    counts = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(os.path.join(task, "comm")) as f:
                if f.read().strip() in GRPC_TIMERS:
                    continue
            with open(os.path.join(task, "status")) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue  # the thread ended meanwhile
        counts[task] = int(fields["voluntary_ctxt_switches"])
    return counts


def threads(pid, named=None):
    """How many threads, or how many with that name."""
    count = 0
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(os.path.join(task, "comm")) as f:
                count += named is None or f.read().strip() == named
        except OSError:
            pass
    return count


# What 20 TLS clients' connections leave in the allocator's free lists, unless
# it goes back to the system, is some 3.5 MiB; what remains once it has is
# well under 1.5 MiB (gRPC's caches and its extra timer thread).
MEMORY_KEPT_KIB = 1536


def anonymous_kib(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Anonymous:"))


def allocates_with_the_c_library(pid):
    """False under a sanitizer, whose allocator keeps what is freed (its
    quarantine) and gives nothing back at malloc_trim."""
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    return "libasan" not in maps and "libtsan" not in maps


class QuietWindow:
    """Counts the switches of a process over windows of WINDOW_S seconds."""

    def __init__(self, pid):
        self.pid = pid
        self.before = switches(pid)

    def take(self):
        """Whether the window just ended was quiet, and its count."""
        after = switches(self.pid)
        woke = sum(after[t] - self.before.get(t, after[t]) for t in after)
        self.before = after
        return woke


def quiet_count(pids, most):
    """The last count of each process once all were quiet in the same window."""
    windows = {name: QuietWindow(pid) for name, pid in pids.items()}
    counts = {}
    for _ in range(WINDOWS):
        # The window is what is counted; nothing is waited for by it.
        time.sleep(WINDOW_S)
        counts = {name: window.take() for name, window in windows.items()}
        if all(counts[name] <= most[name] for name in counts):
            break
    return counts


class IdleWakeUps(unittest.TestCase):

    def setUp(self):
        self.bench = Bench(args=["--sila", "127.0.0.1:0"])
        line = self.bench._read_until(self.bench.run.stderr, "SiLA 2 server on ", 30)
        self.sila_address = line.split("SiLA 2 server on ", 1)[1].strip()
        wait_for(lambda: call(self.bench, "GET", "/status")[1]["initialising"] is False)

    def tearDown(self):
        self.bench.close()

    def subscribers_come_and_go(self, count):
        server = sila_test.Server.__new__(sila_test.Server)
        server.address = self.sila_address
        with open(os.path.join(self.bench.dir, "sila-certificate.pem"), "rb") as f:
            server.certificate = f.read()
        clients = [server.client() for _ in range(count)]
        for stream in [iter(c.subscribe(PUMP, "PumpState")) for c in clients]:
            next(stream)
        for c in clients:
            c.close()

    def test_serving_and_the_simulator_sleep_and_the_server_threads_come_back_after_clients(self):
        pids = {"dosel-run": self.bench.run.pid, "dosel-sim": self.bench.sim.pid}
        counts = quiet_count(pids, MOST)
        for name, count in counts.items():
            self.assertLessEqual(count, MOST[name], "%s woke %d times in %d s" % (name, count, WINDOW_S))

        # gRPC starts a timer thread of its own at the first client and keeps
        # it: the idle count is that of a server that has served.
        self.subscribers_come_and_go(1)
        self.assertTrue(wait_for(lambda: quiet_count(pids, MOST)["dosel-run"] <= MOST["dosel-run"], 60))
        run = pids["dosel-run"]
        idle_own, idle_all = threads(run, "dosel-run"), threads(run)
        idle_memory = anonymous_kib(run)
        self.subscribers_come_and_go(20)
        # The program's own threads come back to their count; gRPC may keep
        # one more timer thread that the load made it start.
        self.assertTrue(wait_for(lambda: threads(run, "dosel-run") <= idle_own and threads(run) <= idle_all + 1, 30),
                        "threads: %d (%d of the program) after the clients left, %d (%d) before"
                        % (threads(run), threads(run, "dosel-run"), idle_all, idle_own))
        if allocates_with_the_c_library(run):
            self.assertTrue(wait_for(lambda: anonymous_kib(run) <= idle_memory + MEMORY_KEPT_KIB, 30),
                            "anonymous memory: %d KiB after the clients left, %d KiB before"
                            % (anonymous_kib(run), idle_memory))
        else:
            print("the memory given back is not measured: a sanitizer's allocator keeps what is freed",
                  file=sys.stderr)
        counts = quiet_count(pids, MOST)
        self.assertLessEqual(counts["dosel-run"], MOST["dosel-run"], "after the clients left")

    def test_a_run_waiting_for_event_sleeps_until_the_event_comes(self):
        b = self.bench
        self.assertEqual(call(b, "POST", "/method", {"name": "run.pmf", "text": METHOD})[0], 200)
        self.assertEqual(call(b, "POST", "/method/run", {"repetitions": 1})[0], 200)
        # Row 3 waits for Event.
        self.assertTrue(wait_for(lambda: call(b, "GET", "/status")[1]["method"]["waiting_for_event"] == 3, 30))
        pids = {"dosel-run": b.run.pid, "dosel-sim": b.sim.pid}
        counts = quiet_count(pids, MOST)
        for name, count in counts.items():
            self.assertLessEqual(count, MOST[name], "%s woke %d times in %d s waiting for Event" % (name, count, WINDOW_S))
        # The Event ends the rest: the run goes on to its end.
        self.assertEqual(call(b, "POST", "/method/event")[0], 200)
        self.assertTrue(wait_for(lambda: call(b, "GET", "/status")[1]["method"]["finished"] is True, 30))
        self.assertIn("MR=24320", b.received("pump"))


if __name__ == "__main__":
    network_test.DOSEL_RUN, network_test.DOSEL_SIM = sys.argv[1], sys.argv[2]
    sila_test.DOSEL_RUN, sila_test.DOSEL_SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
