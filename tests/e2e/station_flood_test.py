#!/usr/bin/env python3
"""The station under a transceiver that sends as fast as the line takes them: it keeps answering (SIGTERM
ends it within seconds while the flood goes on), stores every reading it took, and, once the flood stops,
every reading the transceiver sent.

    station_flood_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT [--flood SECONDS]"""
import argparse
import json
import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Station, check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("station")
parser.add_argument("emulator")
parser.add_argument("demo_home")
parser.add_argument("--flood", type=float, default=4.0)
args = parser.parse_args()
paths = (args.station, args.emulator, args.demo_home)
SENSORS = ("101", "102")
LOGGED = ("0", "1", "2")
STOP_BOUND = 5


def flooded_station(home, stats_path, machine_settings=()):
    emulator = ["--flood", "--interval", "50", "--seed", "11", "--stats", stats_path]
    return Station(home, paths, list(SENSORS), emulator + sum([["--sensor", s] for s in SENSORS], []),
                   machine_settings)


def sent_readings(stats_path):
    with open(stats_path) as f:
        sent = json.load(f)
    return {(s, m): sent.get(s, {}).get(m, 0) for s in SENSORS for m in LOGGED}


# SIGTERM while the flood goes on: the station stops in time and stores what it had taken. The debug log
# traces every packet to a file, which makes the packet path slower than the flood.
with tempfile.TemporaryDirectory() as home:
    stats_path = os.path.join(home, "stats.json")
    station = flooded_station(home, stats_path, ["DEBUG_APP=1"])
    time.sleep(args.flood)
    check(station.emulator.poll() is None, "the emulator is still flooding")
    saved = station.stop(STOP_BOUND)
    print(f"SIGTERM under flood: station exited after {station.stop_seconds:.2f} s")
    station.emulator.send_signal(signal.SIGTERM)
    check(station.emulator.wait(timeout=10) == 0, "emulator exit code")
    sent = sent_readings(stats_path)

    # The station's own account of what it took: every save journals its count of readings.
    taken = sum(int(n) for n in re.findall(r"Save: (\d+) readings stored", station.text()))
    stored = sum(saved.values())
    check(stored == taken, f"stored {stored} readings, the saves took {taken}")
    for key in sent:
        check(0 < saved.get(key, 0) <= sent[key], f"sensor/measure {key}: sent {sent[key]}, saved {saved.get(key)}")
    print(f"{stored} of the {sum(sent.values())} readings sent were taken and stored before the stop")

# The flood ends first: every reading sent reaches the database, none lost, and the stop stays prompt. The
# packet path keeps up here, so the backlog left when the flood stops is small.
with tempfile.TemporaryDirectory() as home:
    stats_path = os.path.join(home, "stats.json")
    station = flooded_station(home, stats_path)
    time.sleep(args.flood)
    # The disconnect is delivered after every packet before it, so seeing it means the backlog is through.
    station.lose_transceiver(lambda emulator: emulator.send_signal(signal.SIGTERM), seconds=60)
    check(station.emulator.returncode == 0, f"emulator exit code {station.emulator.returncode}")
    saved = station.stop(STOP_BOUND)
    sent = sent_readings(stats_path)
    for key, expected in sent.items():
        check(saved.get(key) == expected, f"sensor/measure {key}: sent {expected}, saved {saved.get(key)}")
    check(not any(key not in sent for key in saved), f"only sent readings are saved: {sorted(saved)}")
    print(f"{sum(sent.values())} flooded readings sent and saved, none lost; "
          f"stop took {station.stop_seconds:.2f} s")
