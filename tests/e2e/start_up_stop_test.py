#!/usr/bin/env python3
"""A stop request during the start-up, end to end:

1. The desktop whose transceiver is not found waits in its start-up box (shown before the main loop runs);
   SIGTERM ends it within seconds with exit code 0, through the normal shutdown (the readings' save and the
   database's close are in the debug log).
2. The service with a FIFO under the dictionary's name: the start-up does not wait for a writer, says why
   the dictionary was refused, runs on in English and stops on SIGTERM.

    start_up_stop_test.py VANDRELIX DEMO_HOME"""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, make_home, read, spawn, stop, wait_for  # noqa: E402

station, demo_home = sys.argv[1:3]
STOP_SECONDS = 5


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_until_idle(process, what):
    """Until the process has used no processor time for a second: it waits for someone."""
    deadline = time.monotonic() + 30
    last, quiet_since = cpu_ticks(process.pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.2)
        check(process.poll() is None, f"{what} ended early with {process.returncode}")
        ticks = cpu_ticks(process.pid)
        if ticks != last:
            last, quiet_since = ticks, time.monotonic()
        elif time.monotonic() - quiet_since >= 1:
            return
    check(False, f"{what} never came to rest")


def logged(path, text):
    return os.path.exists(path) and text in read(path)


def timed_stop(process, what):
    started = time.monotonic()
    stop(process, signal.SIGTERM, what, STOP_SECONDS)
    print(f"{what} stopped in {time.monotonic() - started:.2f} s with exit code {process.returncode}")


with tempfile.TemporaryDirectory() as home:
    # 1. No transceiver on port 1: the desktop's start-up box waits for a user who is not there.
    env = make_home(home, station, demo_home, ["1001"], ["DEBUG_APP=1"])
    env["QT_QPA_PLATFORM"] = "offscreen"
    debug_log = os.path.join(home, "debug.txt")
    output_path = os.path.join(home, "desktop.txt")
    with open(output_path, "w") as output:
        desktop = spawn([station], env=env, stdout=output, stderr=output)
    wait_for(lambda: logged(debug_log, "DB opened!"), 30, "the database to open")
    wait_until_idle(desktop, "the desktop")
    timed_stop(desktop, "the desktop in its start-up box")
    check(desktop.returncode == 0, f"desktop exit code {desktop.returncode}: {read(output_path)}")
    log = read(debug_log)
    check("Save data to DB: exiting" in log and "DB closed!" in log, f"the normal shutdown ran: {log}")

with tempfile.TemporaryDirectory() as home:
    # 2. A FIFO as the dictionary, nobody writing to it.
    env = make_home(home, station, demo_home, ["1001"], ["DEBUG_APP=1"])
    dictionary = os.path.join(home, "vandrelix.dic")
    if os.path.exists(dictionary):
        os.remove(dictionary)
    os.mkfifo(dictionary)
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        service = spawn([station, "--service"], env=env, stdout=journal, stderr=journal)
    refusal = f"Cannot read {dictionary}: not a regular file"
    wait_for(lambda: refusal in read(journal_path) or service.poll() is not None, 20, "the dictionary's refusal")
    check("Error loading application dictionary file." in read(journal_path), read(journal_path))
    wait_for(lambda: logged(os.path.join(home, "debug.txt"), "DB opened!"), 20, "the start-up to go on")
    timed_stop(service, "the service with a FIFO dictionary")
    check(service.returncode == 0, f"service exit code {service.returncode}: {read(journal_path)}")
print("OK")
