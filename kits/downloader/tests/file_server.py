#!/usr/bin/env python3
"""A small HTTP/1.1 file server on 127.0.0.1 for the downloader's tests and
benchmark: single byte ranges, keep-alive, and switches that make it
misbehave the way real servers do (ignore ranges, give no length, fail the
first requests, send slowly, stall in the middle of a body).

It binds a free port, writes it to --port-file, and exits by itself when the
--stop-file appears, when the port file's folder is removed, or after
--max-seconds. Every answered request is appended to --log as one line:
"<path> <status> <range begin> <range end> <body length> <client port>"
(range -1 -1 when the request had none), before the answer goes out, so a
client that has its answer finds the line already there.
"""

import argparse
import os
import re
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 64 * 1024
RANGE_RE = re.compile(r"^bytes=(\d*)-(\d*)$")


class Settings:
    def __init__(self, args):
        self.root = os.path.realpath(args.root)
        self.ignore_ranges = args.ignore_ranges
        self.no_length = args.no_length
        self.fail_first = args.fail_first
        self.rate = args.rate
        self.stall_after = args.stall_after
        self.stall_count = args.stall_count
        self.stall_seconds = args.stall_seconds
        self.log_path = args.log
        self.lock = threading.Lock()
        self.requests = 0
        self.sent_total = 0
        self.stalls = 0
        self.stopping = threading.Event()

    def next_request_number(self):
        with self.lock:
            self.requests += 1
            return self.requests

    def log(self, line):
        if not self.log_path:
            return
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def take_budget(self, wanted):
        """How many of `wanted` bytes may go out before a stall is due, and
        whether this response must stall after sending them."""
        with self.lock:
            if self.stall_after < 0 or self.stalls >= self.stall_count:
                self.sent_total += wanted
                return wanted, False
            left = self.stall_after - self.sent_total
            if left >= wanted:
                self.sent_total += wanted
                return wanted, False
            allowed = max(left, 0)
            self.sent_total += allowed
            self.stalls += 1
            return allowed, True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    settings = None  # set by main

    def log_message(self, format, *args):
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def record(self, status, begin, end, length):
        self.settings.log("%s %d %d %d %d %d" % (self.path, status, begin, end, length,
                                                 self.client_address[1]))

    def plain_error(self, status, extra_headers=()):
        body = ("%d\n" % status).encode()
        self.record(status, -1, -1, len(body))
        self.send_response(status)
        for name, value in extra_headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self, send_body):
        s = self.settings
        number = s.next_request_number()
        path = self.path.split("?", 1)[0]

        if path == "/redirect-loop":
            self.plain_error(302, extra_headers=[("Location", "/redirect-loop")])
            return
        if path.startswith("/redirect/"):
            self.plain_error(302, extra_headers=[("Location", "/" + path[len("/redirect/"):])])
            return
        if number <= s.fail_first:
            self.plain_error(500)
            return

        file_path = os.path.realpath(os.path.join(s.root, path.lstrip("/")))
        if not file_path.startswith(s.root + os.sep) or not os.path.isfile(file_path):
            self.plain_error(404)
            return
        size = os.path.getsize(file_path)
        stat = os.stat(file_path)
        etag = '"%x-%x"' % (stat.st_size, int(stat.st_mtime))

        begin, end = 0, size - 1
        status = 200
        range_header = self.headers.get("Range")
        if range_header and not s.ignore_ranges and not s.no_length:
            m = RANGE_RE.match(range_header.strip())
            if not m or (m.group(1) == "" and m.group(2) == ""):
                self.plain_error(416, extra_headers=[("Content-Range", "bytes */%d" % size)])
                return
            if m.group(1) == "":
                count = int(m.group(2))
                begin, end = max(size - count, 0), size - 1
            else:
                begin = int(m.group(1))
                end = int(m.group(2)) if m.group(2) else size - 1
                end = min(end, size - 1)
            if begin >= size or begin > end:
                self.plain_error(416, extra_headers=[("Content-Range", "bytes */%d" % size)])
                return
            status = 206
        length = end - begin + 1 if size else 0

        self.record(status, begin if status == 206 else -1, end if status == 206 else -1, length)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("ETag", etag)
        if s.no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
            self.send_header("Accept-Ranges", "none" if s.ignore_ranges else "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (begin, end, size))
        self.end_headers()
        if send_body and length:
            with open(file_path, "rb") as f:
                self.send_body(f, begin, length)

    def send_body(self, f, begin, length):
        s = self.settings
        self.wfile.flush()
        sock = self.connection
        if s.rate <= 0 and s.stall_after < 0:
            try:
                return sock.sendfile(f, begin, length)
            except OSError:
                self.close_connection = True
                return 0
        f.seek(begin)
        sent = 0
        started = time.monotonic()
        try:
            while sent < length:
                wanted = min(CHUNK, length - sent)
                if s.rate > 0:
                    wanted = min(wanted, max(s.rate // 20, 1))
                allowed, stall = s.take_budget(wanted)
                if allowed:
                    data = f.read(allowed)
                    sock.sendall(data)
                    sent += len(data)
                if stall:
                    self.hold_until_client_leaves()
                    self.close_connection = True
                    return sent
                if s.rate > 0:
                    due = started + sent / s.rate
                    delay = due - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
        except OSError:
            self.close_connection = True
        return sent

    def hold_until_client_leaves(self):
        """A stalled body: keep the connection open, send nothing, until the
        client gives up, the stall time is over or the server stops."""
        sock = self.connection
        deadline = time.monotonic() + self.settings.stall_seconds
        while time.monotonic() < deadline and not self.settings.stopping.is_set():
            readable, _, _ = select.select([sock], [], [], 0.2)
            if readable:
                try:
                    if not sock.recv(4096, socket.MSG_PEEK):
                        return
                    sock.recv(4096)
                except OSError:
                    return


def watch_for_stop(server, settings, args):
    deadline = time.monotonic() + args.max_seconds
    folder = os.path.dirname(os.path.abspath(args.port_file))
    while time.monotonic() < deadline:
        if os.path.exists(args.stop_file) or not os.path.isdir(folder):
            break
        time.sleep(0.2)
    settings.stopping.set()
    server.shutdown()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--stop-file", required=True)
    p.add_argument("--log", default="")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--ignore-ranges", action="store_true")
    p.add_argument("--no-length", action="store_true",
                   help="answer 200 without Content-Length and close; ranges ignored")
    p.add_argument("--fail-first", type=int, default=0, help="answer 500 to the first K requests")
    p.add_argument("--rate", type=int, default=0, help="bytes per second per response")
    p.add_argument("--stall-after", type=int, default=-1,
                   help="stall the response in flight once this many body bytes went out in all")
    p.add_argument("--stall-count", type=int, default=1)
    p.add_argument("--stall-seconds", type=float, default=300.0)
    p.add_argument("--max-seconds", type=float, default=900.0)
    args = p.parse_args()

    settings = Settings(args)
    Handler.settings = settings
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer.request_queue_size = 64
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    port = server.server_address[1]
    temp = args.port_file + ".tmp"
    with open(temp, "w", encoding="ascii") as f:
        f.write(str(port))
    os.replace(temp, args.port_file)

    threading.Thread(target=watch_for_stop, args=(server, settings, args), daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
