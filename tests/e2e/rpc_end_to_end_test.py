#!/usr/bin/env python3
"""The report server of a station in the service role while the transceiver emulator streams readings and
a quarter-hour save runs (the station's wall clock is set 10 s before a quarter hour with libfaketime; the
minute timer's first tick, 60 s in, saves): 16 clients keep fetching the report list, report 1 and the live
report 4, and every answer is checked. The station then stops cleanly with every reading stored.

    rpc_end_to_end_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT PEER_PYTHON"""
import datetime
import os
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
from e2e import (check, check_stored_exactly, free_port, make_home, read, rpc_settings,  # noqa: E402
                 saved_counts, start_emulator, start_service, stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home, peer_python = sys.argv[1:5]
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
check(os.path.exists(FAKETIME_LIBRARY), "libfaketime is installed (scripts/install-deps.sh)")
USER, PASSWORD, SALT = "reports", "e2e secret", "OwnSaltOfThisSiteForTheTestsXY"




def load(port, rounds, *flags):
    result = subprocess.run([peer_python, os.path.join(here, "..", "peers", "rpc_client_checks.py"), "load", str(port), USER,
                             PASSWORD, SALT, "16", str(rounds), *flags], capture_output=True, text=True, timeout=300)
    check(result.returncode == 0, f"clients: {result.stdout}{result.stderr}")
    return result.stdout.strip()


with tempfile.TemporaryDirectory() as home:
    port = free_port()
    env = make_home(home, station_exe, demo_home, ["101:Estufa", "102:Norte"],
                    rpc_settings(port, USER, PASSWORD, SALT))
    start = datetime.datetime.now().replace(hour=10, minute=14, second=50, microsecond=0)
    env.update(LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + start.strftime("%Y-%m-%d %H:%M:%S"),
               FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")
    stats = os.path.join(home, "stats.json")
    emulator = start_emulator(emulator_exe, home, ["--interval", "50", "--sensor", "101:temperature=21.5",
                                                   "--sensor", "102"], stats)
    station, journal_path, journal = start_service(station_exe, home, env)
    # Report 1 needs saved rows: the clients run through the first save and on after it.
    runs, began = 0, time.monotonic()
    while not saved_counts(home):
        check(time.monotonic() - began < 120, "no quarter-hour save within the run")
        load(port, 1, "before-save")
        runs += 1
    print(load(port, 3))
    sent = stop_emulator(emulator, stats)
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the link to go")
    stop(station, signal.SIGTERM, "the station", 30)
    journal.close()
    check(station.returncode == 0, f"station exit code {station.returncode}: {read(journal_path)[-2000:]}")
    check(runs > 0, "clients ran before the save")
    total = check_stored_exactly(home, sent)
    print(f"{runs} rounds of 16 clients before the save; {total} readings stored")
