#!/usr/bin/env python3
"""End-to-end intake benchmark: the emulator floods the station (service role) through a pseudo-terminal as
fast as the line takes readings, for a few seconds; then the emulator stops and the station works off what it
holds. Prints the readings absorbed per second, the station's CPU per reading and its peak resident memory,
and fails unless every reading sent is stored once (the sum of CNT per sensor and measure).

    intake_end_to_end.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT [--seconds S] [--sensors N] [--debug]

EMULATOR may also be bench's flood-writer, which only floods: what the station absorbs when the emulator's
own sampling is not the bound. --debug runs the station with DEBUG_APP=1 (a trace line per reading)."""
import argparse
import json
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from e2e import Station, check  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("station")
parser.add_argument("emulator")
parser.add_argument("demo_home")
parser.add_argument("--seconds", type=float, default=5.0)
parser.add_argument("--sensors", type=int, default=10)
parser.add_argument("--debug", action="store_true")
args = parser.parse_args()
LOGGED = ("0", "1", "2")
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


sensors = [str(101 + i) for i in range(args.sensors)]
with tempfile.TemporaryDirectory() as home:
    stats_path = os.path.join(home, "stats.json")
    emulator = ["--flood", "--interval", "50", "--seed", "7", "--stats", stats_path]
    station = Station(home, (args.station, args.emulator, args.demo_home), sensors,
                      emulator + sum([["--sensor", s] for s in sensors], []),
                      ("DEBUG_APP=1",) if args.debug else ())
    pid = station.process.pid
    cpu_before = cpu_seconds(pid)
    started = time.monotonic()
    time.sleep(args.seconds)
    check(station.emulator.poll() is None, "the emulator is still flooding")
    # The disconnect is delivered behind every reading before it: once seen, the backlog is through.
    station.lose_transceiver(lambda e: e.send_signal(signal.SIGTERM), seconds=120)
    elapsed = time.monotonic() - started
    cpu = cpu_seconds(pid) - cpu_before
    peak = peak_rss_kib(pid)
    check(station.emulator.returncode == 0, f"emulator exit code {station.emulator.returncode}")
    saved = station.stop(30)
    with open(stats_path) as f:
        sent_per_sensor = json.load(f)
    sent = {(s, m): n for s, measures in sent_per_sensor.items() for m, n in measures.items() if m in LOGGED}
    for key, count in sorted(sent.items()):
        check(saved.get(key) == count, f"sensor {key[0]} measure {key[1]}: sent {count}, stored {saved.get(key)}")
    check(set(saved) <= set(sent), f"only sent readings are stored: {sorted(set(saved) - set(sent))}")
    total = sum(sent.values())
    check(total > 0, "the emulator sent readings")
    print(f"readings sent and stored: {total} (sum of CNT matches per sensor and measure)")
    print(f"absorbed: {total / elapsed:,.0f} readings/s over {elapsed:.2f} s (flood {args.seconds:.1f} s + backlog)")
    print(f"station CPU: {cpu:.2f} s, {cpu / total * 1e9:,.0f} ns per reading")
    print(f"station peak RSS: {peak / 1024:.1f} MiB")
