#!/usr/bin/env python3
"""Alerts end to end: the emulator sends a sensor above its temperature limit, the station (service role)
logs every reading as "Limit Max" in its journal and sends exactly one SMS (to a local gateway) and one
e-mail (to a local SMTP server with STARTTLS and a login) for the first violation, none for the next.

    alert_end_to_end_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT SCRIPTS_DIR"""
import base64
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, read, scramble, spawn, start_peer, stop, wait_for  # noqa: E402

station_bin, emulator_bin, demo_home, scripts = sys.argv[1:5]



with tempfile.TemporaryDirectory() as home:
    program_files = os.path.dirname(os.path.abspath(station_bin))
    subprocess.run([sys.executable, demo_home, home, "--program-files", program_files, "--sensor", "101:Câmara 1"],
                   check=True, stdout=subprocess.DEVNULL)
    cert, key = os.path.join(home, "cert.pem"), os.path.join(home, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    sms_log = os.path.join(home, "sms.jsonl")
    sms_port = start_peer([os.path.join(scripts, "sms_gateway_peer.py"), "--log", sms_log, "--reply", "OK 1 sent"])
    mail_out = os.path.join(home, "mail")
    smtp_port = start_peer([os.path.join(scripts, "smtp_peer.py"), "--out", mail_out, "--cert", cert, "--key", key,
                            "--user", "alerts@station.test", "--password", "mail pw"])

    conf = os.path.join(home, "VANDRELIX.conf")
    with open(conf, "w") as f:
        f.write("[VANDRELIX]\n"
                "SMS_SENDSMS=1\nSMS_USERID=station\n"
                f"SMS_USERPASSWORD={scramble('sms pw')}\nSMS_CELLPHONES=+351912345678\n"
                f"SMS_GATEWAY=http://127.0.0.1:{sms_port}\n"
                f"EMAIL_SENDEMAIL=1\nEMAIL_HOST=localhost\nEMAIL_PORT={smtp_port}\n"
                f"EMAIL_USERNAME=alerts@station.test\nEMAIL_PASSWD={scramble('mail pw')}\n"
                f"EMAIL_TO=ops@example.test; boss@example.test\nEMAIL_CAFILE={cert}\n")
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))

    link = os.path.join(home, "ports", "COM1")
    stats = os.path.join(home, "stats.json")
    emulator = spawn([emulator_bin, "--link", link, "--interval", "100", "--seed", "3", "--stats", stats,
                      "--sensor", "101:temperature=40,humidity=50,light=300,battery=3.0"], stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(link), 10, "the emulator's device link")
    journal_path = os.path.join(home, "journal.txt")
    journal = open(journal_path, "w")
    station = spawn([station_bin, "--service"], env=env, stdout=journal, stderr=journal)
    wait_for(lambda: read(journal_path).count("Limit Max") >= 20, 30, "twenty Limit Max entries")
    stop(emulator, signal.SIGTERM, "the emulator")
    wait_for(lambda: "Transceiver disconnected!" in read(journal_path), 10, "the link to close")
    stop(station, signal.SIGTERM, "the station")
    journal.close()
    check(station.returncode == 0, f"station exit code {station.returncode}")

    text = read(journal_path)
    sent = json.load(open(stats))["101"]["0"]
    limit_lines = [l for l in text.splitlines() if " Limit Max: Temperature - Sensor \"Câmara 1\" (101) is above"
                   " the maximum limit! Value:" in l]
    check(len(limit_lines) == sent, f"a Limit Max journal line per reading: {len(limit_lines)} lines, {sent} sent")
    check("mail pw" not in text and "sms pw" not in text, "no password in the journal")

    requests = [json.loads(l) for l in open(sms_log)]
    check(len(requests) == 1, f"exactly one SMS, got {len(requests)}")
    body = base64.b64decode(requests[0]["body"]).decode("utf-8")
    check(body.startswith("userid=station&password=sms%20pw&to=%2B351912345678&msg=Temperature%20-%20Sensor"),
          f"SMS body: {body!r}")
    form = requests[0]["form"]
    check([name for name, _ in form] == ["userid", "password", "to", "msg"]
          and form[3][1].startswith('Temperature - Sensor "Câmara 1" (101) is above'), f"SMS form: {form!r}")
    check("SMS sent to phones (OK 1 sent): +351912345678" in text, "the SMS outcome is in the journal")

    messages = sorted(glob.glob(os.path.join(mail_out, "msg-*.json")))
    check(len(messages) == 1, f"exactly one e-mail, got {len(messages)}")
    meta = json.load(open(messages[0]))
    raw = open(messages[0][:-5] + ".eml", "rb").read().decode("utf-8")
    check(meta.get("tls") and meta.get("authenticated"), f"the e-mail went over TLS after a login: {meta}")
    check("(Warning was also sent to cellphones.)" in raw, "the e-mail notes the SMS")
    check("is above the maximum limit!\r\n\r\nValue:" in raw, "the e-mail body has CR LF lines")
    print(f"{sent} readings over the limit: {len(limit_lines)} journal entries, 1 SMS, 1 e-mail")
