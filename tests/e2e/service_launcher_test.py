#!/usr/bin/env python3
"""The service, its control socket and the launcher, end to end: the service role on the transceiver emulator
with an offscreen display, the program started without arguments beside it.

1. The launcher exits at once and the service shows its window once; a second launcher while it is shown
   changes nothing; closing the window (control code 131) leaves the service receiving readings; a later
   launcher shows a fresh window; SIGTERM while it is shown closes it and stops the station in order.
2. Who reaches the socket: only the service's user in a private runtime folder, also the folder's group in
   a group-readable one (the system unit's); requests outside the protocol are refused.
3. A second service (of another program folder: one of the same folder does not start at all) does not
   steal the socket of one that answers; a socket left by a killed service is taken over.
4. A service without a display: the launcher says on standard error, and as a desktop notification where
   there is a session, that the window cannot be shown, and exits 3.

    service_launcher_test.py VANDRELIX EMULATOR DEMO_HOME_SCRIPT"""
import grp
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import (ask_control_socket, check, check_stored_exactly, control_socket, make_home, read,  # noqa: E402
                 spawn, start_emulator, stop, stop_emulator, wait_for)

station_exe, emulator_exe, demo_home = sys.argv[1:4]
SHOWN = "Main window shown on request."
CLOSED = "Main window closed; the service runs on."
IGNORED = "Show main window: already shown, request ignored"
PACKET = "Received Transceiver Packet: saving it to table online!"
NOBODY = 65534


