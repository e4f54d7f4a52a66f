#!/usr/bin/env python3
"""The report server under attack does not hold the station's stop: a station in the service role, fed by the
transceiver emulator, gets (a) 200 connections that each send a header byte a second, from ten local
addresses, or (b) requests with nested entity declarations ("billion laughs") from eight clients without
pause; then SIGTERM. The station exits cleanly within 10 s and every reading sent is stored.

    rpc_attack_stop_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT"""
import os
import signal
import socket
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
from e2e import (check, check_stored_exactly, free_port, make_home, read, rpc_settings,  # noqa: E402
                 start_emulator, start_service, stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home = sys.argv[1:4]



def slow_connections(port, count, addresses, stopped):
    """Connections that send a request header a byte a second until the server ends them or `stopped` is set;
    returns a function telling how many the server has ended."""
    header = b"POST /RPC2 HTTP/1.1\r\nHost: station\r\nContent-Type: text/xml\r\nContent-Length: 100\r\n" + b"X" * 500
    sockets = []
    for i in range(count):
        s = socket.socket()
        s.bind((addresses[i % len(addresses)], 0))
        s.connect(("127.0.0.1", port))
        s.setblocking(False)
        sockets.append(s)
    ended = set()

    def trickle():
        at = 0
        while not stopped.is_set() and at < len(header):
            for s in sockets:
                if s in ended:
                    continue
                try:
                    if s.recv(4096) == b"":
                        ended.add(s)
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    ended.add(s)
                    continue
                try:
                    s.send(header[at:at + 1])
                except OSError:
                    ended.add(s)
            at += 1
            stopped.wait(1)
        for s in sockets:
            s.close()

    threading.Thread(target=trickle, daemon=True).start()
    return lambda: len(ended)


def billion_laughs():
    entities = "".join(f'<!ENTITY l{n} "' + f"&l{n - 1};" * 10 + '">' for n in range(1, 10))
    body = (f'<?xml version="1.0"?><!DOCTYPE methodCall [<!ENTITY l0 "ha">{entities}]>'
            "<methodCall><methodName>system.listMethods</methodName><params><param><value><string>&l9;"
            "</string></value></param></params></methodCall>").encode()
    return (b"POST /RPC2 HTTP/1.1\r\nHost: station\r\nContent-Type: text/xml\r\nConnection: close\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def entity_clients(port, clients, stopped):
    """Clients sending billion_laughs requests one after another; returns a function giving
    (answers, of them fault 999)."""
    request, counts, lock = billion_laughs(), [0, 0], threading.Lock()

    def client(address):
        while not stopped.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(address, 0)) as s:
                    s.sendall(request)
                    answer = b""
                    while chunk := s.recv(65536):
                        answer += chunk
            except OSError:
                continue
            with lock:
                counts[0] += 1
                counts[1] += b"<i4>999</i4>" in answer and b"Document type" in answer

    for i in range(clients):
        threading.Thread(target=client, args=(f"127.0.0.{20 + i}",), daemon=True).start()
    return lambda: tuple(counts)


def run(attack):
    with tempfile.TemporaryDirectory() as home:
        port = free_port()
        env = make_home(home, station_exe, demo_home, ["101:Estufa", "102:Norte"],
                        rpc_settings(port, "reports", "e2e secret"))
        stats = os.path.join(home, "stats.json")
        emulator = start_emulator(emulator_exe, home, ["--interval", "50", "--sensor", "101:temperature=21.5",
                                                       "--sensor", "102"], stats)
        station, journal_path, journal = start_service(station_exe, home, env)
        stopped = threading.Event()
        if attack == "slow":
            ended = slow_connections(port, 200, [f"127.0.0.{1 + i}" for i in range(10)], stopped)
            time.sleep(4)
            outcome = lambda: f"{ended()} of 200 slow connections ended by the server before the stop"  # noqa: E731
        else:
            answered = entity_clients(port, 8, stopped)
            time.sleep(4)
            answers, refused = answered()
            check(answers > 0 and refused == answers, f"entity requests refused with fault 999: {refused} of {answers}")
            outcome = lambda: "{} entity requests, {} refused with fault 999".format(*answered())  # noqa: E731
        sent = stop_emulator(emulator, stats)
        wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the link to go")
        check(station.poll() is None, "the station runs under the attack")
        seen = outcome()
        began = time.monotonic()
        stop(station, signal.SIGTERM, "the station under attack", 10)
        seconds = time.monotonic() - began
        stopped.set()
        journal.close()
        check(station.returncode == 0, f"station exit code {station.returncode}: {read(journal_path)[-2000:]}")
        total = check_stored_exactly(home, sent)
        print(f"{attack}: {seen}; stopped in {seconds:.2f} s; {total} readings stored of {total} sent")


for attack in ("slow", "entities"):
    run(attack)
