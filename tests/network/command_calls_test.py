#!/usr/bin/env python3
"""The command layer from outside, against dosel-run and dosel-sim: Stop with
no window open, Run on a finished method, a run as a resource with its id on
its events, and the last events of a run before the server closes.

Usage: command_calls_test.py DOSEL_RUN DOSEL_SIM [unittest arguments]
"""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import network_test as net  # noqa: E402
from network_test import Bench, BenchCase, Stream, call, curl, refusal, wait_for, HEADER  # noqa: E402

VALVES = HEADER + "Multi Valve|3|CW|0|false\r\nMulti Valve|5|CW|0|false\r\n"


def received_stop_after(bench, count):
    """True once the pump received more stop lines than `count`."""
    return bench.received("pump").count("SL=0") > count


class Commands(BenchCase):

    def test_stop_reaches_the_pump_with_no_window_open(self):
        b = self.bench
        # Loading closes the Test window, closing leaves no window at all.
        self.assertEqual(call(b, "POST", "/method", {"name": "v.pmf", "text": VALVES})[0], 200)
        self.assertEqual(call(b, "POST", "/method/close")[0], 200)
        windows = call(b, "GET", "/status")[1]["windows"]
        self.assertFalse(windows["test"] or windows["method"])
        stops = b.received("pump").count("SL=0")
        status, body = curl(b, "POST", "/pump/stop")
        self.assertEqual(status, 200, body)
        self.assertTrue(wait_for(lambda: received_stop_after(b, stops)))

    def test_run_on_a_finished_method_says_so_and_a_run_is_a_resource(self):
        b = self.bench
        self.assertEqual(call(b, "POST", "/method", {"name": "v.pmf", "text": VALVES})[0], 200)
        stream = Stream(b)
        self.assertEqual(stream.next()[0], "status")
        status, started = call(b, "POST", "/runs", {"repetitions": 1})
        self.assertEqual(status, 201, started)
        run = started["id"]
        self.assertEqual(started["location"], "/api/runs/%d" % run)
        events = []
        while not events or events[-1].get("event") != "end":
            kind, data = stream.next()
            if kind == "run":
                events.append(data)
        stream.close()
        self.assertEqual({e["run_id"] for e in events}, {run})
        self.assertEqual(call(b, "GET", "/runs/%d" % run),
                         (200, {"id": run, "state": "finished", "terminal": True, "rows_started": 2,
                                "waiting_for_event": None}))
        # Nothing happens on a second Run until Reset: the call says so.
        self.assertEqual(call(b, "POST", "/method/run"), refusal("The method has finished: press Reset.", "method_finished"))
        self.assertEqual(call(b, "POST", "/runs"), refusal("The method has finished: press Reset.", "method_finished"))
        self.assertEqual(call(b, "GET", "/runs/%d" % (run + 1))[0], 404)
        self.assertEqual(call(b, "POST", "/method/reset")[0], 200)
        status, again = call(b, "POST", "/runs")
        self.assertEqual((status, again["id"]), (201, run + 1))

    def test_the_status_tells_the_time_left_of_a_run(self):
        b = self.bench
        waits = HEADER + "Multi Valve|3|CW|2|false\r\nMulti Valve|5|CW|2|false\r\n"
        self.assertEqual(call(b, "POST", "/method", {"name": "w.pmf", "text": waits})[0], 200)
        idle = call(b, "GET", "/status")[1]["method"]
        self.assertIsNone(idle["remaining_s"])
        self.assertEqual(call(b, "POST", "/runs", {"repetitions": 2})[0], 201)
        self.assertTrue(wait_for(lambda: call(b, "GET", "/status")[1]["method"]["row"] is not None))
        first = call(b, "GET", "/status")[1]["method"]
        # Two rows of about 2 s, twice: more than one repetition is left, and not much more than two.
        self.assertGreater(first["remaining_s"], first["repetition_remaining_s"])
        self.assertLess(first["remaining_s"], 12)
        self.assertTrue(wait_for(lambda: call(b, "GET", "/status")[1]["method"]["repetition"] == 2))
        later = call(b, "GET", "/status")[1]["method"]
        self.assertLess(later["remaining_s"], first["remaining_s"])
        self.assertAlmostEqual(later["remaining_s"], later["repetition_remaining_s"], places=6)


class Closing(unittest.TestCase):
    def test_the_last_events_of_a_run_reach_the_stream_in_order_before_it_ends(self):
        # A run that never ends by itself, stopped by SIGTERM: each try, the
        # stream ends with the run's reset and then "closing".
        for _ in range(3):
            bench = Bench(method=VALVES)
            try:
                wait_for(lambda: call(bench, "GET", "/status")[1]["method"]["mode"] == "Active")
                stream = Stream(bench)
                self.assertEqual(stream.next()[0], "status")
                seen = []
                while not any(e[1].get("event") == "row started" for e in seen if e[0] == "run"):
                    seen.append(stream.next())
                bench.run.send_signal(signal.SIGTERM)
                while True:
                    kind, data = stream.next()
                    if kind is None:
                        break
                    seen.append((kind, data))
                tail = [(k, d.get("event")) for k, d in seen if k in ("run", "closing")][-2:]
                self.assertEqual(tail, [("run", "reset"), ("closing", None)], seen[-6:])
            finally:
                bench.close()


if __name__ == "__main__":
    net.DOSEL_RUN, net.DOSEL_SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
