#!/usr/bin/env python3
"""Alarms end to end with the emulator and a local SMS gateway, the station in the service role:
- a sensor above its limit sends one SMS; the station restarted while it stays there sends none; once it
  came back into range and left it again, one more;
- a sensor that stops sending while the others go on (ALARM_SILENT_MINUTES=1) gets one "sent nothing"
  entry and one SMS within two minutes, one "is sending again" entry when it resumes; a disabled sensor
  gets nothing.

    alarms_end_to_end_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT SCRIPTS_DIR"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, make_home, read, spawn, start_emulator, start_peer, stop, wait_for  # noqa: E402

station_bin, emulator_bin, demo_home, scripts = sys.argv[1:5]


def sms_texts(log):
    if not os.path.exists(log):
        return []
    return [dict(json.loads(line)["form"])["msg"] for line in open(log) if line.strip()]


with tempfile.TemporaryDirectory() as home:
    sms_log = os.path.join(home, "sms.jsonl")
    sms_port = start_peer([os.path.join(scripts, "sms_gateway_peer.py"), "--log", sms_log, "--reply", "OK 1 sent"])
    env = make_home(home, station_bin, demo_home, ["101:Câmara 1", "102:Arca", "103:Estufa:disabled"],
                    ["SMS_SENDSMS=1", "SMS_USERID=station", "SMS_CELLPHONES=+351912345678",
                     f"SMS_GATEWAY=http://127.0.0.1:{sms_port}", "ALARM_SILENT_MINUTES=1"])
    control = os.path.join(home, "control.txt")
    emulator = start_emulator(emulator_bin, home,
                              ["--interval", "500", "--seed", "5", "--control", control,
                               "--sensor", "101:temperature=40", "--sensor", "102:temperature=20",
                               "--sensor", "103:temperature=40"], os.path.join(home, "stats.json"))

    def run_station(name):
        path = os.path.join(home, name)
        journal = open(path, "w")
        process = spawn([station_bin, "--service"], env=env, stdout=journal, stderr=journal)
        wait_for(lambda: "Update Transceiver sensors list." in read(path), 15, "the sensor list update")
        return process, journal, path

    def stop_station(process, journal):
        stop(process, signal.SIGTERM, "the station")
        journal.close()
        check(process.returncode == 0, f"station exit code {process.returncode}")

    def limit_alerts():
        return [t for t in sms_texts(sms_log) if '"Câmara 1" (101) is above the maximum limit!' in t]

    first, journal, first_path = run_station("journal-1.txt")
    wait_for(lambda: len(limit_alerts()) == 1, 15, "the first limit SMS")
    wait_for(lambda: read(first_path).count("(101) is above") >= 5, 15, "five Limit Max entries")
    stop_station(first, journal)
    check(len(limit_alerts()) == 1, f"one SMS for the excursion: {limit_alerts()}")

    second, journal, path = run_station("journal-2.txt")
    started = time.monotonic()
    wait_for(lambda: read(path).count("Limit Max: Temperature - Sensor \"Câmara 1\" (101)") >= 10, 15,
             "ten Limit Max entries after the restart")
    check(len(limit_alerts()) == 1, f"the restart sends no SMS for the standing excursion: {limit_alerts()}")

    # Arca stops; Câmara 1 comes back into range, then leaves it again.
    with open(control, "w") as f:
        f.write("102:silent\n101:temperature=15\n")
    count = read(path).count("(101) is above")
    time.sleep(3)
    check(read(path).count("(101) is above") == count, "Câmara 1 is back in range")
    with open(control, "w") as f:
        f.write("102:silent\n101:temperature=40\n")
    wait_for(lambda: len(limit_alerts()) == 2, 15, "one more SMS for the new excursion")

    silent_line = 'Sensor silent: Sensor "Arca" (102) sent nothing for'
    wait_for(lambda: silent_line in read(path), 150, "the silent sensor entry")
    check(time.monotonic() - started < 130, "the silence was reported within two minutes")
    wait_for(lambda: any("(102) sent nothing for" in t for t in sms_texts(sms_log)), 15, "the silence SMS")
    with open(control, "w") as f:
        f.write("101:temperature=40\n")
    wait_for(lambda: 'Sensor silent: Sensor "Arca" (102) is sending again after' in read(path), 15,
             "the sensor back entry")
    stop_station(second, journal)
    stop(emulator, signal.SIGTERM, "the emulator")

    text = read(path)
    check(text.count(silent_line) == 1, "one silent entry")
    check(len([t for t in sms_texts(sms_log) if "sent nothing" in t]) == 1, "one silence SMS")
    check("(103)" not in text + read(first_path), "nothing for the disabled sensor")
    check("(101) sent nothing" not in text, "the sensor that kept sending is not silent")
    check(len(limit_alerts()) == 2, f"two limit SMS in all: {limit_alerts()}")
    print(f"limit SMS {len(limit_alerts())}, silence reported after {time.monotonic() - started:.0f} s")
