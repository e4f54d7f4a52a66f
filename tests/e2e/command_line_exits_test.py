#!/usr/bin/env python3
"""The exit codes of --report and --export tell what happened, with the reason on stderr: 2 for a command
that cannot be right (a start after the end, an unknown MIME type), 1 with the system's own message when
the output cannot be written (a full disk, a read-only or missing folder, /dev/full, a file size limit),
and folder messages that name what is wrong. Full and read-only disks are small tmpfs mounts in a private
mount namespace; without the right to mount, those cases are skipped (exit 77 when nothing failed).

    command_line_exits_test.py VANDRELIX DICTIONARY"""
import datetime
import os
import resource
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import READINGS_SCHEMA  # noqa: E402

program, dictionary = sys.argv[1], sys.argv[2]
failures = []
skipped = []

SENSOR = ("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, FREQUENCY, TEMPERATURE_MIN, TEMPERATURE_MAX,"
          " DELETED, AREACODE) VALUES (7, 70, 'Estufa Norte', 4, -10, 40, 0, 1)")
DAY = "2009-07-05"
OLD = b"the earlier file\n"

# Runs the command with MOUNT a fresh tmpfs (the given options; "ro" is applied after the folder was
# prepared), the earlier file MOUNT/keep inside it, and "fill" filling what space is left. What the earlier
# file holds afterwards is printed after the command's own output, behind a marker.
MOUNTED = """
set -e
mount -t tmpfs -o "$1" tmpfs "$0" 2>/dev/null || exit 77
printf 'the earlier file\\n' > "$0/keep"
if [ "$2" = fill ]; then cat /dev/zero > "$0/filler" 2>/dev/null || true; fi
if [ "$2" = ro ]; then mount -o remount,ro "$0"; fi
shift 2
set +e
"$@"
rc=$?
printf '\\n@@keep@@'
cat "$0/keep"
exit $rc
"""


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def day_number(y, m, d):
    return (datetime.date(y, m, d) - datetime.date(1899, 12, 30)).days


def make_home(home):
    os.makedirs(os.path.join(home, "data"))
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    db.executescript(READINGS_SCHEMA)
    db.execute(SENSOR)
    db.execute("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)"
               " VALUES (7, 40, ?, 0, 21.5, 4, 20.1, 22.9)", (day_number(2009, 7, 5) + 0.5,))
    db.commit()
    db.close()


def file_size_limit(limit):
    def apply():
        # Past the limit a write fails with EFBIG instead of killing the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def run(env, args, mount=None, limit=None):
    """The command's result; with mount=(options, how), run in a private mount namespace on a tmpfs at
    {MOUNT} (how: "fill", "ro" or "plain"); None when mounting is not possible here."""
    command = [program, *args]
    if mount:
        folder = tempfile.mkdtemp(dir=env["VANDRELIX_HOME"])
        command = [a.replace("{MOUNT}", folder) for a in command]
        command = ["unshare", "-m", "sh", "-c", MOUNTED, folder, mount[0], mount[1], *command]
    result = subprocess.run(command, env=env, capture_output=True, timeout=120,
                            preexec_fn=file_size_limit(limit) if limit else None)
    if mount and result.returncode == 77:
        return None
    return result


