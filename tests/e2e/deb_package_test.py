#!/usr/bin/env python3
"""The Debian package: its units are the ones "vandrelix -install --system" writes, cpack builds it, every
file sits in its place with root's ownership, the control data names what the program needs at run time,
the maintainer scripts are there and parse, the desktop entry validates, and the unpacked program runs
from its /usr/bin link.

    deb_package_test.py BUILD_DIR SOURCE_DIR VANDRELIX"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import check, read  # noqa: E402

build_dir, source_dir, program = sys.argv[1], sys.argv[2], os.path.realpath(sys.argv[3])
UNIT = "HVandrelixService.service"
PROGRAM_DIR = "/usr/lib/halvern-vandrelix"


def run(arguments, **kwargs):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=300, **kwargs)


def without_comments(text):
    return [line for line in text.splitlines() if not line.startswith("#")]


def program_version():
    result = run([program, "--version"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    check(result.returncode == 0, f"--version: {result.returncode} {result.stderr}")
    return result.stdout.strip()


with tempfile.TemporaryDirectory() as tmp:
    # The packaged unit and user declaration are what the program itself installs for a system service.
    unit_root = os.path.join(tmp, "unit-root")
    env = {k: v for k, v in os.environ.items() if k not in ("VANDRELIX_HOME", "VANDRELIX_MACHINE_CONFIG")}
    env.update(VANDRELIX_UNIT_ROOT=unit_root, QT_QPA_PLATFORM="offscreen")
    result = run([program, "-install", "--system"], env=env)
    check(result.returncode == 0, f"-install --system: {result.returncode} {result.stderr}")
    written = read(os.path.join(unit_root, "etc/systemd/system", UNIT))
    written = written.replace(f'ExecStart="{program}"', f'ExecStart="{PROGRAM_DIR}/vandrelix"')
    packaged = read(os.path.join(source_dir, "packaging", UNIT))
    check(without_comments(packaged) == without_comments(written),
          f"packaged unit differs from the installed one:\n{packaged}\n---\n{written}")
    check(read(os.path.join(source_dir, "packaging/halvern-vandrelix.sysusers"))
          == read(os.path.join(unit_root, "etc/sysusers.d/halvern-vandrelix.conf")),
          "packaged sysusers declaration differs from the installed one")

    # Build the package.
    out = os.path.join(tmp, "out")
    result = run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out])
    check(result.returncode == 0, f"cpack: {result.returncode}\n{result.stdout}\n{result.stderr}")
    debs = [name for name in os.listdir(out) if name.endswith(".deb")]
    check(len(debs) == 1, f"one package built: {os.listdir(out)}")
    deb = os.path.join(out, debs[0])

    # Every file in its place, nothing else, all root's and none writable by others.
    listing = run(["dpkg-deb", "-c", deb])
    check(listing.returncode == 0, f"dpkg-deb -c: {listing.stderr}")
    entries = {}
    for line in listing.stdout.splitlines():
        mode, owner, _size, _date, _time, rest = line.split(None, 5)
        path, _, target = rest.partition(" -> ")
        path = path[1:].rstrip("/")
        check(owner == "root/root", f"{path} belongs to root: {owner}")
        check(mode[8] != "w" or mode[0] == "l", f"{path} is not writable by others: {mode}")
        if mode[0] != "d":
            entries[path] = (mode, target)
    help_pages = sorted(os.listdir(os.path.join(source_dir, "resources/help")))
    expected = {
        f"{PROGRAM_DIR}/vandrelix": ("-rwxr-xr-x", ""),
        f"{PROGRAM_DIR}/libTransceiverDLL.so": ("-rw-r--r--", ""),
        f"{PROGRAM_DIR}/vandrelix.dic": ("-rw-r--r--", ""),
        f"{PROGRAM_DIR}/data": ("l", "/var/lib/halvern-vandrelix"),
        "/usr/bin/vandrelix": ("l", "../lib/halvern-vandrelix/vandrelix"),
        f"{PROGRAM_DIR}/transceiver-emulator": ("-rwxr-xr-x", ""),
        "/usr/bin/vandrelix-transceiver-emulator": ("l", "../lib/halvern-vandrelix/transceiver-emulator"),
        f"/usr/lib/systemd/system/{UNIT}": ("-rw-r--r--", ""),
        "/usr/lib/sysusers.d/halvern-vandrelix.conf": ("-rw-r--r--", ""),
        "/usr/share/applications/halvern-vandrelix.desktop": ("-rw-r--r--", ""),
        "/usr/share/icons/hicolor/scalable/apps/halvern-vandrelix.svg": ("-rw-r--r--", ""),
    }
    expected.update({f"{PROGRAM_DIR}/help/{page}": ("-rw-r--r--", "") for page in help_pages})
    check(sorted(entries) == sorted(expected),
          f"package files:\n  unexpected {sorted(set(entries) - set(expected))}\n"
          f"  missing {sorted(set(expected) - set(entries))}")
    for path, (mode, target) in expected.items():
        got_mode, got_target = entries[path]
        check(got_mode.startswith(mode) and got_target == target,
              f"{path}: {got_mode} -> {got_target!r}, expected {mode} -> {target!r}")

    # Control data: name, version, what is loaded at run time, the maintainer scripts.
    info = run(["dpkg-deb", "-f", deb])
    check(info.returncode == 0, f"dpkg-deb -f: {info.stderr}")
    fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", info.stdout, re.M))
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    check(fields.get("Package") == "halvern-vandrelix", f"package name: {fields}")
    check(fields.get("Version") == program_version(), f"version {fields.get('Version')} is the program's")
    check(fields.get("Architecture") == architecture, f"architecture: {fields.get('Architecture')}")
    depends = [alternative.strip() for alternative in fields.get("Depends", "").split(",")]
    names = {re.sub(r"\s*\(.*\)", "", d) for d in depends}
    for needed in ["libqt6core6", "libqt6widgets6", "libqt6sql6", "libqt6sql6-sqlite", "libqt6charts6",
                   "qt6-qpa-plugins", "libcurl4", "systemd | systemd-sysusers"]:
        check(needed in names, f"Depends names {needed}: {fields.get('Depends')}")
    for development in ["qt6-base-dev", "libgtest-dev", "cmake"]:
        check(development not in names, f"Depends names no build tool {development}")
    control = os.path.join(tmp, "control")
    check(run(["dpkg-deb", "-e", deb, control]).returncode == 0, "dpkg-deb -e")
    for script in ["postinst", "prerm", "postrm"]:
        path = os.path.join(control, script)
        check(os.path.isfile(path) and os.stat(path).st_mode & 0o777 == 0o755, f"{script} is there, mode 0755")
        parsed = run(["sh", "-n", path])
        check(parsed.returncode == 0, f"sh -n {script}: {parsed.stderr}")
    postinst = read(os.path.join(control, "postinst"))
    check("systemd-sysusers" in postinst and "halvern-vandrelix.conf" in postinst,
          "postinst creates the user from the packaged declaration")
    for statement in ["root:vandrelix 2770 \"$CONFIG_DIR\"", "vandrelix:vandrelix 2770 \"$DATA_DIR\"",
                      "chmod 0660 \"$CONFIG_DIR/VANDRELIX.conf\""]:
        check(statement in postinst, f"postinst sets {statement}")

    # Unpacked: the desktop entry validates and starts a program that is there; the program found through
    # the /usr/bin link runs.
    root = os.path.join(tmp, "root")
    check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "dpkg-deb -x")
    desktop = os.path.join(root, "usr/share/applications/halvern-vandrelix.desktop")
    validated = run(["desktop-file-validate", desktop])
    check(validated.returncode == 0 and validated.stdout.strip() == "",
          f"desktop-file-validate: {validated.stdout} {validated.stderr}")
    entry = dict(re.findall(r"^([A-Za-z]+)=(.*)$", read(desktop), re.M))
    check(os.path.islink(os.path.join(root, "usr/bin", entry["Exec"].split()[0])), f"Exec: {entry['Exec']}")
    check(os.path.isfile(os.path.join(root, f"usr/share/icons/hicolor/scalable/apps/{entry['Icon']}.svg")),
          f"Icon: {entry['Icon']}")
    linked = run([os.path.join(root, "usr/bin/vandrelix"), "--version"],
                 env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    check(linked.returncode == 0 and linked.stdout.strip() == fields["Version"],
          f"unpacked program --version: {linked.returncode} {linked.stdout} {linked.stderr}")

print("PASSED")
