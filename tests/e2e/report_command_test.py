#!/usr/bin/env python3
"""The headless report command against a fixture database, its outputs read by real readers: pdftotext and
pdffonts for PDF, xmllint for XHTML (validated against the XHTML 1.0 DTD when the W3C catalogue is installed),
xlrd for the spreadsheet and, when installed, LibreOffice converting it. Refused parameters exit with 2, one
line on stderr and no file.

    report_command_test.py VANDRELIX DICTIONARY XLRD_PYTHON"""
import datetime
import json
import math
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

program, dictionary, xlrd_python = sys.argv[1], sys.argv[2], sys.argv[3]
XLS_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "read_xls.py")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import READINGS_SCHEMA  # noqa: E402
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


SENSORS = [(7, "Estufa Norte", 4), (3, "Armazém", 3), (12, "Câmara frigorífica", 24)]
DAY = datetime.datetime(2025, 12, 8)


def day_number(moment):
    return (moment - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def make_home(home):
    os.makedirs(os.path.join(home, "data"))
    shutil.copy(dictionary, os.path.join(home, "vandrelix.dic"))
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    db.executescript(READINGS_SCHEMA)
    for sid, description, frequency in SENSORS:
        db.execute("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, FREQUENCY, TEMPERATURE_MIN, TEMPERATURE_MAX,"
                   " LIGHT_MIN, LIGHT_MAX, HUMIDITY_MIN, HUMIDITY_MAX, DELETED)"
                   " VALUES (?, ?, ?, ?, -10, 40.5, 10, 1000, 20, 90, 0)", (sid, sid * 10, description, frequency))
    rows = []
    for quarter in range(96):
        moment = DAY + datetime.timedelta(minutes=15 * quarter)
        for sid, _, _ in SENSORS:
            for tipo in (0, 1, 2):
                value = {0: 18 + 5 * math.sin(quarter / 15 + sid), 1: 1300 + 250 * math.sin(quarter / 20),
                         2: 60 + 10 * math.cos(quarter / 10 + sid)}[tipo]
                rows.append((sid, day_number(moment), tipo, round(value, 2), 12, round(value - 0.5, 2),
                             round(value + 0.7, 2)))
    # A shutdown at 10:14 after the save of 10:00.
    rows.append((7, day_number(DAY + datetime.timedelta(hours=10, minutes=14)), 0, -3.25, 56, -4.0, -2.5))
    db.executemany("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)"
                   " VALUES (?, 40, ?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()


# The audit trail as the station creates it, with entries out of time order and one of the next day.
AUDIT_TABLE = """
CREATE TABLE audit_trail (ID INTEGER PRIMARY KEY AUTOINCREMENT, DATAHORA REAL NOT NULL, USERNAME TEXT, WHAT TEXT,
 OLDVALUE TEXT, NEWVALUE TEXT);
"""
LONG_WHAT = 'Sensor "Câmara frigorífica de vacinas do piso dois, lado nascente" (12): Temperature Max'
LONG_PHONES = ",".join(f"+35191000000{n}" for n in range(1, 8))
AUDIT = [
    (DAY + datetime.timedelta(hours=9, minutes=41, seconds=30), "ana", 'Sensor "Estufa Norte" (7): Temperature Max',
     "8", "7.5"),
    (DAY + datetime.timedelta(hours=15, minutes=2), "ana", "Setting SMS_USERPASSWORD", "(hidden)", "(hidden)"),
    (DAY + datetime.timedelta(hours=12), "maria.silva", LONG_WHAT, "", LONG_PHONES),
    (DAY + datetime.timedelta(days=1, hours=8), "ana", "Setting EMAIL_HOST", "", "next-day.example.org"),
]


def add_audit(home):
    db = sqlite3.connect(os.path.join(home, "data", "vandrelix.sq3"))
    db.executescript(AUDIT_TABLE)
    db.executemany("INSERT INTO audit_trail (DATAHORA, USERNAME, WHAT, OLDVALUE, NEWVALUE) VALUES (?, ?, ?, ?, ?)",
                   [(day_number(moment), *texts) for moment, *texts in AUDIT])
    db.commit()
    db.close()


def run(env, *args):
    return subprocess.run([program, *args], env=env, capture_output=True, text=True, timeout=120)


def report(env, out, report_id, mime=None, sensors="7,3", measures="0,2", day_to="2025-12-08"):
    args = ["--report", str(report_id), "--from", "2025-12-08", "--to", day_to, "--sensors", sensors,
            "--measures", measures, "--out", out]
    if mime:
        args += ["--mime", mime]
    result = run(env, *args)
    check(result.returncode == 0, f"report {report_id} {mime}: exit {result.returncode}, stderr {result.stderr!r}")
    check(os.path.getsize(out) > 0 if os.path.exists(out) else False, f"report {report_id} {mime}: file written")
    return result


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def check_pdf(path, expected, name):
    text = pdf_text(path)
    pages = pdf_pages(path)
    for phrase in expected + [f"Page 1 of {pages}", f"Page {pages} of {pages}"]:
        check(phrase in text, f"{name}: pdftotext finds {phrase!r}")
    fonts = subprocess.run(["pdffonts", path], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    check(fonts, f"{name}: the PDF names its fonts")
    for line in fonts:
        check(line.split()[-5] == "yes", f"{name}: font embedded: {line}")
    return text, pages


def check_xhtml(path, expected, name):
    result = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check(result.returncode == 0, f"{name}: xmllint accepts the XHTML: {result.stderr[:300]}")
    if os.path.exists("/etc/xml/catalog") and os.path.isdir("/usr/share/xml/w3c-sgml-lib"):
        valid = subprocess.run(["xmllint", "--noout", "--nonet", "--valid", path], capture_output=True, text=True)
        check(valid.returncode == 0, f"{name}: valid XHTML 1.0 Strict: {valid.stderr[:300]}")
    with open(path, encoding="utf-8") as f:
        content = f.read()
    for phrase in expected:
        check(phrase in content, f"{name}: the XHTML holds {phrase!r}")
    return content


def read_xls(path, name):
    """The workbook as xlrd reads it (on the interpreter python3-xlrd is installed for)."""
    result = subprocess.run([xlrd_python, XLS_READER, path], capture_output=True, text=True)
    check(result.returncode == 0, f"{name}: xlrd opens the workbook: {result.stderr[-500:]}")
    if result.returncode != 0:
        return None
    book = json.loads(result.stdout)
    check(not book["problems"], f"{name}: a sound container: {book['problems']}")
    return book


def cells_by_value(sheet):
    return {(c["value"] if c["type"] != "number" else float(c["value"])): c for c in sheet["cells"]}


def libreoffice_converts(path, name, expected):
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if not office:
        print(f"{name}: LibreOffice is not installed; its conversion is skipped")
        return
    outdir = os.path.join(os.path.dirname(path), "converted")
    result = subprocess.run([office, "--headless", "--norestore", "--convert-to", "csv", "--outdir", outdir, path],
                            capture_output=True, text=True, timeout=180)
    csv = os.path.join(outdir, os.path.splitext(os.path.basename(path))[0] + ".csv")
    check(result.returncode == 0 and os.path.exists(csv) and "Error" not in result.stderr,
          f"{name}: LibreOffice converts the workbook: {result.stdout} {result.stderr}")
    if os.path.exists(csv):
        with open(csv, encoding="utf-8", errors="replace") as f:
            content = f.read()
        for phrase in expected:
            check(phrase in content, f"{name}: LibreOffice reads {phrase!r}")


with tempfile.TemporaryDirectory() as home:
    make_home(home)
    env = dict(os.environ, VANDRELIX_HOME=home, VANDRELIX_MACHINE_CONFIG=os.path.join(home, "VANDRELIX.conf"),
               XDG_CONFIG_HOME=os.path.join(home, "cfg"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    out = lambda name: os.path.join(home, name)

    # PDF, every layout.
    report(env, out("log.pdf"), 1)
    text, pages = check_pdf(out("log.pdf"), ["Sensors Log", "Sensor ID", "Sensor", "Date", "Time", "Measure",
                                             "Value Min", "Value Max", "N. Measures", "Min.", "Max.", "Dates:",
                                             "08-12-2025", "(Temperature, Humidity)", "Armazém", "Estufa Norte",
                                             "Temperature", "Humidity", "-10.0", "40.5"], "log")
    check(pages >= 2, f"log: 2 sensors x 2 measures x 96 quarters span several pages, got {pages}")
    check("Light" not in text.replace("(Temperature, Humidity)", ""), "log: light was not asked for")
    # The shutdown row keeps its minute, beside the quarter hours.
    check(re.search(r"10:14\s+Temperature\s+-4\.00\s+-3\.25\s+-2\.50\s+56", text) is not None,
          "log: the 10:14 shutdown row with its values and count")
    check(re.search(r"10:15\s+Temperature", text) is not None, "log: 10:15 is shown as 10:15, not cut to 10:14")

    report(env, out("values.pdf"), 3, measures="0")
    text, _ = check_pdf(out("values.pdf"), ["Sensors Values", "Frequency", "Estufa Norte", "Armazém"], "values")
    # Frequency 4 and 3: four and three readings of the day.
    check(len(re.findall(r"\d\d:\d\d\s+Temperature", text)) == 7, "values: 4 + 3 slots of the day")

    report(env, out("graph.pdf"), 2, sensors="7,3,12", measures="0")
    check_pdf(out("graph.pdf"), ["Sensors Graph", "Date", "Time", "Estufa Norte", "Armazém", "Câmara frigorífica",
                                 "(Temperature)"], "graph")

    report(env, out("online.pdf"), 4)
    text, pages = check_pdf(out("online.pdf"), ["Sensors Online", "Sensor ID", "RSSI", "Battery (V)",
                                                "Temperature (ºC)", "Humidity (%)", "Light (lux)"], "online")
    check(pages == 1, "online: an empty live table is one page of title, header and footer")

    # The audit trail: dates only. A database the station has not opened since the trail came has none yet.
    report(env, out("audit-none.pdf"), 5)
    check_pdf(out("audit-none.pdf"), ["Audit Trail", "Time", "User", "What", "Old value", "New value"], "audit, none")
    add_audit(home)
    report(env, out("audit.pdf"), 5)
    text, pages = check_pdf(out("audit.pdf"), ["Audit Trail", "Dates:", "08-12-2025", "ana", "maria.silva",
                                               "Estufa Norte", "Temperature Max", "7.5", "(hidden)"], "audit")
    check(pages == 1, f"audit: three entries on one page, got {pages}")
    times = [text.find(f"08-12-2025 {t}") for t in ("09:41:30", "12:00:00", "15:02:00")]
    check(-1 not in times and times == sorted(times), f"audit: in time order {times}")
    check("next-day.example.org" not in text, "audit: the next day's entry is outside the dates")
    words = " ".join(line for line in text.splitlines())
    for word in LONG_WHAT.split() + [p + "," for p in LONG_PHONES.split(",")[:-1]]:
        check(word in words, f"audit: the wrapped text keeps {word!r}")
    report(env, out("audit.html"), 5, mime="text/html")
    check_xhtml(out("audit.html"), ["<title>Audit Trail</title>", "Temperature Max", LONG_PHONES,
                                    "white-space:normal"], "audit")
    report(env, out("audit.xls"), 5, mime="application/vnd.ms-excel")
    book = read_xls(out("audit.xls"), "audit.xls")
    if book:
        cells = cells_by_value(book["sheets"][0])
        for whole in ("What", "Old value", LONG_WHAT, LONG_PHONES, "08-12-2025 12:00:00"):
            check(whole in cells, f"audit.xls: the cell {whole!r} whole")

    # XHTML.
    report(env, out("log.html"), 1, mime="text/html")
    check_xhtml(out("log.html"), ["<title>Sensors Log</title>", "Estufa Norte", "N. Measures", "Page 1 of"], "log")
    report(env, out("graph.html"), 2, mime="text/html", sensors="7,3", measures="0")
    check_xhtml(out("graph.html"), ["Sensors Graph", "data:image/png;base64,"], "graph")
    report(env, out("online.html"), 4, mime="text/html")
    check_xhtml(out("online.html"), ["Sensors Online", "Light (lux)"], "online")

    # Spreadsheets: numbers are numbers, headings bold, texts with their accents.
    report(env, out("log.xls"), 1, mime="application/vnd.ms-excel")
    book = read_xls(out("log.xls"), "log.xls")
    if book:
        sheet = book["sheets"][0]
        check(sheet["name"] == "Sensors Log", f"log.xls: the sheet is named after the report: {sheet['name']}")
        cells = cells_by_value(sheet)
        for heading in ("Sensor ID", "Value Min", "N. Measures"):
            check(heading in cells and cells[heading]["bold"], f"log.xls: the heading {heading!r} in bold")
        check("Armazém" in cells and "Câmara frigorífica" not in cells, "log.xls: the chosen sensors only")
        numbers = [c for c in sheet["cells"] if c["type"] == "number"]
        check(len(numbers) > 1000, f"log.xls: values are numbers, got {len(numbers)}")
        check(-3.25 in cells and cells[-3.25]["format"] == "0.00", "log.xls: the 10:14 reading as a number with two decimals")
        check(56.0 in cells and 40.5 in cells and -10.0 in cells, "log.xls: counts and limits are numbers")
        check(any(c["type"] == "text" and c["value"] == "10:14" for c in sheet["cells"]), "log.xls: times stay texts")
        headings = [c for c in sheet["cells"] if c["value"] == "Sensor ID"]
        check(len(headings) == 1, "log.xls: the column headings once, not once per page")
        check(not any(str(c["value"]).startswith("Page ") for c in sheet["cells"]), "log.xls: no page footers")
        value_min = cells["Value Min"]["col"]
        check(any(c["col"] == value_min and c["type"] == "number" for c in numbers), "log.xls: values stand under their heading")
    libreoffice_converts(out("log.xls"), "log.xls", ["Sensors Log", "Estufa Norte"])

    report(env, out("graph.xls"), 2, mime="application/vnd.ms-excel", sensors="7,3", measures="0")
    book = read_xls(out("graph.xls"), "graph.xls")
    if book:
        cells = cells_by_value(book["sheets"][0])
        check("Estufa Norte" in cells and 7.0 in cells, "graph.xls: the sensor headings with their ids")
    report(env, out("online.xls"), 4, mime="application/vnd.ms-excel")
    book = read_xls(out("online.xls"), "online.xls")
    if book:
        check("Light (lux)" in cells_by_value(book["sheets"][0]), "online.xls: the headings of an empty live table")

    # The user's language.
    os.makedirs(os.path.join(home, "cfg", "Halvern Vandrelix"), exist_ok=True)
    with open(os.path.join(home, "cfg", "Halvern Vandrelix", "vandrelix.ini"), "w") as f:
        f.write("[LANGUAGE]\nLANGINDEX=pt-PT\n")
    report(env, out("pt.pdf"), 1)
    text = pdf_text(out("pt.pdf"))
    for phrase in ("Registo dos sensores", "(Temperatura, Humidade)", "Página 1 de"):
        check(phrase in text, f"Portuguese: pdftotext finds {phrase!r}")
    report(env, out("pt-audit.pdf"), 5)
    text = pdf_text(out("pt-audit.pdf"))
    for phrase in ("Registo de auditoria", "Utilizador", "Alteração", "Valor anterior", "Valor novo", "Página 1 de"):
        check(phrase in text, f"Portuguese audit trail: pdftotext finds {phrase!r}")
    os.remove(os.path.join(home, "cfg", "Halvern Vandrelix", "vandrelix.ini"))

    # Refused parameters: exit 2, one line, no file.
    refused = [
        ["--report", "1", "--sensors", "7;3", "--out", out("r.pdf")],
        ["--report", "1", "--sensors", "7) or (1=1", "--out", out("r.pdf")],
        ["--report", "1", "--measures", "0,x", "--out", out("r.pdf")],
        ["--report", "1", "--from", "2025-13-01", "--out", out("r.pdf")],
        ["--report", "1", "--to", "2025-02-30", "--out", out("r.pdf")],
        ["--report", "1", "--from", "8/12/2025", "--out", out("r.pdf")],
        ["--report", "9", "--out", out("r.pdf")],
        ["--report", "6", "--out", out("r.pdf")],
        ["--report", "one", "--out", out("r.pdf")],
        ["--report", "1"],
        ["--report", "1", "--colour", "red", "--out", out("r.pdf")],
        ["--report", "1", "--out"],
        ["--report", "1", "--mime", "application/screen", "--out", out("r.pdf")],
        # Case matters: "TEXT/HTML" is no type the report is written as, and no wish for PDF either.
        ["--report", "1", "--mime", "TEXT/HTML", "--out", out("r.pdf")],
        ["--report", "1", "--mime", "text/plain", "--out", out("r.pdf")],
        ["--report", "1", "--from", "2025-12-09", "--to", "2025-12-08", "--out", out("r.pdf")],
    ]
    for args in refused:
        result = run(env, *args)
        lines = result.stderr.strip().splitlines()
        check(result.returncode == 2, f"{args}: exit 2, got {result.returncode}")
        check(len(lines) == 1 and lines[0].startswith("vandrelix: "), f"{args}: one line on stderr: {lines}")
        check(not os.path.exists(out("r.pdf")), f"{args}: no file written")

    # A database that is not there: exit 1, no file, and no empty database left behind.
    os.rename(os.path.join(home, "data", "vandrelix.sq3"), os.path.join(home, "data", "moved.sq3"))
    result = run(env, "--report", "1", "--out", out("r.pdf"))
    check(result.returncode == 1 and "database" in result.stderr, f"no database: exit 1, got {result.returncode}")
    check(len(result.stderr.strip().splitlines()) == 1, f"no database: one line: {result.stderr!r}")
    check(not os.path.exists(out("r.pdf")), "no database: no file")
    check(not os.path.exists(os.path.join(home, "data", "vandrelix.sq3")), "no database: none created")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("report command: all checks passed")
