#!/usr/bin/env python3
"""vandrelix --export end to end: a program folder with a readings database, the user's settings, and the
command as cron would run it."""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

program, dictionary = sys.argv[1], sys.argv[2]


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def day(y, m, d):
    import datetime
    return (datetime.date(y, m, d) - datetime.date(1899, 12, 30)).days


with tempfile.TemporaryDirectory() as home:
    os.mkdir(os.path.join(home, "data"))
    out_dir = os.path.join(home, "out")
    os.mkdir(out_dir)
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    db.executescript(
        "CREATE TABLE sensor (CODE INTEGER PRIMARY KEY, SENSORID INTEGER NOT NULL, SERIAL INTEGER NOT NULL,"
        " TEMPERATURE_MIN REAL, TEMPERATURE_MAX REAL, LIGHT_MIN REAL, LIGHT_MAX REAL, HUMIDITY_MIN REAL,"
        " HUMIDITY_MAX REAL, DELETED INTEGER, AREACODE INTEGER);"
        "CREATE TABLE sensor_log_values (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, SENSORID INTEGER"
        " NOT NULL, RSSI INTEGER, DATAHORA REAL, TIPO INTEGER, VALOR REAL, CNT INTEGER, VALOR_MIN REAL,"
        " VALOR_MAX REAL);"
        "INSERT INTO sensor (SENSORID, SERIAL, TEMPERATURE_MIN, TEMPERATURE_MAX, AREACODE)"
        " VALUES (101, 1, 2, 8, 3);")
    db.execute("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)"
               " VALUES (101, 40, ?, 0, 21.5, 4, 20.1, 22.9)", (day(2009, 7, 5) + 12.5 / 24,))
    db.commit()
    db.close()
    settings = os.path.join(home, "cfg", "Halvern Vandrelix")
    os.makedirs(settings)
    with open(os.path.join(settings, "vandrelix.ini"), "w") as f:
        f.write("[EXPORT]\nZONE=A12\n")
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=os.path.join(home, "VANDRELIX.conf"),
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)

    def run(*arguments):
        return subprocess.run([program, "--export", *arguments], env=env, capture_output=True, text=True,
                              timeout=60)

    done = run("--from", "2009-07-04", "--to", "2009-07-06", "--dir", out_dir)
    check(done.returncode == 0, f"the export succeeds without a display: {done.returncode} {done.stderr}")
    check(os.listdir(out_dir) == ["M0907050.A12"], f"one file for the one day: {os.listdir(out_dir)}")
    with open(os.path.join(out_dir, "M0907050.A12"), "rb") as f:
        content = f.read()
    check(content == b"      101      101        31246797000 0   21.50  4    2.00    8.00   20.10   22.90\r\n",
          f"the day's line: {content!r}")
    check(done.stdout.splitlines() == ["Exporting day: 05-07-2009", "End Export"], f"progress: {done.stdout!r}")

    missing = run("--from", "2009-07-04", "--to", "2009-07-06")
    check(missing.returncode == 1 and "Export directory not defined!" in missing.stderr,
          f"no folder in the settings: {missing.returncode} {missing.stderr}")

    bad = run("--from", "2009-07-04")
    check(bad.returncode == 2 and "--to" in bad.stderr and "Usage:" in bad.stderr,
          f"an incomplete command is refused with the usage: {bad.returncode} {bad.stderr}")

    # The user's language, from the dictionary beside the program.
    shutil.copy(dictionary, os.path.join(home, "vandrelix.dic"))
    with open(os.path.join(settings, "vandrelix.ini"), "w") as f:
        f.write(f"[EXPORT]\nZONE=A12\nDIR={out_dir}\n[LANGUAGE]\nLANGINDEX=pt-PT\n")
    again = run("--from", "2009-07-05", "--to", "2009-07-05")
    check(again.returncode == 0 and again.stdout.splitlines()[-1] == "Exportação concluída",
          f"Portuguese progress: {again.returncode} {again.stdout!r} {again.stderr}")
print("export command ok")
