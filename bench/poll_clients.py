#!/usr/bin/env python3
"""Clients of the network interface polling its status, each from an address
of its own (127.0.0.N), with Python's standard library.

Usage: poll_clients.py HOST PORT CLIENTS RATE_HZ SECONDS
Prints RESULT lines: requests, failures, latency median and p99 in ms."""
import http.client
import statistics
import sys
import threading
import time


def client(index, host, port, rate, until, results):
    source = ("127.0.%d.%d" % (1 + index // 250, 1 + index % 250), 0)
    period = 1.0 / rate
    next_at = time.monotonic() + (index % 10) * period / 10
    ok, failed, latencies = 0, 0, []
    while next_at < until:
        delay = next_at - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        started = time.monotonic()
        try:
            connection = http.client.HTTPConnection(host, port, timeout=5, source_address=source)
            connection.request("GET", "/api/status")
            response = connection.getresponse()
            response.read()
            connection.close()
            if response.status == 200:
                ok += 1
                latencies.append((time.monotonic() - started) * 1000)
            else:
                failed += 1
        except OSError:
            failed += 1
        next_at += period
    results[index] = (ok, failed, latencies)


def main():
    host, port, clients, rate, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    until = time.monotonic() + seconds
    results = [None] * clients
    threads = [threading.Thread(target=client, args=(i, host, port, rate, until, results)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ok = sum(r[0] for r in results)
    failed = sum(r[1] for r in results)
    latencies = sorted(l for r in results for l in r[2])
    print("RESULT poll_requests %d" % ok)
    print("RESULT poll_failed %d" % failed)
    print("RESULT poll_rate_per_s %.1f" % (ok / seconds))
    if latencies:
        print("RESULT poll_latency_median_ms %.2f" % statistics.median(latencies))
        print("RESULT poll_latency_p99_ms %.2f" % latencies[int(len(latencies) * 0.99) - 1])


if __name__ == "__main__":
    main()
