#!/usr/bin/env python3
"""The station's main job end to end over a real serial line: the transceiver emulator on a pseudo-terminal,
the station in the service role, readings condensed into the database; not one reading lost.

    station_end_to_end_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT [--traffic SECONDS]"""
import argparse
import atexit
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("station")
parser.add_argument("emulator")
parser.add_argument("demo_home")
parser.add_argument("--traffic", type=float, default=20.0)
args = parser.parse_args()
program_files = os.path.dirname(os.path.abspath(args.station))


children = []


@atexit.register
def kill_children():
    for child in children:
        if child.poll() is None:
            child.kill()


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    check(False, f"timed out waiting for {what}")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def run_station(home, env, journal_path):
    journal = open(journal_path, "w")
    station = subprocess.Popen([args.station, "--service"], env=env, stdout=journal, stderr=journal)
    children.append(station)
    return station, journal


def stop(process, sig, what, seconds=10):
    process.send_signal(sig)
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        check(False, f"{what} did not stop within {seconds} s")


with tempfile.TemporaryDirectory() as home:
    # 101 and 102 enabled, 103 disabled, 104 not in the database at all.
    subprocess.run([sys.executable, args.demo_home, home, "--program-files", program_files,
                    "--sensor", "101:Estufa", "--sensor", "102:Câmara",
                    "--sensor", "103:Velho:disabled"], check=True, stdout=subprocess.DEVNULL)
    conf = os.path.join(home, "VANDRELIX.conf")
    with open(conf, "w") as f:
        f.write("[VANDRELIX]\nTRANSCEIVER_PORT=1\n")
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    stats_path = os.path.join(home, "stats.json")
    link = os.path.join(home, "ports", "COM1")
    emulator = subprocess.Popen([args.emulator, "--link", link, "--interval", "50", "--seed", "7", "--stats",
                                 stats_path] + sum([["--sensor", s] for s in ("101", "102", "103", "104")], []),
                                stdout=subprocess.DEVNULL)
    children.append(emulator)
    wait_for(lambda: os.path.exists(link), 10, "the emulator's device link")

    journal_path = os.path.join(home, "journal.txt")
    station, journal = run_station(home, env, journal_path)
    wait_for(lambda: "Update Transceiver sensors list." in read(journal_path), 15, "the sensor list update")
    check("Transceiver connected!" in read(journal_path), "the journal shows the link")
    time.sleep(args.traffic)

    stop(emulator, signal.SIGTERM, "the emulator")
    check(emulator.returncode == 0, f"emulator exit code {emulator.returncode}")
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the station to see the link go")
    check(station.poll() is None, "the station keeps running without its transceiver")
    stop(station, signal.SIGTERM, "the station")
    journal.close()
    check(station.returncode == 0, f"station exit code {station.returncode}: {read(journal_path)}")

    with open(stats_path) as f:
        sent = json.load(f)
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    saved = {(str(s), str(t)): c for s, t, c in
             db.execute("select sensorid, tipo, sum(cnt) from sensor_log_values group by sensorid, tipo")}
    total = 0
    for sensor in ("101", "102"):
        for measure in ("0", "1", "2"):
            expected = sent.get(sensor, {}).get(measure, 0)
            check(expected > 0, f"the emulator sent readings of {sensor}/{measure}")
            check(saved.get((sensor, measure)) == expected,
                  f"sensor {sensor} measure {measure}: sent {expected}, saved {saved.get((sensor, measure))}")
            total += expected
    for sensor in ("103", "104"):
        check(not any(key[0] == sensor for key in saved), f"no rows for sensor {sensor}")
    check(not any(key[1] not in ("0", "1", "2") for key in saved), "only logged measures are saved")
    print(f"{total} readings of 2 sensors sent and saved, none lost")

# The emulator dying under the station: the link closes, the station carries on and stops cleanly.
with tempfile.TemporaryDirectory() as home:
    subprocess.run([sys.executable, args.demo_home, home, "--program-files", program_files, "--sensor", "101"],
                   check=True, stdout=subprocess.DEVNULL)
    conf = os.path.join(home, "VANDRELIX.conf")
    open(conf, "w").write("[VANDRELIX]\n")
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    link = os.path.join(home, "ports", "COM1")
    emulator = subprocess.Popen([args.emulator, "--link", link, "--interval", "20", "--sensor", "101"],
                                stdout=subprocess.DEVNULL)
    children.append(emulator)
    wait_for(lambda: os.path.exists(link), 10, "the emulator's device link")
    journal_path = os.path.join(home, "journal.txt")
    station, journal = run_station(home, env, journal_path)
    wait_for(lambda: "Update Transceiver sensors list." in read(journal_path), 15, "the sensor list update")
    time.sleep(1)
    emulator.kill()
    emulator.wait()
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the station to see the link go")
    time.sleep(0.5)
    check(station.poll() is None, "the station survives a killed transceiver")
    stop(station, signal.SIGTERM, "the station")
    journal.close()
    check(station.returncode == 0, f"station exit code {station.returncode}")
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    check(db.execute("select count(*) from sensor_log_values where sensorid = 101").fetchone()[0] > 0,
          "the readings received before the link went are saved at shutdown")
    print("killed transceiver: station carried on and saved its readings")
