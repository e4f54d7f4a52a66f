#!/usr/bin/env python3
"""The first start of a new version on a full disk: the machine store (holding an older version and the SMS
alarm settings) lies on a small tmpfs that is full, in a private mount namespace of the real service.

The store stays byte for byte as it was, the journal says the settings could not be updated, and the station
runs on the settings it read: a reading over its limit still sends the SMS alarm.

    full_disk_settings_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT PEERS_DIR"""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, read, scramble, spawn, start_peer, stop, wait_for  # noqa: E402

SKIP = 77
station_bin, emulator_bin, demo_home, peers = sys.argv[1:5]

with tempfile.TemporaryDirectory() as home:
    probe = subprocess.run(["unshare", "-m", "sh", "-c", f"mount -t tmpfs -o size=64k tmpfs '{home}'"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"cannot mount a tmpfs in a private mount namespace: {probe.stderr.strip()}")
        sys.exit(SKIP)

    program_files = os.path.dirname(os.path.abspath(station_bin))
    subprocess.run([sys.executable, demo_home, home, "--program-files", program_files, "--sensor", "101:Câmara 1"],
                   check=True, stdout=subprocess.DEVNULL)
    sms_log = os.path.join(home, "sms.jsonl")
    sms_port = start_peer([os.path.join(peers, "sms_gateway_peer.py"), "--log", sms_log, "--reply", "OK 1 sent"])
    store = ("[VANDRELIX]\nVANDRELIX_VERSION=0.0.0.1\nTRANSCEIVER_PORT=1\n"
             f"SMS_SENDSMS=1\nSMS_USERID=station\nSMS_USERPASSWORD={scramble('sms pw')}\n"
             f"SMS_CELLPHONES=+351912345678\nSMS_GATEWAY=http://127.0.0.1:{sms_port}\n").encode()
    prepared = os.path.join(home, "prepared.conf")
    with open(prepared, "wb") as f:
        f.write(store)
    full = os.path.join(home, "etc")
    os.mkdir(full)
    conf = os.path.join(full, "VANDRELIX.conf")

    link = os.path.join(home, "ports", "COM1")
    emulator = spawn([emulator_bin, "--link", link, "--interval", "100", "--seed", "3",
                      "--sensor", "101:temperature=40,humidity=50,light=300,battery=3.0"], stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(link), 10, "the emulator's device link")

    # The store is put on the tmpfs, the rest of it filled, then the shell becomes the station (same pid).
    script = (f"mount -t tmpfs -o size=64k tmpfs '{full}' && cp '{prepared}' '{conf}' && "
              f"{{ dd if=/dev/zero of='{full}/filler' bs=4096 2>/dev/null; true; }} && "
              f"exec '{station_bin}' --service")
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    journal_path = os.path.join(home, "journal.txt")
    with open(journal_path, "w") as journal:
        station = spawn(["unshare", "-m", "sh", "-c", script], env=env, stdout=journal, stderr=journal)
    # The station's own view of the store, through its mount namespace.
    seen = f"/proc/{station.pid}/root{conf}"
    wait_for(lambda: "The settings could not be updated for this version:" in read(journal_path), 30,
             "the warning about the settings")
    wait_for(lambda: os.path.exists(sms_log) and read(sms_log).strip(), 30, "the SMS alarm")
    check(station.poll() is None, "the station runs on")
    with open(seen, "rb") as f:
        kept = f.read()
    check(kept == store, f"the machine store is byte for byte as it was: {kept!r}")
    leftovers = [name for name in os.listdir(os.path.dirname(seen)) if name not in ("VANDRELIX.conf", "filler")]
    check(not leftovers, f"no temporary file left beside the store: {leftovers}")
    stop(emulator, signal.SIGTERM, "the emulator")
    stop(station, signal.SIGTERM, "the station")

    text = read(journal_path)
    check(station.returncode == 0, f"station exit code {station.returncode}: {text}")
    check("The station could not start" not in text, f"the start-up completed: {text}")
    warning = next(line for line in text.splitlines() if "could not be updated for this version" in line)
    check(conf in warning and "No space left on device" in warning, f"the warning names the file and why: {warning}")
    request = json.loads(read(sms_log).splitlines()[0])
    check([name for name, _ in request["form"]][:2] == ["userid", "password"] and request["form"][0][1] == "station",
          f"the SMS went out with the stored account: {request['form']!r}")
    print("full disk at the version change: store kept whole, warning journaled, SMS alarm sent")
