#!/usr/bin/env python3
"""The station's main job end to end over a real serial line: the transceiver emulator on a pseudo-terminal,
the station in the service role, readings condensed into the database; not one reading lost.

    station_end_to_end_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT [--traffic SECONDS]"""
import argparse
import json
import os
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
parser.add_argument("--traffic", type=float, default=20.0)
args = parser.parse_args()
paths = (args.station, args.emulator, args.demo_home)


with tempfile.TemporaryDirectory() as home:
    # 101 and 102 enabled, 103 disabled, 104 not in the database at all.
    stats_path = os.path.join(home, "stats.json")
    station = Station(home, paths, ["101:Estufa", "102:Câmara", "103:Velho:disabled"],
                      ["--interval", "50", "--seed", "7", "--stats", stats_path] +
                      sum([["--sensor", s] for s in ("101", "102", "103", "104")], []))
    time.sleep(args.traffic)
    station.lose_transceiver(lambda emulator: emulator.send_signal(signal.SIGTERM))
    check(station.emulator.returncode == 0, f"emulator exit code {station.emulator.returncode}")
    saved = station.stop()

    with open(stats_path) as f:
        sent = json.load(f)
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
    check("Save: " in station.text(), "the journal shows the save")
    print(f"{total} readings of 2 sensors sent and saved, none lost")

# The emulator dying under the station: the link closes, the station carries on and stops cleanly.
with tempfile.TemporaryDirectory() as home:
    station = Station(home, paths, ["101"], ["--interval", "20", "--sensor", "101"])
    time.sleep(1)
    station.lose_transceiver(lambda emulator: emulator.kill())
    time.sleep(0.5)
    saved = station.stop()
    check(saved.get(("101", "0"), 0) > 0, "the readings received before the link went are saved at shutdown")
    print("killed transceiver: station carried on and saved its readings")
