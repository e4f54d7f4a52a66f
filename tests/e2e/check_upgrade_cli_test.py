#!/usr/bin/env python3
"""vandrelix --check-upgrade against a real local HTTP server and a shared folder: what it prints and its
exit code (0 newer published, 1 not, 2 the check failed). A FIFO where a file is expected, in the share or
in the upgrade folder, never holds the check."""
import os
import socket
import stat
import subprocess
import sys
import tempfile

PROGRAM, PEER = sys.argv[1], sys.argv[2]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def publish(ini, version):
    """The published INI file of that version; None removes it."""
    if os.path.lexists(ini):
        os.remove(ini)
    if version is not None:
        with open(ini, "w", encoding="utf-8") as f:
            f.write(f"[vandrelix]\nversion={version}\nfile=setup.run\n")


def check_upgrade(home, url, seconds):
    """vandrelix --check-upgrade with the given upgrade address; raises TimeoutExpired past the seconds."""
    config = os.path.join(home, "VANDRELIX.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"[VANDRELIX]\nUPGRADE_URL={url}\n")
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=config,
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    env.pop("QT_QPA_PLATFORM", None)
    return subprocess.run([PROGRAM, "--check-upgrade"], env=env, capture_output=True, text=True, timeout=seconds)


def fifo_cases(home, published, ini, newer):
    """The share's INI file as a FIFO fails at once; a FIFO at the INI file's name in the upgrade folder is
    left alone."""
    failures = []
    os.makedirs(os.path.join(home, "upgrade"), exist_ok=True)
    local_fifo = os.path.join(home, "upgrade", "vandrelix_upgrade.ini")
    os.mkfifo(local_fifo)
    for name, in_share, code, expected in [("FIFO in the share", True, 2, "not a regular file"),
                                           ("FIFO in the upgrade folder", False, 0, "A newer version is published.")]:
        publish(ini, newer)
        if in_share:
            os.remove(ini)
            os.mkfifo(ini)
        try:
            run = check_upgrade(home, published, 20)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: the check still waits after 20 s")
            continue
        output = run.stdout + run.stderr
        if run.returncode != code or expected not in output:
            failures.append(f"{name}: exit {run.returncode} (expected {code}), output:\n{output}")
        if not stat.S_ISFIFO(os.lstat(local_fifo).st_mode):
            failures.append(f"{name}: the FIFO in the upgrade folder was replaced")
    return failures


def main():
    local = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    major, minor, release, build = (int(p) for p in local.split("."))
    newer = f"{major}.{minor}.{release + 1}.{build}"
    failures = []
    with tempfile.TemporaryDirectory() as home:
        published = os.path.join(home, "published")
        os.makedirs(published)
        ini = os.path.join(published, "vandrelix_upgrade.ini")
        server = subprocess.Popen([sys.executable, PEER, "--root", published, "--log", os.path.join(home, "log")],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            web = f"http://127.0.0.1:{port}/"
            cases = [
                # name, upgrade address, published version (None: no INI file), exit code, expected in the output
                ("newer over HTTP", web, newer, 0, f"Published version: {newer}\nA newer version is published."),
                ("same over HTTP", web, local, 1, f"Published version: {local}\nNo newer version is published."),
                ("newer in a folder", published, newer, 0, "A newer version is published."),
                ("three-part version", web, "1.2.3", 2, "is not four numbers"),
                ("no INI file", web, None, 2, "404"),
                ("unreachable", f"http://127.0.0.1:{free_port()}/", newer, 2, "Published version: unknown"),
            ]
            for name, url, version, code, expected in cases:
                publish(ini, version)
                run = check_upgrade(home, url, 60)
                output = run.stdout + run.stderr
                if run.returncode != code or expected not in output or f"Local version: {local}" not in output:
                    failures.append(f"{name}: exit {run.returncode} (expected {code}), output:\n{output}")
                if os.path.exists(os.path.join(home, "upgrade", "vandrelix_upgrade.ini")):
                    failures.append(f"{name}: the fetched INI file was left behind")
            failures += fifo_cases(home, published, ini, newer)
        finally:
            server.kill()
            server.wait()
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(cases) + 2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
