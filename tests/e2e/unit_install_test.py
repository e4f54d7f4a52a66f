#!/usr/bin/env python3
"""INSTALL and UNINSTALL under a test root (VANDRELIX_UNIT_ROOT): the user unit and the system unit are written,
enabled, accepted by systemd-analyze where it exists, seen by the launcher as a stopped service, and removed.

    unit_install_test.py VANDRELIX"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, read  # noqa: E402

program = os.path.realpath(sys.argv[1])
UNIT = "HVandrelixService.service"


def run(arguments, env, umask=-1):
    return subprocess.run([program] + arguments, env=env, capture_output=True, text=True, timeout=60, umask=umask)


def verify(path, env, user):
    """systemd-analyze verify: no complaint at all, warnings included. Skipped where systemd is absent."""
    if not shutil.which("systemd-analyze"):
        print("systemd-analyze not found: unit verification skipped")
        return
    arguments = ["systemd-analyze"] + (["--user"] if user else []) + ["verify", path]
    result = subprocess.run(arguments, env=env, capture_output=True, text=True, timeout=60, cwd=os.path.dirname(path))
    check(result.returncode == 0 and result.stderr.strip() == "" and result.stdout.strip() == "",
          f"systemd-analyze accepts {path}: {result.returncode} {result.stdout} {result.stderr}")


with tempfile.TemporaryDirectory() as tmp:
    root = os.path.join(tmp, "root")
    home = os.path.join(tmp, "program folder")  # a blank in a path the unit names
    os.makedirs(os.path.join(home, "data"))
    runtime = os.path.join(tmp, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, VANDRELIX_UNIT_ROOT=root, XDG_CONFIG_HOME="/home/station/.config",
               VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=os.path.join(home, "VANDRELIX.conf"),
               XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="", DISPLAY="", WAYLAND_DISPLAY="")
    user_unit = os.path.join(root, "home/station/.config/systemd/user", UNIT)
    user_link = os.path.join(root, "home/station/.config/systemd/user/graphical-session.target.wants", UNIT)
    system_unit = os.path.join(root, "etc/systemd/system", UNIT)
    system_link = os.path.join(root, "etc/systemd/system/multi-user.target.wants", UNIT)
    sysusers = os.path.join(root, "etc/sysusers.d/halvern-vandrelix.conf")

    # Not installed: the program without arguments is the desktop (here without a display).
    desktop = run([], env)
    check(desktop.returncode == 2 and "no display" in desktop.stderr, f"desktop role: {desktop.stderr}")

    # The switch in its accepted forms; the last user install wins.
    for switch in ["/INSTALL", "-install", "--Install"]:
        result = run([switch], env)
        check(result.returncode == 0, f"{switch}: exit {result.returncode}: {result.stderr}")
        check(user_unit in result.stdout, f"{switch} says where the unit went: {result.stdout}")
    unit = read(user_unit)
    for line in ["Description=Halvern Vandrelix Service\n", f'ExecStart="{program}" --service\n',
                 "Restart=on-failure\n", "RestartPreventExitStatus=4\n", "WantedBy=graphical-session.target\n", "PartOf=graphical-session.target\n",
                 "RuntimeDirectory=halvern-vandrelix\n", "RuntimeDirectoryMode=0700\n", "UMask=0077\n",
                 f'Environment="VANDRELIX_HOME={home}"\n']:
        check(line in unit, f"user unit holds {line!r}:\n{unit}")
    check("User=" not in unit, "a user unit runs as its user")
    check(os.readlink(user_link) == "/home/station/.config/systemd/user/" + UNIT,
          f"enabled with a link to the unit as the live system sees it: {os.readlink(user_link)}")
    verify(user_unit, env, user=True)

    # Installed, not running: the launcher finds no service to ask and the desktop starts.
    desktop = run([], env)
    check(desktop.returncode == 2 and "no display" in desktop.stderr, f"stopped service, desktop: {desktop.stderr}")

    # An administrator's tight umask still gives systemd files it can read.
    result = run(["-install", "--system"], env, umask=0o077)
    check(result.returncode == 0, f"system install: {result.stderr}")
    unit = read(system_unit)
    for line in ["Description=Halvern Vandrelix Service\n", "User=vandrelix\n", "SupplementaryGroups=dialout\n",
                 "Restart=on-failure\n", "RestartPreventExitStatus=4\n", "WantedBy=multi-user.target\n", "RuntimeDirectoryMode=0750\n",
                 "UMask=0007\n"]:
        check(line in unit, f"system unit holds {line!r}:\n{unit}")
    for path in [system_unit, sysusers]:
        mode = os.stat(path).st_mode & 0o777
        check(mode == 0o644, f"{path} is 0644 under umask 077: {oct(mode)}")
    check(os.readlink(system_link) == "/etc/systemd/system/" + UNIT, "the system unit is enabled")
    users = read(sysusers)
    check("u vandrelix " in users and "m vandrelix dialout" in users, f"the dedicated user is declared: {users}")
    verify(system_unit, env, user=False)

    # Refused: other arguments, and a path that would break out of its unit line.
    bad = run(["-install", "--bogus"], env)
    check(bad.returncode == 2 and "--system" in bad.stderr, f"unknown argument refused: {bad.stderr}")
    injected = run(["-install"], dict(env, VANDRELIX_HOME=home + "\nExecStartPre=/bin/false"))
    check(injected.returncode == 1 and "line breaks" in injected.stderr, f"line break refused: {injected.stderr}")
    check("ExecStartPre" not in read(user_unit), "the refused install left the unit as it was")
    open(os.path.join(home, "data", "file"), "w").close()
    blocked = run(["-install"], dict(env, VANDRELIX_UNIT_ROOT=os.path.join(home, "data", "file")))
    check(blocked.returncode == 1 and "Cannot create the folder" in blocked.stderr, f"unwritable: {blocked.stderr}")

    for arguments, files in [(["/UNINSTALL"], [user_unit, user_link]),
                             (["-Uninstall", "--system"], [system_unit, system_link, sysusers])]:
        result = run(arguments, env)
        check(result.returncode == 0, f"{arguments}: {result.stderr}")
        for path in files:
            check(not os.path.lexists(path), f"{arguments} removed {path}")
        again = run(arguments, env)
        check(again.returncode == 1 and "not installed" in again.stderr, f"{arguments} again: {again.stderr}")
    print("unit install: user and system units written, verified, removed")
