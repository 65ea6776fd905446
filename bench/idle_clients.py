#!/usr/bin/env python3
"""GET /api/status while many clients hold connections open: 400 that send
nothing, then 300 that send the first line of a request and no more, each
from an address of its own (127.0.x.y), so the cap of an address plays no
part. dosel-run serves against dosel-sim in a start directory of its own.

Usage: idle_clients.py DOSEL_RUN DOSEL_SIM
Prints RESULT lines: the status call's time in ms alone, beside the idle
clients and beside the slow ones."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SETUP = "com_pump=48\r\ncom_valve=49\r\ngearbox=0\r\npump=1\r\nenable_pump_ul=0\r\nbl_enable=0\r\n"


def main():
    dosel_run, dosel_sim = sys.argv[1], sys.argv[2]
    directory = tempfile.mkdtemp(prefix="dosel-idle-")
    with open(os.path.join(directory, "setup.txt"), "w", newline="") as f:
        f.write(SETUP)
    sim = subprocess.Popen([dosel_sim, "--dir", directory], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    while not os.path.islink(os.path.join(directory, "ports", "COM50")):
        time.sleep(0.05)
    run = subprocess.Popen([dosel_run, "--dir", directory, "--listen", "127.0.0.1:0"], stderr=subprocess.PIPE,
                           text=True, env=dict(os.environ, XDG_RUNTIME_DIR=directory))
    address = next(line for line in run.stderr if "listening on " in line).split("listening on ")[1].strip()
    host, port = address.rsplit(":", 1)

    def status_ms():
        started = time.monotonic()
        urllib.request.urlopen("http://%s/api/status" % address, timeout=120).read()
        return (time.monotonic() - started) * 1000

    try:
        print("RESULT status_alone_ms %.2f" % status_ms())
        for count, first, key in ((400, b"", "idle"), (300, b"GET /api/status HTTP/1.1\r\n", "slow")):
            held = []
            for index in range(count):
                connection = socket.socket()
                connection.bind(("127.0.%d.%d" % (2 + index // 250, 1 + index % 250), 0))
                connection.connect((host, int(port)))
                connection.sendall(first)
                held.append(connection)
            time.sleep(0.3)  # all of them taken by the server
            print("RESULT status_beside_%d_%s_ms %.2f" % (count, key, status_ms()))
            for connection in held:
                connection.close()
            time.sleep(0.5)
    finally:
        run.terminate()
        run.wait(60)
        sim.stdin.write(b"quit\n")
        sim.stdin.flush()
        sim.wait(10)
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
