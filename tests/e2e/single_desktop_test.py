#!/usr/bin/env python3
"""One desktop station per program folder, end to end:

1. A second start of the desktop on the same program folder says the station already runs, exits 0 within
   seconds and opens neither the database nor the port; the first is asked to come to the front (its debug
   log says so) and runs on.
2. After the first is killed with SIGKILL (its lock file and socket left behind), a new start runs the
   station.

    single_desktop_test.py VANDRELIX DEMO_HOME"""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, make_home, read, spawn, stop, wait_for  # noqa: E402

station, demo_home = sys.argv[1:3]
ALREADY_RUNS = "Halvern Vandrelix already runs; its window was brought to the front."
HANDED_OVER = "Another start of the station handed over to this one"


def logged(path, text):
    return os.path.exists(path) and read(path).count(text)


def start_desktop(env, home, name):
    output_path = os.path.join(home, name + ".txt")
    with open(output_path, "w") as output:
        return spawn([station], env=env, stdout=output, stderr=output), output_path


with tempfile.TemporaryDirectory() as home:
    # No transceiver on port 1: the desktop waits in its start-up box, its loop serving hand-overs.
    env = make_home(home, station, demo_home, ["1001"], ["DEBUG_APP=1"])
    env["QT_QPA_PLATFORM"] = "offscreen"
    debug_log = os.path.join(home, "debug.txt")
    first, first_output = start_desktop(env, home, "first")
    wait_for(lambda: logged(debug_log, "DB opened!") == 1, 30, "the first station's database to open")

    # 1. The second start hands over and ends.
    started = time.monotonic()
    second = subprocess.run([station], env=env, capture_output=True, text=True, timeout=30)
    seconds = time.monotonic() - started
    print(f"the second start ended in {seconds:.2f} s with exit code {second.returncode}: {second.stdout.strip()}")
    check(second.returncode == 0, f"second start's exit code {second.returncode}: {second.stdout}{second.stderr}")
    check(ALREADY_RUNS in second.stdout, f"second start's output: {second.stdout!r} {second.stderr!r}")
    check(seconds < 10, f"the second start took {seconds:.1f} s")
    wait_for(lambda: logged(debug_log, HANDED_OVER) == 1, 10, "the first station to receive the hand-over")
    check(first.poll() is None, f"the first station ended: {read(first_output)}")
    check(logged(debug_log, "DB opened!") == 1, "the second start opened the database: " + read(debug_log))

    # 2. Killed without a chance to clean up: the lock stays behind and must not block the next start.
    first.send_signal(signal.SIGKILL)
    first.wait(timeout=10)
    locks = glob.glob(os.path.join(home, "run", "halvern-vandrelix-station", "station-*.lock"))
    check(len(locks) == 1, f"the killed station's lock file is left behind: {locks}")
    third, third_output = start_desktop(env, home, "third")
    wait_for(lambda: logged(debug_log, "DB opened!") == 2 or third.poll() is not None, 30,
             "the next start's database to open")
    check(third.poll() is None, f"the next start ended: {read(third_output)}")
    check(ALREADY_RUNS not in read(third_output), read(third_output))
    stop(third, signal.SIGTERM, "the next start", 10)
    check(third.returncode == 0, f"the next start's exit code {third.returncode}: {read(third_output)}")
print("OK")
