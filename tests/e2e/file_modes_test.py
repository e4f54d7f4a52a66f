#!/usr/bin/env python3
"""The files the real service creates under umask 022 are nobody else's: the database with its -wal and -shm,
the per-user INI and grid layouts (written when its window, shown on request, closes), the debug log and a
hand-made machine store that had world access are at most 0640.

    file_modes_test.py VANDRELIX"""
import os
import signal
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import ask_control_socket, check, control_socket, read, runtime_dir, spawn, stop, wait_for  # noqa: E402

program = sys.argv[1]


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def check_modes(paths, limit):
    for path in paths:
        check(os.path.exists(path), f"{path} was created")
        check(mode(path) & ~limit == 0, f"{path} is {oct(mode(path))}, wider than {oct(limit)}")


with tempfile.TemporaryDirectory() as home:
    os.makedirs(os.path.join(home, "data"))
    conf = os.path.join(home, "VANDRELIX.conf")
    # Made by hand, readable by all, from an older version: the start rewrites it.
    with open(conf, "w") as f:
        f.write("[VANDRELIX]\nVANDRELIX_VERSION=0.0.0.1\nDEBUG_APP=1\n")
    os.chmod(conf, 0o644)
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"), XDG_RUNTIME_DIR=runtime_dir(home),
               QT_QPA_PLATFORM="offscreen")
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        service = spawn([program, "--service"], env=env, stdout=journal, stderr=journal, umask=0o022)
    control = control_socket(home)
    wait_for(lambda: os.path.exists(control), 30, "the service's control socket")
    database = os.path.join(home, "data", "vandrelix.sq3")
    wait_for(lambda: all(os.path.exists(database + end) for end in ["", "-wal", "-shm"]), 30, "the database")
    check_modes([database, database + "-wal", database + "-shm"], 0o640)

    check(ask_control_socket(control, b"CONTROL 130\n") == "OK\n", "the window request is taken")
    wait_for(lambda: "Main window shown on request." in read(journal_path), 20, "the window on request")
    check(ask_control_socket(control, b"CONTROL 131\n") == "OK\n", "the close request is taken")
    wait_for(lambda: "Main window closed; the service runs on." in read(journal_path), 20, "the window to close")
    stop(service, signal.SIGTERM, "the service")
    check(service.returncode == 0, f"service exit code {service.returncode}: {read(journal_path)}")

    settings = os.path.join(home, "cfg", "Halvern Vandrelix")
    check("VANDRELIX_VERSION=0.0.0.1" not in read(conf), "the start wrote the new version into the store")
    check_modes([conf], 0o640)
    check_modes([os.path.join(settings, "vandrelix.ini"), os.path.join(settings, "Browser.xml"),
                 os.path.join(home, "debug.txt"), database], 0o640)
    print("under umask 022: database, INI, layouts, debug log and machine store at most 0640")
