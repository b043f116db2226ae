#!/usr/bin/env python3
"""Plain HTTP file server for the installer's download tests and benchmark.

GET and HEAD serve the files under --root, with a single byte range
("Range: bytes=a-b", "bytes=a-", "bytes=-n": 206 with Content-Range; a range
that starts past the end: 416). PUT stores the request body as a file under
the root, so a test can place the files it downloads. Names may not leave the
root. Bodies go out with sendfile, so the server keeps up with a fast client.
"""

import argparse
import email.utils
import os
import re
import sys
import time
import urllib.parse

import service_base

RANGE_PATTERN = re.compile(r"^bytes=(\d*)-(\d*)$")
COPY_CHUNK = 1 << 20


class FileHandler(service_base.Handler):
    root = None  # set by main

    def local_path(self):
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        full = os.path.realpath(os.path.join(self.root, name))
        if not name or os.path.commonpath([full, self.root]) != self.root:
            return None
        return full

    def plain_answer(self, status, text="", extra_headers=()):
        payload = text.encode("utf-8")
        self.send_response(status)
        for name, value in extra_headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    def do_PUT(self):
        self.touch()
        path = self.local_path()
        if path is None:
            self.read_request_body()
            self.plain_answer(403, "outside the root")
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        remaining = int(self.headers.get("Content-Length") or 0)
        temporary = path + ".part"
        with open(temporary, "wb") as out:
            while remaining > 0:
                chunk = self.rfile.read(min(COPY_CHUNK, remaining))
                if not chunk:
                    break
                out.write(chunk)
                remaining -= len(chunk)
        os.replace(temporary, path)
        self.plain_answer(201, "stored")

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.touch()
        path = self.local_path()
        if path is None or not os.path.isfile(path):
            self.plain_answer(404, "not found")
            return
        size = os.path.getsize(path)
        start, end, status = 0, size - 1, 200
        range_header = self.headers.get("Range")
        if range_header:
            match = RANGE_PATTERN.match(range_header.strip())
            if match and (match.group(1) or match.group(2)):
                first, last = match.group(1), match.group(2)
                if first:
                    start = int(first)
                    end = min(int(last), size - 1) if last else size - 1
                else:
                    start = max(size - int(last), 0)
                if start >= size or start > end:
                    self.plain_answer(416, "", [("Content-Range", f"bytes */{size}")])
                    return
                status = 206
        length = end - start + 1 if size else 0
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(path), usegmt=True))
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if self.command == "HEAD" or length == 0:
            return
        self.wfile.flush()
        with open(path, "rb") as source:
            self.connection.sendfile(source, start, length)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--name", default="files_http")
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--idle-exit", type=int, default=1800, help="seconds without a request before exiting")
    args = parser.parse_args()

    os.makedirs(args.root, exist_ok=True)
    FileHandler.root = os.path.realpath(args.root)
    clock = service_base.ActivityClock(args.idle_exit)
    server = service_base.Server(args.name, args.port, FileHandler, None, clock)
    server.serve_in_thread()
    service_base.write_ready_file(args.ready_file, {server.name: server.port})
    print(f"file server ready: {server.name}={server.port} root={FileHandler.root}", file=sys.stderr, flush=True)
    clock.watch()
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
