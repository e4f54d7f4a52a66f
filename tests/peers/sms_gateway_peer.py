#!/usr/bin/env python3
"""HTTP peer standing in for the SMS gateway in the alert tests.

Listens on 127.0.0.1 (a free port), prints "READY <port>" once it accepts connections, records every
request as one JSON line in the log file (method, raw path with query, headers in order, body in
base64, and the form fields as a standard application/x-www-form-urlencoded reader parses the body, or
the query of a GET) before answering, and answers every request with the configured status and one of:
  the reply text (default),
  --echo         the request echoed back: its form fields as parsed, its raw body and its path (JSON),
  --reply-bytes  a reply of that many bytes, the reply text followed by filler, sent in pieces.
"""
import argparse
import base64
import json
import sys
from urllib.parse import parse_qsl, urlsplit

from http_peer import QuietHandler, serve


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True, help="file that receives one JSON line per request")
    parser.add_argument("--reply", default="OK", help="response body (sent as UTF-8)")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--echo", action="store_true")
    parser.add_argument("--reply-bytes", type=int, default=0)
    args = parser.parse_args()

    class Handler(QuietHandler):
        def _record_and_answer(self) -> None:
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            if self.command == "POST":
                form_text = body.decode("utf-8", errors="replace")
            else:
                form_text = urlsplit(self.path).query
            form = parse_qsl(form_text, keep_blank_values=True, encoding="utf-8", errors="replace")
            record = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode("ascii"),
                "form": form,
            }
            # Written before the answer, so the record is complete once the client has its reply.
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps(record) + "\n")
            if args.echo:
                payload = json.dumps({"form": form, "body": body.decode("utf-8", errors="replace"),
                                      "path": self.path}, ensure_ascii=False).encode("utf-8")
            else:
                payload = args.reply.encode("utf-8")
            size = max(args.reply_bytes, len(payload))
            self.send_response(args.status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            try:
                self.wfile.write(payload)
                filler = b"x" * (1 << 20)
                left = size - len(payload)
                while left > 0:
                    self.wfile.write(filler[:left])
                    left -= len(filler)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client stopped reading: what a capped reader is meant to do

        do_GET = _record_and_answer
        do_POST = _record_and_answer

    return serve(Handler)


if __name__ == "__main__":
    sys.exit(main())
