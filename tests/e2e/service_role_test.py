#!/usr/bin/env python3
"""The service role end to end: an empty program folder, the debug switch on, a show-window request without a
display logged and answered so that the launcher says so and exits 3, SIGTERM ends it cleanly."""
import os
import re
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import control_socket, read, runtime_dir, spawn, stop, wait_for  # noqa: E402

program = sys.argv[1]


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout.strip()
check(len(version.split(".")) == 4, f"--version prints four numbers, got {version!r}")
usage = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
check("--service" in usage and "--version" in usage, "--help lists the options")
bad = subprocess.run([program, "--bogus"], capture_output=True, text=True)
check(bad.returncode == 2 and "unknown option" in bad.stderr, "an unknown option is refused")

with tempfile.TemporaryDirectory() as home:
    os.mkdir(os.path.join(home, "data"))
    conf = os.path.join(home, "VANDRELIX.conf")
    with open(conf, "w") as f:
        f.write("[VANDRELIX]\nDEBUG_APP=1\n")
    os.chmod(conf, 0o644)
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"), XDG_RUNTIME_DIR=runtime)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        proc = subprocess.Popen([program, "--service"], env=env, stdout=subprocess.PIPE, stderr=journal, text=True)
    # The version is written during start-up; wait for it rather than for a fixed time.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(conf) as f:
            if "VANDRELIX_VERSION" in f.read():
                break
        check(proc.poll() is None, "the service keeps running")
        time.sleep(0.05)
    # Without a display the launcher still reaches the service, which logs the request and answers that it
    # cannot show a window: the launcher says so and exits 3.
    control = os.path.join(runtime, "halvern-vandrelix", "control")
    while time.monotonic() < deadline and not os.path.exists(control):
        time.sleep(0.05)
    launcher = subprocess.run([program], env=env, capture_output=True, text=True, timeout=20)
    check(launcher.returncode == 3 and "cannot show its window" in launcher.stderr,
          f"the launcher exits 3 and says why, got {launcher.returncode}: {launcher.stderr}")
    no_display = "Warning: No display to show the main window on; the request is ignored."
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and no_display not in open(journal_path).read():
        time.sleep(0.05)
    check(no_display in open(journal_path).read(), "the request without a display is logged")
    time.sleep(0.2)
    check(proc.poll() is None, "the service is still running before SIGTERM")
    started = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        out, _ = proc.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        check(False, "the service did not exit within 5 s of SIGTERM")
    err = open(journal_path).read()
    check(proc.returncode == 0, f"exit code 0 after SIGTERM, got {proc.returncode}; stderr: {err}")
    print(f"exited {time.monotonic() - started:.2f} s after SIGTERM")

    with open(conf) as f:
        content = f.read()
    check(f"VANDRELIX_VERSION={version}\n" in content, f"version written to the machine store: {content!r}")
    check("DEBUG_APP=1" in content, "the hand-written switch is kept")
    mode = stat.S_IMODE(os.stat(conf).st_mode)
    check(not mode & (stat.S_IROTH | stat.S_IWOTH), f"machine store not world-readable, mode {oct(mode)}")
    check(os.path.isdir(os.path.join(home, "cfg", "Halvern Vandrelix")), "per-user settings folder created")

    db_path = os.path.join(home, "data", "vandrelix.sq3")
    check(os.path.exists(db_path), "the database is created in the data folder")
    db = sqlite3.connect(db_path)
    check(db.execute("select max(version) from systable").fetchone()[0] == 10, "schema version 10")
    tables = {r[0] for r in db.execute("select name from sqlite_master where type = 'table'")}
    check({"sensor", "sensor_area", "sensor_freq", "sensor_log_values", "systable"} <= tables, f"tables: {tables}")
    db.close()

    with open(os.path.join(home, "debug.txt"), "rb") as f:
        log = f.read().decode("utf-8")
    entries = log.split("\r\n")
    check(entries[-1] == "", "every entry ends with CR LF")
    entry = re.compile(r"^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})? - .*  $")
    for e in entries[:-1]:
        check(entry.match(e), f"debug entry layout: {e!r}")
    texts = [e.split(" - ", 1)[1].rstrip() for e in entries[:-1]]
    check(texts[0] == "DB opened!" and texts[-1] == "DB closed!", f"debug entries: {texts}")
    check("Save data to DB: exiting -> DB:T   TO:T" in texts, f"shutdown save traced: {texts}")
    print("service role: OK")

# The machine store cannot take the new version (a file where its folder should be): the service says so in
# the journal and runs on the settings it read, with its database, until it is stopped.
with tempfile.TemporaryDirectory() as home:
    os.mkdir(os.path.join(home, "data"))
    with open(os.path.join(home, "blocker"), "w") as f:
        f.write("a file where the settings folder should be")
    env = dict(os.environ, VANDRELIX_HOME=home,
               VANDRELIX_MACHINE_CONFIG=os.path.join(home, "blocker", "VANDRELIX.conf"),
               XDG_CONFIG_HOME=os.path.join(home, "cfg"), XDG_RUNTIME_DIR=runtime_dir(home))
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        service = spawn([program, "--service"], env=env, stdout=journal, stderr=journal)
    warning = "Warning: The settings could not be updated for this version: Cannot create the folder of settings file"
    wait_for(lambda: warning in read(journal_path), 20, "the warning about the settings")
    wait_for(lambda: os.path.exists(control_socket(home)), 20, "the service's control socket")
    check(os.path.exists(os.path.join(home, "data", "vandrelix.sq3")), "the database was opened")
    stop(service, signal.SIGTERM, "the service")
    text = read(journal_path)
    check(service.returncode == 0, f"exit code {service.returncode}: {text}")
    check("The station could not start" not in text, f"the start-up completed: {text}")
    check(read(os.path.join(home, "blocker")) == "a file where the settings folder should be", "nothing replaced")
    print("machine store that cannot be written: warned, ran on, exit 0")
