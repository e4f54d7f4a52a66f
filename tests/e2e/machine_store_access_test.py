#!/usr/bin/env python3
"""A user outside the machine store's group, end to end (run as the unprivileged user nobody, so root only):
the machine store is root:dialout 0640 and holds the version of an older program.

1. The desktop: one clear error naming the file and the group to join; the start-up goes on (the database is
   opened) and does not take the unreadable version for an upgrade (the saved grid layouts stay).
2. The service with its window shown on request and closed: the same single warning in the journal, and the
   close does not try to write the settings it could not read.

    machine_store_access_test.py VANDRELIX"""
import grp
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import ask_control_socket, check, read, spawn, stop, wait_for  # noqa: E402

SKIP = 77
NOBODY = 65534
program = sys.argv[1]
if os.geteuid() != 0:
    print("not root: cannot run the station as a user outside the store's group")
    sys.exit(SKIP)

STORE = "[VANDRELIX]\nVANDRELIX_VERSION=0.0.0.1\nTRANSCEIVER_PORT=1\nSMS_USERID=station\n"
# A layout of another grid: the windows add theirs when they close, this one stays unless the file is discarded.
LAYOUTS = "<BROWSER><GRID_1><LAYOUT>kept</LAYOUT></GRID_1></BROWSER>\n"
KEPT = "<LAYOUT>kept</LAYOUT>"


def owned_by_nobody(path, mode):
    os.makedirs(path, mode=mode, exist_ok=True)
    os.chown(path, NOBODY, NOBODY)


def as_nobody(arguments, env, output):
    return spawn(arguments, env=env, stdout=output, stderr=output, user=NOBODY, group=NOBODY, extra_groups=[])


with tempfile.TemporaryDirectory() as home:
    os.chmod(home, 0o755)
    for folder in ["data", "cfg", "cfg/Halvern Vandrelix", "run", "logs"]:
        owned_by_nobody(os.path.join(home, folder), 0o700 if folder == "run" else 0o755)
    layouts = os.path.join(home, "cfg", "Halvern Vandrelix", "Browser.xml")
    with open(layouts, "w") as f:
        f.write(LAYOUTS)
    os.chown(layouts, NOBODY, NOBODY)
    conf = os.path.join(home, "VANDRELIX.conf")
    with open(conf, "w") as f:
        f.write(STORE)
    os.chown(conf, 0, grp.getgrnam("dialout").gr_gid)
    os.chmod(conf, 0o640)
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
               QT_QPA_PLATFORM="offscreen")
    error = f"Cannot read the machine-wide settings file {conf}."
    join = "Ask an administrator to add your user to the group dialout, then log in again."

    # 1. The desktop.
    desktop_log = os.path.join(home, "logs", "desktop.txt")
    with open(desktop_log, "w") as output:
        desktop = as_nobody([program], env, output)
    wait_for(lambda: error in read(desktop_log), 30, "the error about the machine store")
    check(join in read(desktop_log), f"the error names the group to join: {read(desktop_log)}")
    check(os.path.exists(os.path.join(home, "data", "vandrelix.sq3")), "the start-up went on to the database")
    check(desktop.poll() is None, "the desktop runs on")
    stop(desktop, signal.SIGTERM, "the desktop")
    text = read(desktop_log)
    check(desktop.returncode == 0, f"desktop exit code {desktop.returncode}: {text}")
    check(text.count("Cannot read the machine-wide settings file") == 1, f"one error: {text}")
    check("Cannot change settings file" not in text and "Cannot write" not in text, f"nothing else: {text}")
    check(KEPT in read(layouts), "the saved grid layouts are kept: " + read(layouts))
    check(read(conf) == STORE, "the machine store is untouched")

    # 2. The service, its window shown and closed.
    journal_path = os.path.join(home, "logs", "journal.txt")
    with open(journal_path, "w") as output:
        service = as_nobody([program, "--service"], env, output)
    control = os.path.join(home, "run", "halvern-vandrelix", "control")
    wait_for(lambda: os.path.exists(control), 30, "the service's control socket")
    with open(os.path.join(home, "logs", "launcher.txt"), "w") as output:
        launcher = as_nobody([program], env, output)
    launcher.wait(timeout=20)
    check(launcher.returncode == 0, f"launcher exit code {launcher.returncode}")
    wait_for(lambda: "Main window shown on request." in read(journal_path), 20, "the window on request")
    check(ask_control_socket(control, b"CONTROL 131\n") == "OK\n", "the close request is taken")
    wait_for(lambda: "Main window closed; the service runs on." in read(journal_path), 20, "the window to close")
    stop(service, signal.SIGTERM, "the service")
    text = read(journal_path)
    check(service.returncode == 0, f"service exit code {service.returncode}: {text}")
    check(text.count("Cannot read the machine-wide settings file") == 1 and join in text, f"one warning: {text}")
    check("Cannot change settings file" not in text and "Cannot write" not in text, f"no write at close: {text}")
    check("[FORM_MAIN]" in read(os.path.join(home, "cfg", "Halvern Vandrelix", "vandrelix.ini")),
          "the window's own layout was saved")
    check(KEPT in read(layouts) and read(conf) == STORE, "layouts kept, machine store untouched")
    print("machine store closed to the user: one error, start-up complete, nothing discarded or rewritten")