def launch(env):
    """The program without arguments; it must end by itself (a desktop window would keep it running)."""
    try:
        run = subprocess.run([station_exe], env=env, capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        check(False, "the launcher did not exit: it started a station of its own")
    check(run.returncode == 0, f"launcher exit code {run.returncode}: {run.stderr}")
    check(run.stdout == "", f"the launcher prints nothing: {run.stdout!r}")


def as_user(path, groups=()):
    """Asks for the state as the unprivileged user nobody with the given supplementary groups: the answer, or
    "refused" when the socket cannot be reached."""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        answer = "failed"
        try:
            os.setgroups(list(groups))
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            answer = ask_control_socket(path, b"STATE\n").strip()
        except PermissionError:
            answer = "refused"
        finally:
            os.write(write_end, answer.encode())
            os._exit(0)
    os.close(write_end)
    answer = os.read(read_end, 100).decode()
    os.close(read_end)
    os.waitpid(child, 0)
    return answer


def answers(path):
    try:
        return ask_control_socket(path, b"STATE\n") == "4\n"
    except OSError:
        return False


def launch_unshown(env):
    """The launcher against a service that cannot show its window: its standard error."""
    run = subprocess.run([station_exe], env=env, capture_output=True, text=True, timeout=20)
    check(run.returncode == 3, f"launcher exit code {run.returncode}, expected 3: {run.stderr}")
    check("cannot show its window" in run.stderr, f"the launcher says why: {run.stderr!r}")
    return run.stderr


def start_service(env, home, name="journal.txt"):
    journal_path = os.path.join(home, name)
    with open(journal_path, "w") as journal:
        process = spawn([station_exe, "--service"], env=env, stdout=journal, stderr=journal)
    return process, journal_path


# 1. The launcher and the window shown on request.
with tempfile.TemporaryDirectory() as home:
    # Others may pass through the test's folder: the runtime folder alone keeps them out.
    os.chmod(home, 0o755)
    env = make_home(home, station_exe, demo_home, ["101"], ["DEBUG_APP=1"])
    env["QT_QPA_PLATFORM"] = "offscreen"
    stats = os.path.join(home, "stats.json")
    emulator = start_emulator(emulator_exe, home, ["--interval", "100", "--sensor", "101"], stats)
    station, journal_path = start_service(env, home)
    debug_path = os.path.join(home, "debug.txt")
    journal = lambda: read(journal_path)  # noqa: E731
    debug = lambda: read(debug_path) if os.path.exists(debug_path) else ""  # noqa: E731
    wait_for(lambda: "Update Transceiver sensors list." in journal(), 20, "the station to take its transceiver: " + journal())
    sock = control_socket(home)
    wait_for(lambda: os.path.exists(sock), 10, "the control socket")
    check(stat.S_IMODE(os.stat(sock).st_mode) & 0o077 == 0, f"socket mode {oct(os.stat(sock).st_mode)}")
    check(stat.S_IMODE(os.stat(os.path.dirname(sock)).st_mode) == 0o700, "the runtime folder is private")
    check(SHOWN not in journal(), "no window before it is asked for")

    launch(env)
    wait_for(lambda: SHOWN in journal(), 10, "the service to show its window")
    launch(env)
    wait_for(lambda: IGNORED in debug(), 10, "the second request to be seen")
    check(journal().count(SHOWN) == 1, f"the window is shown once: {journal()}")

    for request, answer in [(b"STATE\n", "4\n"), (b"CONTROL 127\n", "ERROR"), (b"CONTROL 256\n", "ERROR"),
                            (b"CONTROL 13O\n", "ERROR"), (b"SHOW\n", "ERROR"), (b"S" * 200, "ERROR")]:
        got = ask_control_socket(sock, request)
        check(got.startswith(answer), f"{request[:20]!r}: answer {got!r}, expected {answer!r}")
    check(journal().count(SHOWN) == 1, "refused requests show nothing")
    if os.geteuid() == 0:
        check(as_user(sock) == "refused", "another user cannot reach the service's socket")

    check(ask_control_socket(sock, b"CONTROL 131\n") == "OK\n", "the close request is taken")
    wait_for(lambda: CLOSED in journal(), 10, "the window to close")
    ini = read(os.path.join(home, "cfg", "Halvern Vandrelix", "vandrelix.ini"))
    check("[FORM_MAIN]" in ini, f"the window saved its layout when it closed: {ini!r}")
    after_close = debug().count(PACKET)
    wait_for(lambda: debug().count(PACKET) >= after_close + 5, 10, "readings after the window closed")
    check(station.poll() is None, "the service runs on without its window")

    launch(env)
    wait_for(lambda: journal().count(SHOWN) == 2, 10, "a fresh window after the first was closed")
    sent = stop_emulator(emulator, stats)
    wait_for(lambda: "Transceiver disconnected!" in journal(), 10, "the station to see the transceiver go")
    stop(station, signal.SIGTERM, "the service")
    check(station.returncode == 0, f"service exit code {station.returncode}: {journal()}")
    check(journal().count(CLOSED) == 2, "SIGTERM closed the window shown")
    check(not os.path.exists(sock), "the control socket is gone with the service")
    total = check_stored_exactly(home, sent)
    texts = [line.split(" - ", 1)[1].rstrip() for line in debug().splitlines() if " - " in line]
    check(texts[0] == "DB opened!" and texts[-1] == "DB closed!", f"the database closes last: {texts[-5:]}")
    check(texts[-2] == "Save data to DB: end.", f"the shutdown saved its readings before: {texts[-5:]}")
    launch_after = subprocess.run([station_exe], env=dict(env, QT_QPA_PLATFORM="", DISPLAY="", WAYLAND_DISPLAY=""),
                                  capture_output=True, text=True, timeout=20)
    check(launch_after.returncode == 2 and "no display" in launch_after.stderr,
          f"without a service the program is the desktop again: {launch_after.returncode} {launch_after.stderr}")
    print(f"launcher: window shown twice on three requests, {total} readings stored")

# 2. The system unit's socket: its runtime folder lets the station's group in.
if os.geteuid() == 0:
    with tempfile.TemporaryDirectory() as home:
        os.chmod(home, 0o755)
        env = make_home(home, station_exe, demo_home, ["101"])
        group = grp.getgrnam("dialout").gr_gid
        unit_dir = os.path.join(home, "system-run")
        os.mkdir(unit_dir)
        os.chown(unit_dir, 0, group)
        os.chmod(unit_dir, 0o750)
        env["RUNTIME_DIRECTORY"] = unit_dir
        station, journal_path = start_service(env, home)
        sock = os.path.join(unit_dir, "control")
        wait_for(lambda: answers(sock), 20, "the control socket in the unit's runtime folder")
        mode = stat.S_IMODE(os.stat(sock).st_mode)
        check(mode & 0o060 == 0o060 and mode & 0o007 == 0, f"socket open to the group only: {oct(mode)}")
        check(os.stat(sock).st_gid == group, "the socket has the folder's group")
        check(as_user(sock, [group]) == "4", "a member of the station's group gets the state")
        check(as_user(sock) == "refused", "a user outside the group is refused")

        # 3. A second service leaves the socket to the one that answers.
        other_home = os.path.join(home, "other")
        os.mkdir(other_home)
        other_env = dict(make_home(other_home, station_exe, demo_home, ["102"]), RUNTIME_DIRECTORY=unit_dir)
        other, other_journal = start_service(other_env, home, "second.txt")
        wait_for(lambda: "Another service already answers on the control socket" in read(other_journal), 20,
                 "the second service to see the first")
        check(ask_control_socket(sock, b"STATE\n") == "4\n", "the first service still answers")
        stop(other, signal.SIGTERM, "the second service")
        check(os.path.exists(sock), "the second service did not remove the first one's socket")
        station.kill()
        station.wait()
        check(os.path.exists(sock), "a killed service leaves its socket behind")
        check(not answers(sock), "nobody answers on the socket left behind")
        station, journal_path = start_service(env, home, "third.txt")
        wait_for(lambda: answers(sock), 20, "the new service to take over the stale socket")
        stop(station, signal.SIGTERM, "the new service")
        check(station.returncode == 0, f"exit code {station.returncode}")
        print("system socket: group members reach it, others do not; a live socket is kept, a stale one replaced")
else:
    print("not root: the checks as another user are skipped")

# 4. A service with no display in its session (the system unit's case) cannot show its window.
with tempfile.TemporaryDirectory() as home:
    env = make_home(home, station_exe, demo_home, ["101"])
    for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    station, journal_path = start_service(env, home)
    sock = control_socket(home)
    wait_for(lambda: answers(sock), 20, "the headless service's control socket: " + read(journal_path))
    check(ask_control_socket(sock, b"CONTROL 131\n") == "OK\n", "other codes are still answered OK")

    notifier_dir = os.path.join(home, "notifier")
    os.mkdir(notifier_dir)
    notified = os.path.join(home, "notified.txt")
    with open(os.path.join(notifier_dir, "notify-send"), "w") as script:
        script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > {notified}.part && mv {notified}.part {notified}\n")
    os.chmod(os.path.join(notifier_dir, "notify-send"), 0o755)
    session = dict(env, DISPLAY=":93", PATH=notifier_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"))

    said = launch_unshown(session)
    wait_for(lambda: os.path.exists(notified), 10, "the desktop notification")
    check(said.split("vandrelix: ", 1)[1].strip() in read(notified), f"the notification says it too: {read(notified)!r}")
    os.remove(notified)
    # No session: standard error only. A missing notifier is no fault.
    launch_unshown(dict(session, DISPLAY=""))
    launch_unshown(dict(session, PATH="/nonexistent"))
    time.sleep(1)
    check(not os.path.exists(notified), "no notification outside a desktop session")
    wait_for(lambda: read(journal_path).count("No display to show the main window on") == 3, 10,
             "the service to log each request: " + read(journal_path))
    check(station.poll() is None, "the service runs on")
    stop(station, signal.SIGTERM, "the headless service")
    check(station.returncode == 0, f"exit code {station.returncode}: {read(journal_path)}")
    print("headless service: the launcher said so three times (exit 3), notified once in a session")
