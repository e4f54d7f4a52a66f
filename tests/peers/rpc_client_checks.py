#!/usr/bin/env python3
"""The report server as a client sees it, with Python's xmlrpc.client and a raw HTTP client.

    rpc_client_checks.py conformance PORT USER PASSWORD SALT
        every fault of the three methods with code and text, digests, the reports, introspection,
        fault 999, deflate both ways and a deflate bomb. The station must hold sensor 101 "Estufa" with
        today's temperature readings saved, and have 101 in its live table.
    rpc_client_checks.py load PORT USER PASSWORD SALT CLIENTS ROUNDS [before-save]
        CLIENTS threads fetching the report list and reports 1 and 4 ROUNDS times each, every answer
        checked (report 1 lists sensor 101's saved readings, unless before-save: then it need only be a
        page). Prints "calls N seconds S".
    rpc_client_checks.py online PORT USER PASSWORD SALT
        one call of report 4; prints "fault CODE TEXT" or "bytes N".

Exits 1 with "FAILED: ..." lines on the first failed check."""
import datetime
import hashlib
import http.client
import os
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client
import zlib

mode, port, user, password, salt = sys.argv[1:6]
URL = f"http://127.0.0.1:{port}/RPC2"


def fail(message):
    print("FAILED: " + message, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def digest(nonce, who=None, secret=None, upper=False):
    text = (user if who is None else who) + (password if secret is None else secret).strip() + nonce + salt
    hexdigest = hashlib.md5(text.encode("utf-8")).hexdigest()
    return hexdigest.upper() if upper else hexdigest


def proxy():
    return xmlrpc.client.ServerProxy(URL)


def expect_fault(call, code, text, what):
    try:
        result = call()
    except xmlrpc.client.Fault as fault:
        check(fault.faultCode == code and fault.faultString == text,
              f"{what}: fault {fault.faultCode} {fault.faultString!r}, expected {code} {text!r}")
        return
    fail(f"{what}: answered {str(result)[:80]!r}, expected fault {code} {text!r}")


def pdf_text(data):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data)
        f.flush()
        return subprocess.run(["pdftotext", "-layout", f.name, "-"], capture_output=True, text=True,
                              check=True).stdout


def today():
    return xmlrpc.client.DateTime(datetime.datetime.combine(datetime.date.today(), datetime.time()))


