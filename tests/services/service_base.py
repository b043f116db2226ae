"""Pieces shared by the installer's local test services: a threaded HTTP/1.1
server that can speak TLS (the handshake runs on the connection's own thread,
so one silent client never blocks the others), the ready file through which a
service tells the launcher its ports, and an exit after a long idle time so a
service left behind by an interrupted test run ends by itself."""

import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

# A connection idle this long (seconds) is dropped by the service.
CONNECTION_TIMEOUT = 120


class ActivityClock:
    """Time of the last request of any listener; ends the process when idle."""

    def __init__(self, idle_exit_seconds):
        self._last = time.monotonic()
        self._lock = threading.Lock()
        self._idle_exit = idle_exit_seconds

    def touch(self):
        with self._lock:
            self._last = time.monotonic()

    def watch(self):
        if not self._idle_exit:
            return

        def run():
            while True:
                time.sleep(5)
                with self._lock:
                    idle = time.monotonic() - self._last
                if idle > self._idle_exit:
                    print(f"idle for {int(idle)} s, exiting", file=sys.stderr, flush=True)
                    os._exit(0)

        threading.Thread(target=run, daemon=True).start()


class Server(http.server.ThreadingHTTPServer):
    """One listener on 127.0.0.1; TLS when a context is given."""

    daemon_threads = True
    request_queue_size = 128
    allow_reuse_address = True

    def __init__(self, name, port, handler, tls_context=None, clock=None):
        self.name = name
        self.tls_context = tls_context
        self.clock = clock
        super().__init__(("127.0.0.1", port), handler)

    @property
    def port(self):
        return self.server_address[1]

    def handle_error(self, request, client_address):
        # A client that rejects our certificate or drops the connection is a
        # normal event in these tests: one line, no traceback.
        error = sys.exc_info()[1]
        print(f"[{self.name}] connection from {client_address[1]}: {type(error).__name__}: {error}",
              file=sys.stderr, flush=True)

    def serve_in_thread(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()


class Handler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.1 with keep-alive; wraps the socket in TLS before reading."""

    protocol_version = "HTTP/1.1"
    timeout = CONNECTION_TIMEOUT

    def setup(self):
        self.request.settimeout(CONNECTION_TIMEOUT)
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.server.tls_context is not None:
            self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        print(f"[{self.server.name}] {self.address_string()} {format % args}", file=sys.stderr, flush=True)

    def touch(self):
        if self.server.clock is not None:
            self.server.clock.touch()

    def read_request_body(self):
        """The request body by Content-Length or chunked transfer coding."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts = []
            while True:
                size_line = self.rfile.readline()
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(parts)
                parts.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""


def tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    return context


def write_ready_file(path, ports):
    """Written last, atomically: the launcher waits for this file."""
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump({"pid": os.getpid(), "ports": ports}, out)
    os.replace(temporary, path)
