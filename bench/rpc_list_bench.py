#!/usr/bin/env python3
"""GetReportList at 16 concurrent clients: the station's report server against Python's threaded
xmlrpc.server answering the same list with the same digest check. Each client is a process of its own (so
the clients' interpreter lock does not cap the rate), making CALLS calls on one connection.

    rpc_list_bench.py VANDRELIX DEMO_HOME_SCRIPT [CALLS]

Prints the calls per second of both and their ratio."""
import hashlib
import multiprocessing
import os
import signal
import socketserver
import subprocess
import sys
import tempfile
import time
import xmlrpc.client
import xmlrpc.server

# The stored form of a password, as the tests make it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from e2e import free_port, make_home, rpc_settings  # noqa: E402

CLIENTS = 16
USER, PASSWORD, SALT = "bench", "bench pw", "KestralVondMiraquelTessHobanUy"




def client(arguments):
    port, calls, number = arguments
    server = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}/RPC2")
    for n in range(calls):
        nonce = f"{number}-{n}"
        digest = hashlib.md5((USER + PASSWORD + nonce + SALT).encode()).hexdigest()
        assert len(server.ReportServer.GetReportList(USER, nonce, digest)) == 5  # the catalogue
    return calls


def rate(port, calls):
    with multiprocessing.Pool(CLIENTS) as pool:
        pool.map(client, [(port, 2, n) for n in range(CLIENTS)])  # warm-up
        started = time.monotonic()
        done = sum(pool.map(client, [(port, calls, n) for n in range(CLIENTS)]))
        return done / (time.monotonic() - started)


class ThreadedServer(socketserver.ThreadingMixIn, xmlrpc.server.SimpleXMLRPCServer):
    daemon_threads = True


def python_server(port, reports):
    def get_report_list(user, nonce, digest):
        expected = hashlib.md5((USER + PASSWORD + nonce + SALT).encode()).hexdigest()
        if digest.upper() != expected.upper():
            raise xmlrpc.client.Fault(1, "Invalid user/password combination")
        return reports

    server = ThreadedServer(("127.0.0.1", port), logRequests=False, allow_none=False)
    server.register_function(get_report_list, "ReportServer.GetReportList")
    server.serve_forever()


def main():
    station, demo_home = sys.argv[1:3]
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    with tempfile.TemporaryDirectory() as home:
        port = free_port()
        env = make_home(home, station, demo_home, [], rpc_settings(port, USER, PASSWORD))
        process = subprocess.Popen([station, "--service"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while True:
                try:
                    reports = client((port, 1, 0)) and xmlrpc.client.ServerProxy(
                        f"http://127.0.0.1:{port}/RPC2").ReportServer.GetReportList(
                        USER, "x", hashlib.md5((USER + PASSWORD + "x" + SALT).encode()).hexdigest())
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.2)
            ours = rate(port, calls)
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)
    python_port = free_port()
    reference = multiprocessing.Process(target=python_server, args=(python_port, reports), daemon=True)
    reference.start()
    time.sleep(0.5)
    try:
        theirs = rate(python_port, calls)
    finally:
        reference.terminate()
    print(f"GetReportList, {CLIENTS} clients x {calls} calls")
    print(f"  station report server: {ours:8.0f} calls/s")
    print(f"  Python xmlrpc.server:  {theirs:8.0f} calls/s")
    print(f"  ratio: {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
