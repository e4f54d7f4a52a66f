#!/usr/bin/env python3
"""An unattended station against everything that goes wrong on a long run, end to end: the station in the
service role, the transceiver emulator on a pseudo-terminal, a local SMS gateway.

1. The station starts before its transceiver: it says it is waiting, takes the transceiver when it comes
   and stores every reading it sent.
2. 300 sensors (the ones the emulator plays lie beyond the 256th row), a debug log that cannot be
   written, the emulator stopped and started again on the same link 15 s later, the database locked by
   another process for 20 s around a quarter-hour save (the station's wall clock is moved to just before
   a quarter hour with faketime): after SIGTERM every reading sent is stored exactly once, each
   quarter hour under its own time, and the out-of-range sensor's alert went out once.

    unattended_station_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT SMS_GATEWAY_PEER"""
import datetime
import json
import os
import signal
import sqlite3
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (check, check_stored_exactly, make_home, read, spawn, start_emulator, start_peer,  # noqa: E402
                 stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home, gateway_peer = sys.argv[1:5]
paths = (station_exe, demo_home)
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
check(os.path.exists(FAKETIME_LIBRARY), "libfaketime is installed (scripts/install-deps.sh)")


def add(total, sent):
    for key, count in sent.items():
        total[key] = total.get(key, 0) + count
    return total


# 1. The transceiver comes five seconds after the station.
with tempfile.TemporaryDirectory() as home:
    env = make_home(home, *paths, ["101"])
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        station = spawn([station_exe, "--service"], env=env, stdout=journal, stderr=journal)
        wait_for(lambda: "Waiting for the transceiver" in read(journal_path), 10, "the journal to say it waits")
        time.sleep(5)
        check(station.poll() is None, "the station keeps running without a transceiver")
        stats = os.path.join(home, "stats.json")
        emulator = start_emulator(emulator_exe, home, ["--interval", "50", "--sensor", "101"], stats)
        wait_for(lambda: "Update Transceiver sensors list." in read(journal_path), 20, "the late transceiver")
        time.sleep(2)
        sent = stop_emulator(emulator, stats)
        wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the link to go")
        stop(station, signal.SIGTERM, "the station")
    check(station.returncode == 0, f"station exit code {station.returncode}")
    total = check_stored_exactly(home, sent)
    print(f"late transceiver: {total} readings sent and stored")

# 2. The long unattended run.
with tempfile.TemporaryDirectory() as home:
    gateway_log = os.path.join(home, "gateway.jsonl")
    port = start_peer([gateway_peer, "--log", gateway_log, "--reply", "OK 1 sent"])

    sensors = [f"{i}:Sensor {i}" + (":disabled" if i % 10 == 5 else "") for i in range(1001, 1301)]
    env = make_home(home, *paths, sensors, ["DEBUG_APP=1", "SMS_SENDSMS=1", "SMS_USERID=station", "SMS_CELLPHONES=911",
                                    f"SMS_GATEWAY=http://127.0.0.1:{port}"])
    os.mkdir(os.path.join(home, "debug.txt"))  # a debug log that cannot be written
    # Far beyond the first 256 rows; 1285 and 1295 are disabled, 1300 reads 40 C against a maximum of 30.
    played = [str(i) for i in range(1280, 1300)] + ["1300:temperature=40"]
    emulator_arguments = ["--interval", "200"] + sum([["--sensor", s] for s in played], [])

    # The station's wall clock starts 10 s before a quarter hour; its timers run on the real clock, so the
    # minute timer's first tick, 60 s after the start, is the 10:15 save, and a shutdown after 70 s falls
    # into the next minute.
    start = datetime.datetime.now().replace(hour=10, minute=14, second=50, microsecond=0)
    # libfaketime preloaded into the station itself (the faketime wrapper would stand between the station
    # and its SIGTERM).
    env.update(LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + start.strftime("%Y-%m-%d %H:%M:%S"),
               FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")

    stats1, stats2 = os.path.join(home, "stats1.json"), os.path.join(home, "stats2.json")
    emulator = start_emulator(emulator_exe, home, emulator_arguments, stats1)
    journal_path = os.path.join(home, "journal.txt")
    journal = open(journal_path, "w")
    began = time.monotonic()
    station = spawn([station_exe, "--service"], env=env, stdout=journal, stderr=journal)
    wait_for(lambda: "Update Transceiver sensors list." in read(journal_path), 20, "the sensor list update")

    time.sleep(15)
    sent = add({}, stop_emulator(emulator, stats1))
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the station to see the link go")
    time.sleep(15)
    emulator = start_emulator(emulator_exe, home, emulator_arguments, stats2)
    wait_for(lambda: read(journal_path).count("Transceiver connected!") >= 2, 20, "the link to come back")

    # Another process holds the database for 20 s around the quarter-hour save, 60 s after the start.
    locked = threading.Event()

    def hold_lock():
        db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"), isolation_level=None, timeout=30)
        db.execute("BEGIN EXCLUSIVE")
        locked.set()
        time.sleep(20)
        db.execute("COMMIT")
        db.close()

    time.sleep(max(0.0, 48 - (time.monotonic() - began)))
    holder = threading.Thread(target=hold_lock)
    holder.start()
    check(locked.wait(30), "the database lock was taken")
    holder.join()
    text = read(journal_path)
    check("The readings could not be saved:" in text, "the save that met the lock is journalled")
    time.sleep(max(0.0, 73 - (time.monotonic() - began)))
    sent = add(sent, stop_emulator(emulator, stats2))
    wait_for(lambda: read(journal_path).count("Transceiver disconnected!") >= 2, 10, "the link to go again")
    stop(station, signal.SIGTERM, "the station", 30)
    journal.close()
    check(station.returncode == 0, f"station exit code {station.returncode}: {read(journal_path)[-2000:]}")
    text = read(journal_path)

    total = check_stored_exactly(home, sent)
    check(("1300", "0") in sent and not any(k[0] in ("1285", "1295") for k in sent), "what the emulator played")
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    times = [datetime.datetime(1899, 12, 30) + datetime.timedelta(days=d)
             for (d,) in db.execute("select distinct datahora from sensor_log_values order by 1")]
    db.close()
    check(times and times[0].strftime("%H:%M") == "10:15", f"the locked quarter hour keeps its time: {times}")
    check(len(times) == 2, f"one time for the quarter hour and one for the shutdown: {times}")
    check(text.count("The debug log cannot be written") == 1, "the broken debug log is reported once")
    with open(gateway_log) as f:
        requests = [json.loads(line) for line in f]
    sms = [r for r in requests if r["method"] == "POST"]
    check(len(sms) == 1, f"the alert went out once, not {len(sms)} times")
    message = dict(sms[0]["form"]).get("msg", "")
    check("(1300)" in message and "is above the maximum limit!" in message, f"the alert text: {message!r}")
    print(f"unattended run: {total} readings of {len(played) - 2} sensors stored once over a lost link, "
          f"a locked database and a broken debug log; one SMS")
