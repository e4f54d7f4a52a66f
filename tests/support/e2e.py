"""Shared pieces of the end-to-end scripts: failing with a message, waiting for a condition, child
processes that never outlive the script, the service's control socket, and a station in the service role on the
transceiver emulator."""
import atexit
import base64
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import time

children = []

# The tables the reports and the export read, as a database of the station holds them.
READINGS_SCHEMA = """
CREATE TABLE sensor (CODE INTEGER PRIMARY KEY AUTOINCREMENT, SENSORID INTEGER NOT NULL, SERIAL INTEGER NOT NULL,
 DESCRIPTION TEXT, FREQUENCY INTEGER, TEMPERATURE INTEGER, LIGHT INTEGER, HUMIDITY INTEGER,
 TEMPERATURE_MIN REAL, TEMPERATURE_MAX REAL, LIGHT_MIN REAL, LIGHT_MAX REAL, HUMIDITY_MIN REAL, HUMIDITY_MAX REAL,
 DELETED INTEGER, DELETE_DATE REAL, AREACODE INTEGER);
CREATE TABLE sensor_area (CODE INTEGER PRIMARY KEY AUTOINCREMENT, DESCRIPTION TEXT, DELETED INTEGER);
CREATE TABLE sensor_freq (FREQ INTEGER);
CREATE TABLE sensor_log_values ("ID" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "SENSORID" INTEGER NOT NULL,
 "RSSI" INTEGER, "DATAHORA" REAL, "TIPO" INTEGER, "VALOR" REAL, "CNT" INTEGER, VALOR_MIN REAL, VALOR_MAX REAL);
"""


@atexit.register
def _kill_children():
    for child in children:
        if child.poll() is None:
            child.kill()


def spawn(arguments, **kwargs):
    child = subprocess.Popen(arguments, **kwargs)
    children.append(child)
    return child


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    check(False, f"timed out waiting for {what}")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def stop(process, sig, what, seconds=10):
    process.send_signal(sig)
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        check(False, f"{what} did not stop within {seconds} s")


def make_home(home, station, demo_home, sensors, settings=()):
    """A program folder with the given database sensors and machine settings ("KEY=value" lines, the
    transceiver on port 1); returns the environment that runs the station on it."""
    program_files = os.path.dirname(os.path.abspath(station))
    subprocess.run([sys.executable, demo_home, home, "--program-files", program_files] +
                   sum([["--sensor", s] for s in sensors], []), check=True, stdout=subprocess.DEVNULL)
    return machine_env(home, settings)


def machine_env(home, settings=()):
    """Writes the program folder's machine settings ("KEY=value" lines, the transceiver on port 1) and
    returns the environment that runs the station on that folder."""
    conf = os.path.join(home, "VANDRELIX.conf")
    with open(conf, "w") as f:
        f.write("[VANDRELIX]\nTRANSCEIVER_PORT=1\n" + "".join(line + "\n" for line in settings))
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=conf,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"), XDG_RUNTIME_DIR=runtime_dir(home),
               XDG_STATE_HOME=os.path.join(home, "state"))
    env.pop("STATE_DIRECTORY", None)
    return env


def runtime_dir(home):
    """A runtime folder of the test's own (XDG_RUNTIME_DIR), so its service's control socket is seen by this
    test's launchers only."""
    path = os.path.join(home, "run")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def control_socket(home):
    return os.path.join(home, "run", "halvern-vandrelix", "control")


