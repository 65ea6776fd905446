#!/usr/bin/env python3
"""Starts the same method on several DOSEL instances at once and prints their
progress side by side, until every one has finished (Ctrl+C resets them all).

Each instance is one pump computer running `dosel-run --listen ADDR:PORT`
(or the program with --listen). Give it as URL, or URL=TOKEN_FILE when it
listens on an address other than loopback and asks for its api-token; off
loopback it is HTTPS, trusted by a copy of its start directory's
sila-certificate.pem: URL=TOKEN_FILE=CERTIFICATE_FILE.

    python3 examples/run_on_many_pumps.py method.pmf --repeat 3 \\
        http://127.0.0.1:8801 https://10.0.0.12:8800=/secure/pump12.token=/secure/pump12.pem

Only Python's standard library is used.
"""
import argparse
import json
import os
import ssl
import sys
import time
import urllib.error
import urllib.request


class Pump:
    def __init__(self, spec):
        url, _, files = spec.partition("=")
        token_file, _, certificate = files.partition("=")
        self.url = url.rstrip("/") + "/api"
        self.token = open(token_file).read().strip() if token_file else None
        self.context = ssl.create_default_context(cafile=certificate) if certificate else None
        self.name = url.split("//", 1)[-1]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        if self.token:
            request.add_header("Authorization", "Bearer " + self.token)
        try:
            with urllib.request.urlopen(request, timeout=10, context=self.context) as response:
                return json.loads(response.read())
        except urllib.error.HTTPError as error:
            reason = json.loads(error.read() or b"{}").get("error", error.reason)
            raise RuntimeError("%s: %s (HTTP %d)" % (self.name, reason, error.code)) from None


def progress(status):
    method = status["method"]
    if method["mode"] == "None":
        return "no method"
    row = method["row"] or 0
    state = "done" if method["finished"] else status["lamp"].lower()
    return "row %d/%d rep %d %s" % (row, method["rows"], method["repetition"], state)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("method", help="the .pmf file to run")
    parser.add_argument("pumps", nargs="+", help="URL or URL=TOKEN_FILE of each instance")
    parser.add_argument("--repeat", type=int, default=1, help="repetitions (0: until Ctrl+C)")
    args = parser.parse_args()
    with open(args.method, encoding="latin-1", newline="") as f:
        text = f.read()
    pumps = [Pump(spec) for spec in args.pumps]
    name = os.path.basename(args.method)
    # Every instance gets the method before any of them starts.
    for pump in pumps:
        pump.call("POST", "/method", {"name": name, "text": text})
    for pump in pumps:
        pump.call("POST", "/method/run", {"repetitions": args.repeat})
    width = max(28, *(len(p.name) for p in pumps))
    print("  ".join(p.name.ljust(width) for p in pumps))
    try:
        while True:
            statuses = [pump.call("GET", "/status") for pump in pumps]
            print("  ".join(progress(s).ljust(width) for s in statuses), flush=True)
            if all(s["method"]["finished"] for s in statuses):
                return 0
            time.sleep(1)
    except KeyboardInterrupt:
        for pump in pumps:
            pump.call("POST", "/method/reset")
        return 130
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
