#!/usr/bin/env python3
"""SMTP peer (aiosmtpd) for the e-mail alert tests.

Listens on 127.0.0.1 (a free port) and prints "READY <port>". Writes to the output folder:
  events.log   one line per connection ("CONNECT") and per AUTH command ("AUTH <mechanism> tls=<0|1>")
               and per login decision ("LOGIN <user> accepted|rejected")
  msg-<n>.json envelope of each accepted message, whether it came over TLS and after a login, and the
               subject, From and To as Python's e-mail parser decodes them
  msg-<n>.eml  the message content exactly as received (after the DATA dot-unstuffing)
"""
import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl
import sys

try:
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
except ImportError:
    print("aiosmtpd is missing: install python3-aiosmtpd (scripts/install-deps.sh)", file=sys.stderr, flush=True)
    sys.exit(3)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert", help="PEM certificate; with --key, STARTTLS is offered")
    parser.add_argument("--key")
    parser.add_argument("--user", help="the one accepted login; with it, a login is required")
    parser.add_argument("--password", default="")
    parser.add_argument("--auth-without-tls", action="store_true",
                        help="offer AUTH on an unencrypted connection too")
    parser.add_argument("--reject-rcpt", action="append", default=[])
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    def record_event(line: str) -> None:
        with open(os.path.join(args.out, "events.log"), "a", encoding="utf-8") as log:
            log.write(line + "\n")

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else "?"
        record_event(f"LOGIN {login} {'accepted' if ok else 'rejected'}")
        return AuthResult(success=ok, handled=False)

    class Handler:
        count = 0

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in args.reject_rcpt:
                return f"550 5.1.1 <{address}>: Recipient address rejected: no such mailbox"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            base = os.path.join(args.out, f"msg-{Handler.count}")
            content = envelope.original_content or b""
            parsed = email.message_from_bytes(content, policy=email.policy.default)
            meta = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "tls": session.ssl is not None,
                "authenticated": bool(session.authenticated),
                "subject": str(parsed["Subject"] or ""),
                "from": str(parsed["From"] or ""),
                "to": [f"{a.username}@{a.domain}" for a in (parsed["To"].addresses if parsed["To"] else [])],
            }
            with open(base + ".eml", "wb") as raw:
                raw.write(content)
            with open(base + ".json", "w", encoding="utf-8") as out:
                json.dump(meta, out)
            return "250 2.0.0 Message accepted for delivery"

    class RecordingSMTP(SMTP):
        def connection_made(self, transport):
            if self._original_transport is None:
                record_event("CONNECT")
            super().connection_made(transport)

        async def smtp_AUTH(self, arg):
            mechanism = arg.split()[0] if arg else ""
            record_event(f"AUTH {mechanism} tls={1 if self._tls_protocol else 0}")
            return await super().smtp_AUTH(arg)

    tls_context = None
    if args.cert:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.cert, args.key)

    def factory():
        return RecordingSMTP(
            Handler(),
            hostname="peer.test",
            tls_context=tls_context,
            authenticator=authenticate if args.user else None,
            auth_required=bool(args.user),
            auth_require_tls=not args.auth_without_tls,
        )

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(f"READY {server.sockets[0].getsockname()[1]}", flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
