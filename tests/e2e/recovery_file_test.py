#!/usr/bin/env python3
"""Readings held at shutdown are never lost nor stored twice: the station in the service role on the transceiver
emulator, its data folder a full tmpfs or a read-only mount of a private mount namespace at shutdown; the
readings go to the state folder, the journal says so, and the next start stores exactly what was sent. Then a
station killed right after a recovered quarter hour's commit, before the file goes: restarted, it stores nothing
twice. Exits 77 where mounting is not possible.

    recovery_file_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT"""
import argparse
import errno
import glob
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (check, check_stored_exactly, make_home, read, saved_counts, spawn, start_emulator,  # noqa: E402
                 stop, stop_emulator, wait_for)

SKIP = 77
parser = argparse.ArgumentParser()
parser.add_argument("station")
parser.add_argument("emulator")
parser.add_argument("demo_home")
args = parser.parse_args()

# The data folder, "$1", becomes a 1 MB tmpfs holding "$2" (a copy of the database), or stays as it is.
TMPFS = 'mount -t tmpfs -o size=1m tmpfs "$1" && cp "$2" "$1"/ && shift 2 && exec "$@"'
AS_IS = 'shift 2 && exec "$@"'


def mounting_works():
    with tempfile.TemporaryDirectory() as d:
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", TMPFS, "-", d, "/dev/null",
                                "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"skipped: no private mount namespace with a tmpfs here: {probe.stderr.strip()}")
    return probe.returncode == 0


def fallback_files(home):
    return glob.glob(os.path.join(home, "state", "halvern-vandrelix", "pending-readings-*.txt"))


def run_and_stop(home, env, mount_script, before_stop):
    """The station in a mount namespace of its own where data/ is mounted by mount_script, fed by the emulator;
    once the readings are in, before_stop(station's pid, data folder) runs, then SIGTERM, then what before_stop
    returned (when anything). Returns the readings sent and the journal."""
    data = os.path.join(home, "data")
    database_copy = os.path.join(home, "vandrelix.sq3")
    shutil.copy(os.path.join(data, "vandrelix.sq3"), database_copy)
    stats = os.path.join(home, "stats.json")
    emulator = start_emulator(args.emulator, home, ["--interval", "40", "--seed", "5", "--sensor", "101",
                                                    "--sensor", "102"], stats)
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        station = spawn(["unshare", "-m", "--propagation", "private", "sh", "-c", mount_script, "-", data,
                         database_copy, args.station, "--service"], env=env, stdout=journal, stderr=journal)
        wait_for(lambda: "Update Transceiver sensors list." in read(journal_path) or station.poll() is not None, 20,
                 "the sensor list update")
        check(station.poll() is None, f"the station runs: {read(journal_path)[-2000:]}")
        time.sleep(4)
        sent = stop_emulator(emulator, stats)
        wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the station to see the link go")
        release = before_stop(station.pid, data)
        stop(station, signal.SIGTERM, "the station", 60)
        if release:
            release()
    text = read(journal_path)
    check(station.returncode == 0, f"station exit code {station.returncode}: {text[-2000:]}")
    return sent, text


def fill(pid, data):
    """Fills the station's data folder, seen through its mount namespace."""
    try:
        with open(f"/proc/{pid}/root{data}/filler", "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError as e:
        check(e.errno == errno.ENOSPC, f"the data folder fills up: {e}")


def read_only_and_locked(pid, data):
    """The station's data folder becomes read-only under it (a read-only view mounted over it in its namespace;
    what it has open stays writable) while the test holds the database's write lock, so the shutdown can store
    nothing and may create no file there. Returns what lets the lock go."""
    db = sqlite3.connect(os.path.join(data, "vandrelix.sq3"), isolation_level=None)
    db.execute("begin exclusive")
    subprocess.run(["nsenter", "-t", str(pid), "-m", "sh", "-c",
                    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"', "-", data], check=True)
    return db.close


def start_plain(home, env, extra_env=None):
    journal_path = os.path.join(home, "journal2.txt")
    journal = open(journal_path, "w")
    process = spawn([args.station, "--service"], env=dict(env, **(extra_env or {})), stdout=journal, stderr=journal)
    return process, journal_path, journal


def check_kept_in_state_folder(home, text, sent):
    files = fallback_files(home)
    check(len(files) == 1, f"one recovery file in the state folder: {files}")
    check(not os.path.exists(os.path.join(home, "data", "pending-readings.txt")), "nothing in the data folder")
    readings = sum(sent.values())
    check(f"were kept in {files[0]} and are stored at the next start. ({readings})" in text,
          f"the journal says where the {readings} readings are: {text[-3000:]}")
    return files[0]


def group_lines(path):
    return sum(1 for line in read(path).splitlines() if line and not line.startswith("#"))


def rows(home):
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    n = db.execute("select count(*) from sensor_log_values").fetchone()[0]
    db.close()
    return n


def store_at_next_start(home, env, recovery):
    """A plain start takes the file in; it goes once stored."""
    process, journal_path, journal = start_plain(home, env)
    wait_for(lambda: not os.path.exists(recovery) or process.poll() is not None, 20, "the recovery file to be taken")
    stop(process, signal.SIGTERM, "the station", 20)
    journal.close()
    check(process.returncode == 0, f"station exit code {process.returncode}: {read(journal_path)[-2000:]}")


if not mounting_works():
    sys.exit(SKIP)

# Full disk at shutdown: the database cannot take the readings, nor the data folder the recovery file.
with tempfile.TemporaryDirectory() as home:
    env = make_home(home, args.station, args.demo_home, ["101", "102"])
    sent, text = run_and_stop(home, env, TMPFS, fill)
    recovery = check_kept_in_state_folder(home, text, sent)
    check("No space left on device" in text, "the journal says why the data folder did not take them")
    groups = group_lines(recovery)

    # Killed right after the recovered quarter hour's commit: the file is still there.
    process, journal_path, journal = start_plain(home, env, {"VANDRELIX_CRASH_AT": "recovered-quarter-stored"})
    process.wait(timeout=30)
    journal.close()
    check(process.returncode == -signal.SIGKILL, f"killed at the crash point: {process.returncode}")
    check(os.path.exists(recovery), "the file outlives the crash")
    check(saved_counts(home) == sent, f"the quarter hour was committed: {saved_counts(home)}")

    store_at_next_start(home, env, recovery)
    total = check_stored_exactly(home, sent)
    check(rows(home) == groups, f"one row a group, none twice: {rows(home)} rows for {groups} groups")
    print(f"full disk: {total} readings kept in the state folder, stored once across a crash")

# Read-only data folder at shutdown.
with tempfile.TemporaryDirectory() as home:
    env = make_home(home, args.station, args.demo_home, ["101", "102"])
    sent, text = run_and_stop(home, env, AS_IS, read_only_and_locked)
    recovery = check_kept_in_state_folder(home, text, sent)
    check("Read-only file system" in text, "the journal says why the data folder did not take them")
    store_at_next_start(home, env, recovery)
    total = check_stored_exactly(home, sent)
    print(f"read-only data folder: {total} readings kept in the state folder and stored")
