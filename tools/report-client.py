#!/usr/bin/env python3
"""A small client of the station's report server, meant to be copied into other programs.

    report-client.py [--url URL] --user USER --password PASSWORD [--salt SALT] list
    report-client.py ... params REPORT_ID
    report-client.py ... fetch REPORT_ID OUT_FILE [--mime TYPE] [--from YYYY-MM-DD] [--to YYYY-MM-DD]
                                                  [--sensors 101,102] [--measures 0,2]

Every call carries a fresh nonce and MD5(user + password + nonce + salt) in hexadecimal; the salt is the
station's RPCSERVER_SALT setting (the default below unless the site changed it). Dates default to today
on the station, lists to none. Exits 1 with the server's fault text when a call is refused."""
import argparse
import datetime
import hashlib
import secrets
import sys
import xmlrpc.client

DEFAULT_SALT = "KestralVondMiraquelTessHobanUy"


def credentials(user, password, salt):
    """The three arguments every method starts with."""
    nonce = secrets.token_hex(16)
    digest = hashlib.md5((user + password.strip() + nonce + salt).encode("utf-8")).hexdigest()
    return user, nonce, digest


def day(text):
    return xmlrpc.client.DateTime(datetime.datetime.strptime(text, "%Y-%m-%d"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--url", default="http://127.0.0.1:8080/RPC2")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", required=True)
    parser.add_argument("--salt", default=DEFAULT_SALT)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("list", help="the reports and their output types")
    params = commands.add_parser("params", help="the input form of a report (XML)")
    params.add_argument("report_id", type=int)
    fetch = commands.add_parser("fetch", help="render a report into a file")
    fetch.add_argument("report_id", type=int)
    fetch.add_argument("out_file")
    fetch.add_argument("--mime", default="application/pdf",
                       choices=["application/pdf", "application/vnd.ms-excel", "text/html"])
    fetch.add_argument("--from", dest="date_from", type=day)
    fetch.add_argument("--to", dest="date_to", type=day)
    fetch.add_argument("--sensors", default="", help="comma-separated sensor ids")
    fetch.add_argument("--measures", default="", help="comma-separated codes: 0 temperature, 1 light, 2 humidity")
    args = parser.parse_args()

    server = xmlrpc.client.ServerProxy(args.url)
    auth = credentials(args.user, args.password, args.salt)
    try:
        if args.command == "list":
            for report in server.ReportServer.GetReportList(*auth):
                types = ", ".join(cap["MIME"] for cap in report["MIMETYPES"])
                print(f'{report["ID"]}\t{report["TEXT"]}\t{report["REPORT_GROUP"]}\t{types}')
        elif args.command == "params":
            sys.stdout.write(server.ReportServer.GetReportParams(*auth, args.report_id))
        else:
            members = {}
            if args.date_from:
                members["dataini"] = args.date_from
            if args.date_to:
                members["datafim"] = args.date_to
            if args.sensors:
                members["sensors"] = args.sensors
            if args.measures:
                members["measures"] = args.measures
            data = server.ReportServer.GetReport(*auth, args.report_id, args.mime, members).data
            if not data:
                print(f"report {args.report_id} is not known to the station", file=sys.stderr)
                return 1
            with open(args.out_file, "wb") as f:
                f.write(data)
            print(f"{args.out_file}: {len(data)} bytes")
    except xmlrpc.client.Fault as fault:
        print(f"refused ({fault.faultCode}): {fault.faultString}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
