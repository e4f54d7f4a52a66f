#!/usr/bin/env python3
"""CLIENTS concurrent year-long Sensors Log reports of 30 sensors from the report server of a station in
the service role on the year database (bench/year_database DIR): the station's resident memory while they
run, each call's outcome and how long the calls took. A copy of the folder's database is used.

    rpc_year_reports.py VANDRELIX YEAR_HOME [CLIENTS] [MIME]"""
import collections
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from e2e import free_port, machine_env, rpc_settings  # noqa: E402

USER, PASSWORD, SALT = "bench", "bench pw", "KestralVondMiraquelTessHobanUy"
FIRST_SENSOR, SENSORS, FIRST_DAY = 1000, 30, "20230315T00:00:00"



def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def call(port, nonce, *arguments):
    digest = hashlib.md5((USER + PASSWORD + nonce + SALT).encode()).hexdigest()
    server = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}/RPC2")
    return server.ReportServer.GetReport(USER, nonce, digest, *arguments)


def main():
    station, year_home = sys.argv[1:3]
    clients = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    mime = sys.argv[4] if len(sys.argv) > 4 else "application/pdf"
    with tempfile.TemporaryDirectory() as home:
        shutil.copytree(os.path.join(year_home, "data"), os.path.join(home, "data"))
        port = free_port()
        env = machine_env(home, rpc_settings(port, USER, PASSWORD))
        process = subprocess.Popen([station, "--service"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while True:
                try:
                    call(port, "warm", 5, mime, {})
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.2)
            before = status_kb(process.pid, "VmRSS")
            year = {"dataini": xmlrpc.client.DateTime(FIRST_DAY),
                    "datafim": xmlrpc.client.DateTime("20240313T00:00:00"),
                    "sensors": ",".join(str(FIRST_SENSOR + s) for s in range(SENSORS)), "measures": "0,1,2"}
            outcomes = collections.Counter()
            lock = threading.Lock()

            def one(number):
                try:
                    answer = f"{len(call(port, f'y{number}', 1, mime, year).data)} bytes"
                except xmlrpc.client.Fault as fault:
                    answer = f"fault {fault.faultCode} {fault.faultString}"
                except Exception as e:  # noqa: BLE001 - a broken connection is an outcome too
                    answer = f"error {e}"
                with lock:
                    outcomes[answer] += 1

            started = time.monotonic()
            threads = [threading.Thread(target=one, args=(n,)) for n in range(clients)]
            for thread in threads:
                thread.start()
            peak = before
            while any(thread.is_alive() for thread in threads):
                peak = max(peak, status_kb(process.pid, "VmRSS"))
                time.sleep(0.05)
            seconds = time.monotonic() - started
            print(f"{clients} concurrent year reports ({SENSORS} sensors, 3 measures, {mime}) in {seconds:.1f} s")
            for answer, count in outcomes.most_common():
                print(f"  {count:3d} x {answer}")
            print(f"  station RSS: {before} kB before, {peak} kB at most while they ran, "
                  f"high-water mark {status_kb(process.pid, 'VmHWM')} kB")
            print(f"  station still running: {process.poll() is None}")
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)


if __name__ == "__main__":
    main()
