#!/usr/bin/python3
"""Runs one method on a DOSEL SiLA 2 server and prints its progress, with
Debian's python3-grpcio and python3-protobuf (and python3-zeroconf to find the
server by DNS-SD).

    sila_run_method.py METHOD.pmf --server HOST:PORT --certificate sila-certificate.pem
    sila_run_method.py METHOD.pmf --discover [--name SERVER_NAME]
    ... --user NAME   (log in first: the password is asked on the terminal,
                       or read as one line of standard input)

The certificate is the server's sila-certificate.pem (from its start
directory); with --discover it is taken from the announcement's ca0... lines,
which a lab should only trust on a network it controls.

The run record is named after the method's file (runs/TIME_NAME.csv), or
after --method-name. While the run waits at a row for Event, it says so;
Enter then gives the Event (MethodRunner.SignalEvent).
"""
import argparse
import getpass
import os
import sys
import threading

import grpc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sila_client  # noqa: E402

METHODS = "org.dosel/dispensing/MethodRunner/v1"


def discover(name, timeout=10.0):
    """The address and certificate of the first server announced as _sila._tcp (with `name`, if given)."""
    import zeroconf
    found = threading.Event()
    result = {}

    class Listener(zeroconf.ServiceListener):
        def add_service(self, zc, type_, service):
            info = zc.get_service_info(type_, service)
            if info is None or found.is_set():
                return
            text = {k.decode(): (v or b"").decode() for k, v in info.properties.items()}
            if name and text.get("server_name") != name:
                return
            lines = [text["ca%d" % i] for i in range(len(text)) if "ca%d" % i in text]
            result.update(address="%s:%d" % (info.parsed_addresses()[0], info.port),
                          certificate=("\n".join(lines) + "\n").encode() if lines else None,
                          name=text.get("server_name"), uuid=service.split(".")[0])
            found.set()

        def update_service(self, zc, type_, service):
            pass

        def remove_service(self, zc, type_, service):
            pass

    zc = zeroconf.Zeroconf()
    try:
        zeroconf.ServiceBrowser(zc, "_sila._tcp.local.", Listener())
        if not found.wait(timeout):
            raise SystemExit("no SiLA 2 server was announced within %g s" % timeout)
    finally:
        zc.close()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("method")
    parser.add_argument("--server", help="HOST:PORT")
    parser.add_argument("--certificate", help="the server's certificate (PEM)")
    parser.add_argument("--discover", action="store_true")
    parser.add_argument("--name", help="with --discover: the server_name to look for")
    parser.add_argument("--repetitions", type=int, default=1)
    parser.add_argument("--user", help="log in as this user (a server off loopback asks for it)")
    parser.add_argument("--method-name", help="the name that titles the run and its record (default: the file's name)")
    options = parser.parse_args()
    if options.discover:
        found = discover(options.name)
        address, certificate = found["address"], found["certificate"]
        print("found %s (%s) at %s" % (found["name"], found["uuid"], address))
    else:
        if not options.server or not options.certificate:
            parser.error("give --server and --certificate, or --discover")
        address = options.server
        with open(options.certificate, "rb") as f:
            certificate = f.read()
    with open(options.method, newline="") as f:
        method = f.read()
    password = None
    if options.user:
        password = getpass.getpass("Password for %s: " % options.user) if sys.stdin.isatty() else sys.stdin.readline().rstrip("\n")
    try:
        client = sila_client.Client(address, certificate, options.user, password)
    except sila_client.SilaError as error:
        raise SystemExit("the server refused the login: %s" % error)
    name = options.method_name or os.path.basename(options.method)
    waiting = client.subscribe(METHODS, "WaitingForEvent")
    try:
        uuid, _ = client.start(METHODS, "RunMethod", MethodText=method, Repetitions=options.repetitions,
                               MethodName=name)
        follow_the_run(client, uuid, waiting)
        status = client.framework["ExecutionInfo"].CommandStatus
        for info in client.info(METHODS, "RunMethod", uuid):
            print("%-20s %5.1f %%" % (status.Name(info.commandStatus), 100 * info.progressInfo.value), flush=True)
        record = client.result(METHODS, "RunMethod", uuid).RecordFileName.value
        print("done; the run record is runs/%s" % record, flush=True)
    except sila_client.SilaError as error:
        raise SystemExit("the server refused: %s" % error)
    finally:
        waiting.cancel()
        client.close()


def follow_the_run(client, uuid, waiting):
    """Prints each row as it begins and each wait for Event; Enter gives the Event."""
    waits = threading.Event()

    def rows():
        for message in client.intermediate(METHODS, "RunMethod", uuid):
            print("row %(Index)d: %(Text)s" % client.plain(message)["CurrentStep"], flush=True)

    def waits_for_event():
        try:
            for message in waiting:
                if message.WaitingForEvent.value:
                    # Set before it is said: an Enter typed at once must find it.
                    waits.set()
                    print("waiting for Event: press Enter to give it (SignalEvent)", flush=True)
                else:
                    waits.clear()
        except grpc.RpcError as error:
            if error.code() != grpc.StatusCode.CANCELLED:  # cancelled: the run is over
                print("WaitingForEvent is not followed: %s" % error.details(), flush=True)

    def events_from_input():
        for _ in sys.stdin:
            if not waits.is_set():
                print("no row waits for Event now", flush=True)
                continue
            try:
                client.call(METHODS, "SignalEvent")
            except sila_client.SilaError as error:
                print("Event refused: %s" % error, flush=True)

    for work in (rows, waits_for_event, events_from_input):
        threading.Thread(target=work, daemon=True).start()


if __name__ == "__main__":
    main()
