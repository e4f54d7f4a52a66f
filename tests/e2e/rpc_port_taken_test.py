#!/usr/bin/env python3
"""A station in the service role whose report port is taken: the service starts and stores the emulator's
readings, the journal says once that the report server cannot listen, and once the port frees the report
server listens (the retry shortened with VANDRELIX_RPC_RETRY_SECONDS) and answers a call.

    rpc_port_taken_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT"""
import os
import signal
import socket
import sys
import tempfile
import time
import xmlrpc.client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (check, check_stored_exactly, make_home, read, scramble, spawn, start_emulator,  # noqa: E402
                 stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home = sys.argv[1:4]
PACKET = "Received Transceiver Packet: saving it to table online!"

with tempfile.TemporaryDirectory() as home, socket.socket() as squatter:
    squatter.bind(("", 0))
    squatter.listen()
    port = squatter.getsockname()[1]
    env = make_home(home, station_exe, demo_home, ["101"],
                    ["DEBUG_APP=1", "RPCSERVER_ACTIVE=1", f"RPCSERVER_PORT={port}", "RPCSERVER_USER=reports",
                     f"RPCSERVER_PASSWORD={scramble('secret')}"])
    env["VANDRELIX_RPC_RETRY_SECONDS"] = "2"
    stats = os.path.join(home, "stats.json")
    emulator = start_emulator(emulator_exe, home, ["--interval", "100", "--sensor", "101"], stats)
    journal_path = os.path.join(home, "journal.txt")
    debug_path = os.path.join(home, "debug.txt")
    with open(journal_path, "w") as journal:
        station = spawn([station_exe, "--service"], env=env, stdout=journal, stderr=journal)
    refused = f"The report server cannot listen on port {port}: "
    wait_for(lambda: refused in read(journal_path), 20, "the journal to tell the taken port: " + read(journal_path))
    wait_for(lambda: os.path.exists(debug_path) and read(debug_path).count(PACKET) >= 20, 20,
             "readings while the report server is off")
    # Several retries while the port stays taken: the service runs on and says nothing more.
    time.sleep(5)
    check(station.poll() is None, f"the service runs on: {read(journal_path)}")
    check(read(journal_path).count(refused) == 1, f"told once: {read(journal_path)}")

    squatter.close()
    wait_for(lambda: f"The report server listens on port {port}." in read(journal_path), 10,
             "the report server to take the freed port: " + read(journal_path))
    methods = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}/RPC2").system.listMethods()
    check("ReportServer.GetReport" in methods, f"the report server answers: {methods}")

    sent = stop_emulator(emulator, stats)
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the station to see the transceiver go")
    stop(station, signal.SIGTERM, "the service")
    check(station.returncode == 0, f"service exit code {station.returncode}: {read(journal_path)}")
    total = check_stored_exactly(home, sent)
    print(f"port taken: service ran on, report server listening once freed, {total} readings stored")