with tempfile.TemporaryDirectory() as home:
    make_home(home)
    shutil.copy(dictionary, os.path.join(home, "vandrelix.dic"))
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=os.path.join(home, "VANDRELIX.conf"),
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    path = lambda name: os.path.join(home, name)
    with open(path("a-file"), "w") as f:
        f.write("not a folder\n")
    os.mkdir(path("out"))
    with open(path("old.pdf"), "wb") as f:
        f.write(OLD)

    report = ["--report", "1", "--from", DAY, "--to", DAY, "--sensors", "7", "--measures", "0"]
    export = ["--export", "--from", DAY, "--to", DAY]
    cases = [
        # name, arguments, exit code, texts on stderr, keyword arguments of run, the earlier file kept
        ("report: start after end", report[:3] + ["2009-07-06", "--to", DAY, "--out", path("r1.pdf")], 2,
         ["after the end date"], {}, None),
        ("report: unknown MIME type", report + ["--mime", "text/plain", "--out", path("r2.pdf")], 2,
         ["unknown MIME type", "text/plain"], {}, None),
        ("report: MIME type in the wrong case", report + ["--mime", "TEXT/HTML", "--out", path("r3.pdf")], 2,
         ["unknown MIME type"], {}, None),
        ("report: /dev/full", report + ["--out", "/dev/full"], 1, ["/dev/full", "No space left on device"], {},
         None),
        ("report: missing folder", report + ["--out", path("missing/r.pdf")], 1, ["No such file or directory"],
         {}, None),
        ("report: file size limit", report + ["--out", path("old.pdf")], 1, ["File too large"],
         {"limit": 1000}, path("old.pdf")),
        ("report: full disk", report + ["--out", "{MOUNT}/keep"], 1, ["No space left on device"],
         {"mount": ("size=64k", "fill")}, "mounted"),
        ("report: read-only folder", report + ["--out", "{MOUNT}/keep"], 1, ["Read-only file system"],
         {"mount": ("size=1m", "ro")}, "mounted"),
        ("report: a regular file is replaced", report + ["--out", path("replaced.pdf")], 0, [], {}, None),
        ("export: start after end", ["--export", "--from", "2009-07-06", "--to", DAY, "--dir", path("out")], 2,
         ["after the end date"], {}, None),
        ("export: folder is a file", export + ["--dir", path("a-file")], 1, [path("a-file"), "is not a folder"],
         {}, None),
        ("export: folder does not exist", export + ["--dir", path("nowhere")], 1,
         [path("nowhere"), "does not exist"], {}, None),
        ("export: file size limit", export + ["--dir", path("out")], 1, ["M0907050.", "File too large"],
         {"limit": 10}, None),
        ("export: full disk", export + ["--dir", "{MOUNT}"], 1, ["M0907050.", "No space left on device"],
         {"mount": ("size=64k", "fill")}, "mounted"),
        ("export: read-only folder", export + ["--dir", "{MOUNT}"], 1, ["cannot be written", "Read-only file system"],
         {"mount": ("size=1m", "ro")}, "mounted"),
    ]
    with open(path("replaced.pdf"), "wb") as f:
        f.write(OLD)
    for name, args, code, texts, options, kept in cases:
        result = run(env, args, **options)
        if result is None:
            skipped.append(name)
            continue
        stderr = result.stderr.decode("utf-8", "replace")
        check(result.returncode == code, f"{name}: exit {result.returncode}, expected {code}; stderr {stderr!r}")
        for text in texts:
            check(text in stderr, f"{name}: {text!r} on stderr: {stderr!r}")
        if code == 2 and "--out" in args:
            check(not os.path.exists(args[args.index("--out") + 1]), f"{name}: no file written")
        if kept == "mounted":
            check(result.stdout.endswith(b"@@keep@@" + OLD), f"{name}: the earlier file kept: {result.stdout[-80:]!r}")
        elif kept:
            with open(kept, "rb") as f:
                check(f.read() == OLD, f"{name}: the earlier file kept")
    with open(path("replaced.pdf"), "rb") as f:
        check(f.read(5) == b"%PDF-", "a regular file is replaced by the report")
    check(stat.S_IMODE(os.stat(path("replaced.pdf")).st_mode) == 0o640, "the report is written 0640")
    check(os.listdir(path("out")) == [], f"nothing left behind in the export folder: {os.listdir(path('out'))}")

    # A pipe is written in place: the report arrives on standard output.
    piped = subprocess.run([program, *report, "--out", "/dev/stdout"], env=env, capture_output=True, timeout=120)
    check(piped.returncode == 0 and piped.stdout.startswith(b"%PDF-"),
          f"report to a pipe: exit {piped.returncode}, {piped.stdout[:10]!r} {piped.stderr[-200:]!r}")

    # The folder's message in the user's language.
    os.makedirs(path("cfg/Halvern Vandrelix"), exist_ok=True)
    with open(path("cfg/Halvern Vandrelix/vandrelix.ini"), "w") as f:
        f.write("[LANGUAGE]\nLANGINDEX=pt-PT\n")
    result = run(env, export + ["--dir", path("a-file")])
    check(result.returncode == 1 and "não é uma pasta" in result.stderr.decode(),
          f"Portuguese folder message: {result.returncode} {result.stderr!r}")

for name in skipped:
    print(f"skipped (mounting a tmpfs is not possible here): {name}")
if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
if skipped:
    sys.exit(77)
print(f"command-line exits: all {len(cases) + 2} cases passed")
