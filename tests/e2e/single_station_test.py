#!/usr/bin/env python3
"""One station per program folder, whatever role runs it: a service start on a folder whose station already
runs, as a service (headless) or as the desktop, says so, ends within seconds with exit code 4 (the status the
unit does not restart on) and opens neither the database nor the port; the running station runs on, not asked
to come to the front. The lock goes with the station: once it has stopped, the next service start runs. The
unit's runtime folder, which systemd removes as the ended start's unit stops, holds no part of the lock.

    single_station_test.py VANDRELIX DEMO_HOME"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, make_home, read, spawn, stop, wait_for  # noqa: E402

station, demo_home = sys.argv[1:3]
ALREADY_RUNS = "Halvern Vandrelix already runs for this program folder"
HANDED_OVER = "Another start of the station handed over to this one"
EXIT_ALREADY_RUNS = 4


def opened(debug_log):
    return read(debug_log).count("DB opened!") if os.path.exists(debug_log) else 0


def start(arguments, env, home, name):
    output_path = os.path.join(home, name + ".txt")
    with open(output_path, "w") as output:
        return spawn([station] + arguments, env=env, stdout=output, stderr=output), output_path


def second_service_ends(env, debug_log, what):
    started = time.monotonic()
    second = subprocess.run([station, "--service"], env=env, capture_output=True, text=True, timeout=30)
    seconds = time.monotonic() - started
    said = second.stdout + second.stderr
    print(f"{what}: the service start ended in {seconds:.2f} s with exit code {second.returncode}: {said.strip()}")
    check(second.returncode == EXIT_ALREADY_RUNS, f"{what}: exit code {second.returncode}: {said}")
    check(ALREADY_RUNS in said, f"{what}: the service start's output: {said!r}")
    check(seconds < 10, f"{what}: the service start took {seconds:.1f} s")
    check(opened(debug_log) == 1, f"{what}: the service start opened the database: {read(debug_log)}")


def headless(env):
    env = dict(env)
    for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


# 1. A second service beside a headless one (a second ./run.sh without a display).
with tempfile.TemporaryDirectory() as home:
    env = headless(make_home(home, station, demo_home, ["1001"], ["DEBUG_APP=1"]))
    debug_log = os.path.join(home, "debug.txt")
    first, first_output = start(["--service"], env, home, "first")
    wait_for(lambda: opened(debug_log) == 1, 30, "the first service's database to open")
    second_service_ends(env, debug_log, "beside a service")
    check(first.poll() is None, f"the first service ended: {read(first_output)}")
    check(HANDED_OVER not in read(debug_log), "the first service was asked to come to the front")
    stop(first, signal.SIGTERM, "the first service")
    check(first.returncode == 0, f"the first service's exit code {first.returncode}: {read(first_output)}")

    # Its lock went with it: the next service start runs the station.
    third, third_output = start(["--service"], env, home, "third")
    wait_for(lambda: opened(debug_log) == 2 or third.poll() is not None, 30, "the next service's database")
    check(third.poll() is None and ALREADY_RUNS not in read(third_output), read(third_output))
    stop(third, signal.SIGTERM, "the next service")

# 2. A service start beside the desktop station.
with tempfile.TemporaryDirectory() as home:
    # No transceiver on port 1: the desktop waits in its start-up box, its loop serving the guard.
    env = make_home(home, station, demo_home, ["1001"], ["DEBUG_APP=1"])
    desktop_env = dict(env, QT_QPA_PLATFORM="offscreen")
    debug_log = os.path.join(home, "debug.txt")
    desktop, desktop_output = start([], desktop_env, home, "desktop")
    wait_for(lambda: opened(debug_log) == 1, 30, "the desktop's database to open")
    # Started as the unit starts it, with a runtime folder of the unit's own.
    unit_runtime = os.path.join(home, "run", "halvern-vandrelix")
    service_env = dict(headless(env), RUNTIME_DIRECTORY=unit_runtime)
    os.makedirs(unit_runtime, mode=0o700, exist_ok=True)
    second_service_ends(service_env, debug_log, "beside the desktop")
    shutil.rmtree(unit_runtime)
    second_service_ends(service_env, debug_log, "after the unit's runtime folder went")
    check(desktop.poll() is None, f"the desktop ended: {read(desktop_output)}")
    check(HANDED_OVER not in read(debug_log), "the desktop was asked to come to the front by a service start")
    stop(desktop, signal.SIGTERM, "the desktop")
    check(desktop.returncode == 0, f"the desktop's exit code {desktop.returncode}: {read(desktop_output)}")
print("OK")
