"""What the HTTP peers share: a request handler that keeps the test output quiet, and serving on a free
port of 127.0.0.1 after printing "READY <port>" for the test that started the peer."""
from http.server import BaseHTTPRequestHandler, HTTPServer


class QuietHandler(BaseHTTPRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 - keep the test output quiet
        pass


def serve(handler):
    """Serves until interrupted; returns the exit code."""
    server = HTTPServer(("127.0.0.1", 0), handler)
    print(f"READY {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0
