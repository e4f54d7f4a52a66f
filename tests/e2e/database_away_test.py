#!/usr/bin/env python3
"""A station whose database is away at a cold start, end to end: the station in the service role, the
transceiver emulator on a pseudo-terminal.

1. A first run keeps the sensor list beside the settings.
2. The database is made by a newer version (999) at the next start: the station says so and leaves the
   file as it is, the transceiver still gets the sensor list of the last run, and the readings it sends
   wait in memory.
3. The database returns (its version set back while the station runs): after SIGTERM every reading of
   both runs is stored exactly once.

    database_away_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT"""
import hashlib
import os
import signal
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (check, check_stored_exactly, make_home, read, spawn, start_emulator, stop,  # noqa: E402
                 stop_emulator, wait_for)

station_exe, emulator_exe, demo_home = sys.argv[1:4]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def set_version(database, version):
    db = sqlite3.connect(database)
    db.execute("update systable set version = ?", (version,))
    db.commit()
    db.close()


def run(env, home, journal_path, while_running):
    """The station with the emulator playing sensor 101; returns the readings it sent."""
    with open(journal_path, "w") as journal:
        station = spawn([station_exe, "--service"], env=env, stdout=journal, stderr=journal)
        stats = os.path.join(home, "stats.json")
        emulator = start_emulator(emulator_exe, home, ["--interval", "50", "--sensor", "101"], stats)
        wait_for(lambda: "Update Transceiver sensors list." in read(journal_path), 20,
                 f"the sensor list: {read(journal_path)}")
        while_running()
        sent = stop_emulator(emulator, stats)
        stop(station, signal.SIGTERM, "the station")
    check(station.returncode == 0, f"station exit code {station.returncode}: {read(journal_path)}")
    return sent


with tempfile.TemporaryDirectory() as home:
    env = make_home(home, station_exe, demo_home, ["101", "102"])
    env["VANDRELIX_DB_RETRY_SECONDS"] = "2"
    database = os.path.join(home, "data", "vandrelix.sq3")
    snapshot = os.path.join(home, "cfg", "Halvern Vandrelix", "sensors.json")

    first = run(env, home, os.path.join(home, "journal1.txt"), lambda: time.sleep(2))
    check(os.path.exists(snapshot), "the sensor list is kept beside the settings")
    check_stored_exactly(home, first)

    set_version(database, 999)
    before = digest(database)
    journal2 = os.path.join(home, "journal2.txt")

    def database_away_then_back():
        text = read(journal2)
        check("database made by a newer version (999)" in text, f"the journal names the newer version: {text}")
        check("the sensors of the last run are used: 2" in text, f"the kept sensors are used: {text}")
        time.sleep(3)
        check(digest(database) == before, "the newer version's database is left as it was")
        # A later program's file is not ours to change; here the test plays the user putting the right
        # database back.
        set_version(database, 10)
        time.sleep(6)

    second = run(env, home, journal2, database_away_then_back)
    check(second, "the transceiver sent readings with the database away")
    total = {key: first.get(key, 0) + second.get(key, 0) for key in set(first) | set(second)}
    stored = check_stored_exactly(home, total)
    print(f"database away: {sum(second.values())} readings taken while it was away; {stored} stored in all")