def conformance():
    server = proxy()
    good = ("someone-else", "n1", digest("n1"))
    list_ = server.ReportServer.GetReportList
    params_ = server.ReportServer.GetReportParams
    report = server.ReportServer.GetReport
    faults = [
        # GetReportList: count, then each type in order, then the digest.
        (lambda: list_("u", "n"), "Invalid Params"),
        (lambda: list_("u", "n", "d", "x"), "Invalid Params"),
        (lambda: list_(1, 1, 1), "Invalid Param type (User)"),
        (lambda: list_("u", 7, 1), "Invalid Param type (Nonce)"),
        (lambda: list_("u", "n", 5), "Invalid Param type (MD5Password)"),
        (lambda: list_(user, "n1", digest("n2")), "Invalid user/password combination"),
        (lambda: list_(user, "n1", ""), "Invalid user/password combination"),
        (lambda: list_(user, "n1", digest("n1", secret=password + "x")), "Invalid user/password combination"),
        # GetReportParams
        (lambda: params_(*good), "Invalid Params"),
        (lambda: params_(1, "n", "d", 1), "Invalid Param type (User)"),
        (lambda: params_("u", 2.5, "d", 1), "Invalid Param type (Nonce)"),
        (lambda: params_("u", "n", True, 1), "Invalid Param type (MD5Password)"),
        (lambda: params_("u", "n", "d", "1"), "Invalid Param type (ReportID)"),
        (lambda: params_(user, "n1", "0" * 32, 1), "Invalid user/password combination"),
        # GetReport
        (lambda: report(*good, 1, "application/pdf"), "Invalid Params"),
        (lambda: report([], "n", "d", 1, "m", {}), "Invalid Param type (User)"),
        (lambda: report("u", {}, "d", 1, "m", {}), "Invalid Param type (Nonce)"),
        (lambda: report("u", "n", 3, 1, "m", {}), "Invalid Param type (Password)"),
        (lambda: report("u", "n", "d", "1", "m", {}), "Invalid Param type (ReportID)"),
        (lambda: report("u", "n", "d", 1, 2, {}), "Invalid Param type (MimeType)"),
        (lambda: report("u", "n", "d", 1, "m", []), "Invalid Param type (Params)"),
        (lambda: report(*good, 1, "text/html", ["dataini"]), "Invalid Param type (Params)"),
        (lambda: report(user, "n1", digest("n9"), 1, "text/html", {}), "Invalid user/password combination"),
        # Members of Params of the wrong type, found without regard to case.
        (lambda: report(*good, 1, "text/html", {"dataini": "2024-01-01"}), "TStruct.GetDate(dataini) - Item is not a date"),
        (lambda: report(*good, 1, "text/html", {"DataFim": 5}), "TStruct.GetDate(datafim) - Item is not a date"),
        (lambda: report(*good, 1, "text/html", {"sensors": 101}), "TStruct.GetString(sensors) - Item is not a string"),
        (lambda: report(*good, 1, "text/html", {"MEASURES": today()}), "TStruct.GetString(measures) - Item is not a string"),
    ]
    for number, (call, text) in enumerate(faults):
        expect_fault(call, 1, text, f"fault case {number}")

    # Lists are whole numbers only: text that could change the query is refused by the report module.
    try:
        report(*good, 1, "text/html", {"sensors": "101) or (1=1"})
        fail("a sensor list that is not numbers was accepted")
    except xmlrpc.client.Fault as fault:
        check(fault.faultCode == 1 and "Sensors" in fault.faultString, f"list refusal: {fault}")

    # Digests: lower and upper case, any User argument, a nonce used again.
    for case, call in [("lower", lambda: list_(user, "abc", digest("abc"))),
                       ("upper", lambda: list_(user, "abc", digest("abc", upper=True))),
                       ("other user", lambda: list_("not-" + user, "abc", digest("abc"))),
                       ("nonce again", lambda: list_(user, "abc", digest("abc")))]:
        reports = call()
        check(len(reports) == 5, f"{case}: five reports")
    check(password != password.strip(), "the configured password has blanks around it")

    reports = list_(*good)
    check([r["ID"] for r in reports] == [1, 2, 3, 4, 5], f"report ids {[r['ID'] for r in reports]}")
    check(reports[0]["NAME"] == "Sensors_Log" and reports[0]["TEXT"] == "Sensors Log", f"report 1 {reports[0]}")
    check(reports[4]["NAME"] == "Audit_Trail" and reports[4]["TEXT"] == "Audit Trail", f"report 5 {reports[4]}")
    check([r["REPORT_GROUP"] for r in reports] == ["Report\\Data"] * 3 + ["Report\\Online", "Report\\Audit"],
          "report groups")
    check(all(r["DESCRIPTION"] == "No description yet!" for r in reports[:4]), "descriptions")
    check(reports[4]["DESCRIPTION"] == "Changes made through the program. Parameters: a date range only.",
          f"the audit trail says it takes a date range only: {reports[4]['DESCRIPTION']!r}")
    check(reports[4]["MIMETYPES"] == reports[0]["MIMETYPES"], "the audit trail in the same formats")
    check(reports[3]["MIMETYPES"] == [{"MIME": "application/pdf", "MODE": "OPEN,SAVE,SHOW"},
                                      {"MIME": "application/vnd.ms-excel", "MODE": "OPEN,SAVE,SHOW"},
                                      {"MIME": "text/html", "MODE": "SHOW"}], f"mime types {reports[3]['MIMETYPES']}")
    # The members go on the wire in the order of the report info.
    raw = raw_post(xmlrpc.client.dumps(good, "ReportServer.GetReportList").encode())[2].decode()
    names = [raw.find(f"<name>{m}</name>") for m in ("ID", "NAME", "TEXT", "REPORT_GROUP", "DESCRIPTION", "MIMETYPES")]
    check(-1 not in names and names == sorted(names), f"member order {names}")

    # Parameter documents.
    doc4 = params_(*good, 4)
    check(doc4 == "\r\n".join(['<?xml version="1.0" encoding="UTF-8"?>', "<params>", "<tab>",
                              "<title>Options</title>", "</tab>", "</params>"]) + "\r\n", f"document of 4 {doc4!r}")
    doc1 = params_(*good, 1)
    lines = doc1.split("\r\n")
    check(lines[-1] == "" and "\n" not in doc1.replace("\r\n", ""), "lines end in CR LF")
    expected = ['<?xml version="1.0" encoding="UTF-8"?>', "<params>", "<tab>", "<title>Options</title>",
                "<param>", "<name>dataini</name>", "<label>Initial date</label>", "<type>date</type>", "<x>10</x>",
                "<y>10</y>", "<w>120</w>", "<h>20</h>", "<save>true</save>", "</param>",
                "<param>", "<name>datafim</name>", "<label>End date</label>", "<type>date</type>", "<x>200</x>",
                "<y>10</y>", "<w>120</w>", "<h>20</h>", "<save>true</save>", "</param>",
                "<param>", "<name>sensors</name>", "<label>Sensors</label>", "<type>multiple</type>", "<x>10</x>",
                "<y>60</y>", "<w>340</w>", "<h>160</h>", "<values>",
                "<item>", "<id>103</id>", "<text>A &amp; B &lt;x&gt;</text>", "</item>",
                "<item>", "<id>101</id>", "<text>Estufa</text>", "</item>",
                "<item>", "<id>102</id>", "<text>Velho</text>", "</item>",
                "</values>", "</param>",
                "<param>", "<name>measures</name>", "<label>Measures</label>", "<type>multiple</type>", "<x>10</x>",
                "<y>240</y>", "<w>170</w>", "<h>80</h>", "<values>",
                "<item>", "<id>0</id>", "<text>Temperature</text>", "</item>",
                "<item>", "<id>2</id>", "<text>Humidity</text>", "</item>",
                "<item>", "<id>1</id>", "<text>Light</text>", "</item>",
                "</values>", "<save>true</save>", "</param>", "</tab>", "</params>", ""]
    for number, (got, want) in enumerate(zip(lines, expected)):
        check(got == want, f"document of 1, line {number + 1}: {got!r}, expected {want!r}")
    check(len(lines) == len(expected), f"document of 1 has {len(lines)} lines, expected {len(expected)}")
    doc5 = params_(*good, 5).split("\r\n")
    check(doc5 == expected[:24] + ["</tab>", "</params>", ""], f"document of 5: the two dates only {doc5!r}")
    doc2 = params_(*good, 2).split("\r\n")
    check("<type>single</type>" in doc2 and "<h>20</h>" in doc2[doc2.index("<name>measures</name>"):], "document of 2")
    check(params_(*good, 9).split("\r\n") == doc2, "an unknown id gets the document of a single choice")

    # Reports.
    html = report(*good, 1, "text/html", {"sensors": "101", "measures": "0", "dataini": today(), "datafim": today()})
    check(isinstance(html, xmlrpc.client.Binary), "a report comes back as base64")
    page = html.data.decode("utf-8")
    check("Estufa" in page and "21" in page, "report 1 lists the sensor's readings")
    blank = report(*good, 1, "text/html", {})
    check(blank.data and "Estufa" not in blank.data.decode("utf-8"), "an empty Params gives a blank document")
    check("Estufa" not in report(*good, 1, "text/html", {"sensors": [101], "measures": {"a": 0}}).data.decode(),
          "members holding arrays or structs are ignored")
    pdf = report(*good, 1, "application/pdf", {"sensors": "101", "measures": "0"}).data
    check(pdf.startswith(b"%PDF"), "PDF")
    check(report(*good, 3, "application/vnd.ms-excel", {"sensors": "101", "measures": "0"}).data[:4] ==
          b"\xd0\xcf\x11\xe0", "spreadsheet")
    check(report(*good, 1, "application/screen", {}).data.startswith(b"%PDF"), "the screen target comes as PDF")
    check(report(*good, 1, "something/else", {}).data.startswith(b"%PDF"), "other types come as PDF")
    # A range that ends before it starts has no rows, and is no error.
    later = xmlrpc.client.DateTime((datetime.date.today() + datetime.timedelta(days=1)).strftime("%Y%m%dT00:00:00"))
    backwards = report(*good, 1, "text/html", {"sensors": "101", "measures": "0", "dataini": later,
                                               "datafim": today()}).data.decode("utf-8")
    check("<title>Sensors Log</title>" in backwards and "21.50" in page and "21.50" not in backwards,
          "a range that ends before it starts gives the report without rows")
    online = report(*good, 4, "application/pdf", {"dataini": xmlrpc.client.DateTime("19990101T00:00:00")}).data
    check("Estufa" in pdf_text(online), "report 4 lists the live sensor whatever the dates")
    check(report(*good, 7, "application/pdf", {}).data == b"", "an unknown report id gives empty base64")
    # The audit trail: the station recorded one change today; sensors and measures are not asked for.
    audit = report(*good, 5, "text/html", {"dataini": today(), "datafim": today()}).data.decode("utf-8")
    for phrase in ("Audit Trail", "auditor", "Sensor &quot;Estufa&quot; (101): Temperature Max", ">30</td>",
                   ">35</td>"):
        check(phrase in audit, f"report 5 lists the recorded change: {phrase!r}")
    earlier = xmlrpc.client.DateTime("19990101T00:00:00")
    check("auditor" not in report(*good, 5, "text/html", {"dataini": earlier, "datafim": earlier}).data.decode(),
          "report 5 keeps to its dates")
    check("Estufa" in pdf_text(report(*good, 5, "application/pdf", {"dataini": today(), "datafim": today()}).data),
          "report 5 as PDF")
    body = raw_post(xmlrpc.client.dumps(good + (1, "text/html", {}), "ReportServer.GetReport").encode())[2]
    encoded = body[body.index(b"<base64>") + 8:body.index(b"</base64>")]
    check(len(encoded) > 200 and b"\n" not in encoded and b"\r" not in encoded, "base64 without line breaks")

    # Introspection.
    methods = server.system.listMethods()
    check(methods[:3] == ["ReportServer.GetReportList", "ReportServer.GetReportParams", "ReportServer.GetReport"],
          f"methods {methods}")
    check({"system.listMethods", "system.methodHelp", "system.methodSignature"} <= set(methods), "introspection")
    for name, help_, signature in [
            ("ReportServer.GetReportList", "Get Report List", "array (string User,string Nonce,string MD5Password)"),
            ("ReportServer.GetReportParams", "Get Report Params",
             "string (string User,string Nonce,string MD5Password,int ReportID)"),
            ("ReportServer.GetReport", "Execute Repor",
             "string (string User, string Nonce, string MD5Password, int ReportID, string MimeType, array Params)")]:
        check(server.system.methodHelp(name) == help_, f"help of {name}")
        check(server.system.methodSignature(name) == signature, f"signature of {name}")

    # The XML-RPC layer's own faults.
    expect_fault(lambda: server.ReportServer.GetReports(*good), 999,
                 "Requested method was not registered on the server", "unknown method")
    for garbage in (b"garbage", b"<?xml version='1.0'?><methodCall><methodName>x", b""):
        status, headers, answer = raw_post(garbage)
        check(status == 200 and headers.get("content-type") == "text/xml", f"garbage answered {status} {headers}")
        fault = fault_of(answer)
        check(fault and fault[0] == 999, f"garbage {garbage[:10]!r}: {answer[:200]!r}")

    # Deflate both ways.
    call = xmlrpc.client.dumps(good, "ReportServer.GetReportList").encode()
    status, headers, answer = raw_post(zlib.compress(call), {"Content-Encoding": "deflate", "Accept-Encoding": "deflate"})
    check(status == 200 and headers.get("content-encoding") == "deflate", f"deflate answer {status} {headers}")
    reports = xmlrpc.client.loads(zlib.decompress(answer))[0][0]
    check([r["ID"] for r in reports] == [1, 2, 3, 4, 5], "a deflated call is answered")
    status, headers, answer = raw_post(call, {"Accept-Encoding": "gzip, deflate"})
    check(headers.get("content-encoding") == "deflate", f"deflate preferred when named: {headers}")
    check(len(xmlrpc.client.loads(zlib.decompress(answer))[0][0]) == 5, "one layer of compression")
    status, headers, answer = raw_post(call, {"Accept-Encoding": "identity"})
    check("content-encoding" not in headers and b"Sensors Log" in answer, "no compression unless accepted")
    # A bomb: 1 GiB of zeros in about 1 MiB. Refused once the inflated bound is passed.
    bomb = zlib.compressobj(9)
    chunk = b"\0" * (1 << 20)
    packed = b"".join(bomb.compress(chunk) for _ in range(1024)) + bomb.flush()
    check(len(packed) < (1 << 20), "the bomb fits the body bound")
    started = time.monotonic()
    status, _, _ = raw_post(packed, {"Content-Encoding": "deflate"})
    check(status == 413, f"deflate bomb answered {status}")
    check(time.monotonic() - started < 30, "the bomb is not expanded")
    status, _, _ = raw_post(b"x" * ((1 << 20) + 1))
    check(status == 413, f"an oversized body answered {status}")
    check(len(list_(*good)) == 5, "the server still answers")
    print("conformance: all checks passed")


