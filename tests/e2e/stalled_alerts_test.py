#!/usr/bin/env python3
"""Alert servers that take the connection and never answer (an SMS gateway and a mail server), one sensor
out of range, the transceiver sending as fast as the station takes readings: packets keep being handled
while the alerts hang, the quarter-hour save happens on time (the station's wall clock is moved to just
before a quarter hour with libfaketime), and SIGTERM ends the station within 5 s with every reading
stored. Prints the intake rate with and without the stall.

    stalled_alerts_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT SCRIPTS_DIR"""
import datetime
import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (check, check_stored_exactly, make_home, read, spawn, start_emulator, start_peer,  # noqa: E402
                 stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home, scripts = sys.argv[1:5]
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
check(os.path.exists(FAKETIME_LIBRARY), "libfaketime is installed (scripts/install-deps.sh)")
# A busy line, well above what a real transceiver sends and well below what the station can take, so the
# rates compare the station's handling, not a backlog: ten sensors every 20 ms. 101 reads 40 C against a
# maximum of 30; the others are in range.
SENSORS = [str(i) for i in range(101, 111)]
PLAYED = ["--interval", "20", "--sensor", "101:temperature=40"] + sum([["--sensor", s] for s in SENSORS[1:]], [])


def run(alerts, seconds_before_emulator, seconds_of_traffic, check_during=None):
    """One run; returns (readings stored, seconds the emulator sent, journal text)."""
    with tempfile.TemporaryDirectory() as home:
        settings = []
        if alerts:
            silent = os.path.join(scripts, "silent_peer.py")
            settings = ["SMS_SENDSMS=1", "SMS_USERID=station", "SMS_CELLPHONES=911",
                        f"SMS_GATEWAY=http://127.0.0.1:{start_peer([silent])}",
                        "EMAIL_SENDEMAIL=1", "EMAIL_HOST=127.0.0.1", f"EMAIL_PORT={start_peer([silent])}",
                        "EMAIL_TO=ops@example.invalid"]
        env = make_home(home, station_exe, demo_home, SENSORS, settings)
        # 10 s before a quarter hour on the station's wall clock; its timers run on the real clock, so the
        # minute timer's first tick, 60 s after the start, is the quarter-hour save.
        start = datetime.datetime.now().replace(hour=10, minute=14, second=50, microsecond=0)
        env.update(LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + start.strftime("%Y-%m-%d %H:%M:%S"),
                   FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")
        journal_path = os.path.join(home, "journal.txt")
        journal = open(journal_path, "w")
        began = time.monotonic()
        station = spawn([station_exe, "--service"], env=env, stdout=journal, stderr=journal)
        time.sleep(seconds_before_emulator)
        stats = os.path.join(home, "stats.json")
        emulator = start_emulator(emulator_exe, home, PLAYED, stats)
        wait_for(lambda: "Update Transceiver sensors list." in read(journal_path), 20, "the sensor list update")
        flowing = time.monotonic()
        if check_during:
            check_during(journal_path, began)
        time.sleep(max(0.0, seconds_of_traffic - (time.monotonic() - flowing)))
        sent = stop_emulator(emulator, stats)
        duration = time.monotonic() - flowing
        wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the link to go")
        stopped = time.monotonic()
        stop(station, signal.SIGTERM, "the station", 30)
        took = time.monotonic() - stopped
        journal.close()
        text = read(journal_path)
        check(station.returncode == 0, f"station exit code {station.returncode}: {text[-2000:]}")
        check(took < 5, f"the station took {took:.1f} s to stop after SIGTERM")
        total = check_stored_exactly(home, sent)
        return total, duration, text, took


def during_the_stall(journal_path, began):
    # The first alert started when the link came up, about 40 s in: its SMS hangs for the gateway's 30 s
    # limit. The save 60 s in falls inside that.
    time.sleep(max(0.0, 63 - (time.monotonic() - began)))
    text = read(journal_path)
    check("is above the maximum limit!" in text, "the reading above the limit is logged")
    check(re.search(r"10:15:\d\d Save: \d+ readings stored", text), "the quarter-hour save happened on time")
    check("Impossible to send SMS" not in text, "the SMS was still hanging at the save")


# Without alerts: the rate the station takes readings at.
calm, calm_seconds, _, _ = run(False, 0, 20)
# The transceiver comes 35 s after the station, which looks for it every 10 s: its first alert starts
# about 40 s in, and SIGTERM comes while the SMS still hangs.
stalled, stalled_seconds, text, took = run(True, 35, 25, during_the_stall)
check("Impossible to send SMS: error encountered during POST." in text, "the SMS timed out and said so")
print(f"intake without alerts: {calm / calm_seconds:.0f} readings/s; while both alert servers hang: "
      f"{stalled / stalled_seconds:.0f} readings/s; stopped {took:.2f} s after SIGTERM with every reading stored")