def ask_control_socket(path, request):
    """One request line to the service's control socket; its answer line."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(10)
        s.connect(path)
        s.sendall(request)
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(100)
            if not chunk:
                break
            answer += chunk
    return answer.decode()


def start_emulator(emulator, home, arguments, stats):
    """The emulator on ports/COM1 of the program folder, writing what it sent to `stats` on exit."""
    link = os.path.join(home, "ports", "COM1")
    process = spawn([emulator, "--link", link, "--stats", stats] + arguments, stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(link), 10, "the emulator's device link")
    return process


def stop_emulator(process, stats):
    """SIGTERM; returns the logged readings it sent, {(sensor, measure): count}."""
    stop(process, signal.SIGTERM, "the emulator")
    check(process.returncode == 0, f"emulator exit code {process.returncode}")
    with open(stats) as f:
        sent = json.load(f)
    return {(sensor, measure): count for sensor, measures in sent.items()
            for measure, count in measures.items() if measure in ("0", "1", "2")}


def start_peer(arguments):
    """A Python peer that prints "READY <port>"; returns the port."""
    peer = spawn([sys.executable] + arguments, stdout=subprocess.PIPE, text=True)
    line = peer.stdout.readline()
    check(line.startswith("READY "), f"peer {arguments[0]} did not start: {line!r}")
    return int(line.split()[1])


def saved_counts(home):
    """The stored readings {(sensor, measure): sum of CNT}."""
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    rows = db.execute("select sensorid, tipo, sum(cnt) from sensor_log_values group by sensorid, tipo").fetchall()
    db.close()
    return {(str(s), str(t)): c for s, t, c in rows}


def check_stored_exactly(home, sent):
    """Every reading sent is stored once and nothing else is; returns how many."""
    saved = saved_counts(home)
    check(sent, "the emulator sent readings")
    for key, count in sorted(sent.items()):
        check(saved.get(key) == count, f"sensor {key[0]} measure {key[1]}: sent {count}, stored {saved.get(key)}")
    check(set(saved) == set(sent), f"rows only for what was sent: {sorted(set(saved) - set(sent))}")
    return sum(sent.values())


class Station:
    """A program folder with the given database sensors, the emulator on ports/COM1 and the station in the
    service role, its journal in a file; running once the transceiver took the sensor list. machine_settings
    are further "KEY=value" lines of the machine store.

    station, emulator and demo_home are the paths of the station's executable, the emulator and
    scripts/demo_home.py."""

    def __init__(self, home, paths, database_sensors, emulator_arguments, machine_settings=()):
        station, emulator, demo_home = paths
        self.home = home
        env = make_home(home, station, demo_home, database_sensors, machine_settings)
        link = os.path.join(home, "ports", "COM1")
        self.emulator = spawn([emulator, "--link", link] + emulator_arguments, stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(link), 10, "the emulator's device link")
        self.journal_path = os.path.join(home, "journal.txt")
        self.journal = open(self.journal_path, "w")
        self.process = spawn([station, "--service"], env=env, stdout=self.journal, stderr=self.journal)
        wait_for(lambda: "Update Transceiver sensors list." in self.text(), 15, "the sensor list update")
        check("Transceiver connected!" in self.text(), "the journal shows the link")

    def text(self):
        return read(self.journal_path)

    def lose_transceiver(self, how, seconds=10):
        how(self.emulator)
        self.emulator.wait(timeout=10)
        wait_for(lambda: "Transceiver disconnected!" in self.text(), seconds, "the station to see the link go")
        check(self.process.poll() is None, "the station keeps running without its transceiver")

    def stop(self, seconds=10):
        """SIGTERM, a clean exit within `seconds`; returns the saved readings {(sensor, measure): count}.
        The time the station took to exit is left in stop_seconds."""
        started = time.monotonic()
        stop(self.process, signal.SIGTERM, "the station", seconds)
        self.stop_seconds = time.monotonic() - started
        self.journal.close()
        check(self.process.returncode == 0, f"station exit code {self.process.returncode}: {self.text()}")
        db = sqlite3.connect(os.path.join(self.home, "data", "vandrelix.sq3"))
        saved = {(str(s), str(t)): c for s, t, c in
                 db.execute("select sensorid, tipo, sum(cnt) from sensor_log_values group by sensorid, tipo")}
        db.close()
        return saved


def scramble(text):
    """The station's stored form of a password (the same stream as the program's, base64 on top)."""
    key, out = 29417, bytearray()
    for byte in text.encode("utf-8"):
        scrambled = byte ^ (key >> 8)
        out.append(scrambled)
        key = ((key + scrambled) * 40503 + 13849) & 0xFFFF
    return base64.b64encode(bytes(out)).decode("ascii")


def free_port():
    """A TCP port nobody listens on now."""
    with socket.socket() as s:
        s.bind(("", 0))
        return s.getsockname()[1]


def rpc_settings(port, user, password, salt=None):
    """Machine settings that switch the report server on, with these credentials."""
    settings = ["RPCSERVER_ACTIVE=1", f"RPCSERVER_PORT={port}", f"RPCSERVER_USER={user}",
                f"RPCSERVER_PASSWORD={scramble(password)}"]
    return settings + ([f"RPCSERVER_SALT={salt}"] if salt else [])


def start_service(station, home, env):
    """The station in its service role, journal in home/journal.txt, once it has pushed the sensor list.
    Returns the process, the journal's path and its open file."""
    journal_path = os.path.join(home, "journal.txt")
    journal = open(journal_path, "w")
    process = spawn([station, "--service"], env=env, stdout=journal, stderr=journal)
    wait_for(lambda: "Update Transceiver sensors list." in read(journal_path) or process.poll() is not None, 20,
             "the sensor list update")
    check(process.poll() is None, f"the station runs: {read(journal_path)[-2000:]}")
    return process, journal_path, journal