def raw_post(body, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=60)
    connection.request("POST", "/RPC2", body=body, headers=dict({"Content-Type": "text/xml"}, **(headers or {})))
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, {k.lower(): v for k, v in response.getheaders()}, data


def fault_of(answer):
    try:
        xmlrpc.client.loads(answer)
    except xmlrpc.client.Fault as fault:
        return fault.faultCode, fault.faultString
    return None


def load(clients, rounds, before_save):
    errors = []

    def client(number):
        try:
            server = proxy()
            for r in range(rounds):
                nonce = f"{number}-{r}"
                auth = (user, nonce, digest(nonce))
                reports = server.ReportServer.GetReportList(*auth)
                if [x["ID"] for x in reports] != [1, 2, 3, 4, 5]:
                    errors.append(f"client {number}: list {reports}")
                page = server.ReportServer.GetReport(*auth, 1, "text/html", {"sensors": "101", "measures": "0"})
                text = page.data.decode("utf-8")
                if "</html>" not in text or not (before_save or "Estufa" in text):
                    errors.append(f"client {number}: report 1 without the sensor")
                online = server.ReportServer.GetReport(*auth, 4, "text/html", {})
                if "Estufa" not in online.data.decode("utf-8"):
                    errors.append(f"client {number}: report 4 without the live sensor")
        except Exception as e:  # noqa: BLE001 - every failure is a finding
            errors.append(f"client {number}: {e!r}")

    started = time.monotonic()
    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - started
    check(not errors, "; ".join(errors[:5]))
    print(f"calls {clients * rounds * 3} seconds {seconds:.2f}")


if mode == "conformance":
    conformance()
elif mode == "online":
    try:
        data = proxy().ReportServer.GetReport(user, "n", digest("n"), 4, "text/html", {}).data
        print(f"bytes {len(data)}")
    except xmlrpc.client.Fault as fault:
        print(f"fault {fault.faultCode} {fault.faultString}")
elif mode == "load":
    load(int(sys.argv[6]), int(sys.argv[7]), sys.argv[8:] == ["before-save"])
else:
    fail("unknown mode " + mode)
