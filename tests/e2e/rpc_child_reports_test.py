#!/usr/bin/env python3
"""Reports too large for the report server's cap, asked for while the transceiver emulator streams
readings: two concurrent year-long logs of 30 sensors end in the memory fault, the station's own memory
does not grow with them, the next call is answered, and the station stops with every reading stored.

    rpc_child_reports_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT"""
import hashlib
import os
import signal
import sqlite3
import sys
import tempfile
import threading
import time
import xmlrpc.client

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
from e2e import (check, free_port, make_home, read, rpc_settings, saved_counts, start_emulator,  # noqa: E402
                 start_service, stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home = sys.argv[1:4]
USER, PASSWORD, SALT = "reports", "e2e secret", "OwnSaltOfThisSiteForTheTestsXY"
MEMORY_FAULT = "The report needs more memory than the report server allows."
FIRST_HISTORY_SENSOR, HISTORY_SENSORS, HISTORY_DAYS = 1000, 30, 90



def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def fill_history(home):
    """Quarter-hourly temperature, light and humidity of 30 other sensors for three months of last year."""
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    db.executescript(f"""
        BEGIN;
        INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION)
          WITH RECURSIVE s(id) AS (SELECT {FIRST_HISTORY_SENSOR} UNION ALL SELECT id + 1 FROM s
                                   WHERE id < {FIRST_HISTORY_SENSOR + HISTORY_SENSORS - 1})
          SELECT id, id, 'H' || id FROM s;
        INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)
          WITH RECURSIVE q(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM q WHERE n < {HISTORY_DAYS * 96 - 1}),
               s(id) AS (SELECT {FIRST_HISTORY_SENSOR} UNION ALL SELECT id + 1 FROM s
                         WHERE id < {FIRST_HISTORY_SENSOR + HISTORY_SENSORS - 1}),
               t(tipo) AS (VALUES (0), (1), (2))
          SELECT id, 40, 45000 + n / 96.0, tipo, 20 + (n % 96) / 10.0, 90, 19, 25 FROM q, s, t;
        COMMIT;""")
    db.close()


def call(port, nonce, *arguments):
    digest = hashlib.md5((USER + PASSWORD + nonce + SALT).encode()).hexdigest()
    server = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}/RPC2")
    try:
        return server.ReportServer.GetReport(USER, nonce, digest, *arguments)
    except xmlrpc.client.Fault as fault:
        return fault


with tempfile.TemporaryDirectory() as home:
    port = free_port()
    env = make_home(home, station_exe, demo_home, ["101:Estufa", "102:Norte"],
                    rpc_settings(port, USER, PASSWORD, SALT))
    stats = os.path.join(home, "stats.json")
    emulator = start_emulator(emulator_exe, home, ["--interval", "50", "--sensor", "101:temperature=21.5",
                                                   "--sensor", "102"], stats)
    station, journal_path, journal = start_service(station_exe, home, env)
    # The station made its tables; the history goes in beside it, as another writer would.
    fill_history(home)

    # A small report first, so the station has made its one-time allocations for answers.
    check(isinstance(call(port, "warm", 5, "application/pdf", {}), xmlrpc.client.Binary), "a small report")
    before = resident_kb(station.pid)
    year = {"dataini": xmlrpc.client.DateTime("20230101T00:00:00"),
            "datafim": xmlrpc.client.DateTime("20231231T00:00:00"),
            "sensors": ",".join(str(FIRST_HISTORY_SENSOR + s) for s in range(HISTORY_SENSORS)),
            "measures": "0,1,2"}
    answers = [None, None]

    def year_report(slot):
        answers[slot] = call(port, f"year{slot}", 1, "application/pdf", year)

    clients = [threading.Thread(target=year_report, args=(slot,)) for slot in range(2)]
    for client in clients:
        client.start()
    peak = before
    while any(client.is_alive() for client in clients):
        peak = max(peak, resident_kb(station.pid))
        time.sleep(0.05)
    for slot, answer in enumerate(answers):
        check(isinstance(answer, xmlrpc.client.Fault) and answer.faultCode == 1 and
              answer.faultString == MEMORY_FAULT, f"year report {slot}: {str(answer)[:200]}")
    check(station.poll() is None, "the station runs on")
    # Allocator noise, not a report: a report made here would take hundreds of MB.
    check(peak - before < 32 * 1024, f"station RSS grew from {before} kB to {peak} kB during the reports")
    check(isinstance(call(port, "after", 5, "text/html", {}), xmlrpc.client.Binary), "the next call is answered")

    sent = stop_emulator(emulator, stats)
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the link to go")
    stop(station, signal.SIGTERM, "the station", 10)
    journal.close()
    check(station.returncode == 0, f"station exit code {station.returncode}: {read(journal_path)[-2000:]}")
    # The history's rows aside, every reading sent is stored once.
    stored = {key: count for key, count in saved_counts(home).items() if int(key[0]) < FIRST_HISTORY_SENSOR}
    check(sent and stored == sent, f"sent {sorted(sent.items())}, stored {sorted(stored.items())}")
    print(f"two year reports refused; station RSS {before} kB before, {peak} kB at most during; "
          f"{sum(sent.values())} readings stored")
