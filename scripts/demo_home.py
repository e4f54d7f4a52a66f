#!/usr/bin/env python3
"""Prepares a program folder for a station with nothing plugged in: a data/ folder and a readings database
holding an area and the given sensors. The station upgrades the database to its schema when it starts.

    demo_home.py HOME [--program-files DIR] [--sensor ID[:DESCRIPTION[:disabled]]]...

Without --sensor, four demo sensors (101 to 104) are added. An existing database is left as it is.
--program-files links the transceiver library and the dictionary of a build's program folder into HOME,
since the station looks for both in its program folder."""
import argparse
import os
import sqlite3

# The columns the station expects of a sensor (it creates the same tables in a new database).
SENSOR_TABLE = """CREATE TABLE IF NOT EXISTS sensor (
    CODE INTEGER PRIMARY KEY AUTOINCREMENT, SENSORID INTEGER NOT NULL, SERIAL INTEGER NOT NULL,
    DESCRIPTION TEXT, FREQUENCY INTEGER, TEMPERATURE INTEGER, LIGHT INTEGER, HUMIDITY INTEGER,
    TEMPERATURE_MIN REAL, TEMPERATURE_MAX REAL, LIGHT_MIN REAL, LIGHT_MAX REAL,
    HUMIDITY_MIN REAL, HUMIDITY_MAX REAL, DELETED INTEGER, DELETE_DATE REAL, AREACODE INTEGER)"""
AREA_TABLE = "CREATE TABLE IF NOT EXISTS sensor_area (CODE INTEGER PRIMARY KEY AUTOINCREMENT, DESCRIPTION TEXT, DELETED INTEGER)"

DEMO = ["101:Câmara frigorífica", "102:Estufa", "103:Armazém", "104:Escritório"]


PROGRAM_FILES = ("libTransceiverDLL.so", "vandrelix.dic")


def link_program_files(home, folder):
    for name in PROGRAM_FILES:
        target = os.path.join(home, name)
        if os.path.realpath(target) != os.path.realpath(os.path.join(folder, name)):
            if os.path.lexists(target):
                os.remove(target)
            os.symlink(os.path.abspath(os.path.join(folder, name)), target)


def make_home(home, sensors, program_files=None):
    os.makedirs(os.path.join(home, "data"), exist_ok=True)
    if program_files:
        link_program_files(home, program_files)
    path = os.path.join(home, "data", "vandrelix.sq3")
    if os.path.exists(path):
        return path
    db = sqlite3.connect(path)
    db.execute(SENSOR_TABLE)
    db.execute(AREA_TABLE)
    db.execute("INSERT INTO sensor_area (DESCRIPTION, DELETED) VALUES ('Demo', 0)")
    for entry in sensors:
        parts = entry.split(":")
        sensor_id = int(parts[0])
        description = parts[1] if len(parts) > 1 else f"Sensor {sensor_id}"
        deleted = 1 if len(parts) > 2 and parts[2] == "disabled" else 0
        db.execute(
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, FREQUENCY, TEMPERATURE, LIGHT, HUMIDITY,"
            " TEMPERATURE_MIN, TEMPERATURE_MAX, LIGHT_MIN, LIGHT_MAX, HUMIDITY_MIN, HUMIDITY_MAX, DELETED, AREACODE)"
            " VALUES (?, ?, ?, 4, 1, 1, 1, 2, 30, 10, 5000, 20, 80, ?, 1)",
            (sensor_id, 5000 + sensor_id, description, deleted))
    db.commit()
    db.close()
    return path


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("home")
    parser.add_argument("--sensor", action="append", default=[])
    parser.add_argument("--program-files")
    args = parser.parse_args()
    print(make_home(args.home, args.sensor or DEMO, args.program_files))
