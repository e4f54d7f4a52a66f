#!/usr/bin/env python3
"""HTTP peer standing in for the upgrade server in the upgrade tests.

Listens on 127.0.0.1 (a free port), prints "READY <port>" once it accepts connections, records every
request as one JSON line in the log file (path and User-Agent) before answering, and serves the files of
the root folder (404 for anything else, nothing outside the root). Answering modes:
  --status N      every request gets status N and --error-body as its body, whatever the path
  --cut-after N   a file's full Content-Length is announced, but the connection closes after N bytes
  --no-length     files are sent without a Content-Length, their end being the connection's close
"""
import argparse
import json
import os
import sys
from urllib.parse import unquote, urlsplit

from http_peer import QuietHandler, serve


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--error-body", default="error")
    parser.add_argument("--cut-after", type=int, default=-1)
    parser.add_argument("--no-length", action="store_true")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    class Handler(QuietHandler):
        def do_GET(self) -> None:  # noqa: N802 - the name http.server calls
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "agent": self.headers.get("User-Agent", "")}) + "\n")
            if args.status:
                self._answer(args.status, args.error_body.encode("utf-8"))
                return
            path = os.path.realpath(os.path.join(root, unquote(urlsplit(self.path).path).lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self._answer(404, b"not found")
                return
            with open(path, "rb") as f:
                body = f.read()
            if args.cut_after >= 0:
                self._answer(200, body, sent=body[: args.cut_after])
                self.close_connection = True
                return
            self._answer(200, body, announce=not args.no_length)

        def _answer(self, status: int, body: bytes, sent: bytes = None, announce: bool = True) -> None:
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            if announce:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.close_connection = True
            self.end_headers()
            try:
                self.wfile.write(body if sent is None else sent)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

    return serve(Handler)


if __name__ == "__main__":
    sys.exit(main())
