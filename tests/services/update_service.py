#!/usr/bin/env python3
"""Stand-in for the maker's update service in the installer's tests.

Every listener (HTTPS with the test CA's certificate, HTTPS with deliberately
bad certificates, plain HTTP) answers from the same scripts and records every
request it receives. Tests keep apart by session: a request to
"/s/<session>/<path>" belongs to <session> and is matched against <path>;
any other request belongs to the default session "" (tests that use the
installer's fixed service paths on the default session must not run at the
same time as each other).

Control interface (any listener, plain HTTP in practice):
  POST /_control/script    {"session", "path", "responses": [response, ...]}
       The n-th request to <path> gets the n-th response; the last one is
       repeated. <path> "*" matches every path of the session without its own
       script.
  GET  /_control/requests?session=<s>   {"requests": [record, ...]} in order
  POST /_control/reset     {"session"}  drops its scripts and records and
       releases its stalled requests
  POST /_control/release   {"session"}  releases its stalled requests and
       keeps its scripts (later requests stall again when scripted to)
  GET  /_control/ping

A response is an object with, all optional:
  status (200), reason, headers [[name, value], ...], body (text, UTF-8) or
  body_hex, content_length (true: send Content-Length; false: send none and
  close the connection after the body), delay_ms (wait before answering),
  stall (hold the request without an answer until the session is reset, then
  drop the connection), drop (close the connection without an answer),
  stall_after_bytes (send the status, the headers and this many bytes of the
  body, then hold the rest as stall does), drip_ms with drip_bytes (1 unless
  given: send the body in pieces of that many bytes, this long apart).

A record holds listener, method, target (as sent), path (without the session
prefix), query, version, headers [[name, value], ...] in the order sent,
body (text, invalid UTF-8 replaced) and body_hex; a multipart/form-data
request (the diagnosis upload) also parts [{name, filename, data_hex}, ...]
in the order sent, or null when its body does not follow its boundary.

Without a script, the default answers of --defaults (a JSON object from path
to response) apply; anything else gets 404.
"""

import argparse
import json
import re
import sys
import threading
import time
import urllib.parse

import service_base

# A stalled request is released after this long at the latest (seconds).
MAX_STALL_SECONDS = 300


class Session:
    def __init__(self):
        self.scripts = {}
        self.served = {}
        self.requests = []
        self.release = threading.Event()


class Scripts:
    """All sessions; one lock for everything (requests are few and small)."""

    def __init__(self, defaults):
        self._lock = threading.Lock()
        self._sessions = {}
        self._defaults = defaults

    def _session(self, name):
        if name not in self._sessions:
            self._sessions[name] = Session()
        return self._sessions[name]

    def set_script(self, name, path, responses):
        with self._lock:
            session = self._session(name)
            session.scripts[path] = list(responses)
            session.served[path] = 0

    def reset(self, name):
        with self._lock:
            session = self._sessions.pop(name, None)
        if session is not None:
            session.release.set()

    def release(self, name):
        with self._lock:
            session = self._session(name)
            stalled, session.release = session.release, threading.Event()
        stalled.set()

    def record(self, name, record):
        with self._lock:
            self._session(name).requests.append(record)

    def records(self, name):
        with self._lock:
            return list(self._session(name).requests)

    def next_response(self, name, path):
        """The response for this request and the session's release event."""
        with self._lock:
            session = self._session(name)
            key = path if path in session.scripts else "*" if "*" in session.scripts else None
            if key is None or not session.scripts[key]:
                default = self._defaults.get(path)
                if default is not None:
                    return default, session.release
                return {"status": 404, "body": json.dumps({"error": "no script", "path": path})}, session.release
            responses = session.scripts[key]
            index = min(session.served[key], len(responses) - 1)
            session.served[key] += 1
            return responses[index], session.release


def multipart_parts(content_type, body):
    """The parts of a multipart/form-data body, or None when it is not one."""
    match = re.match(r'\s*multipart/form-data\s*;.*boundary="?([^";]+)"?', content_type or "", re.I)
    if not match:
        return None
    delimiter = b"--" + match.group(1).encode("latin-1")
    pieces = body.split(b"\r\n" + delimiter)
    if not pieces or not pieces[0].startswith(delimiter) or not pieces[-1].startswith(b"--"):
        return None
    pieces[0] = pieces[0][len(delimiter):]
    parts = []
    for piece in pieces[:-1]:
        head, separator, data = piece.partition(b"\r\n\r\n")
        if not separator or not head.startswith(b"\r\n"):
            return None
        disposition = ""
        for line in head[2:].split(b"\r\n"):
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "content-disposition":
                disposition = value
        name = re.search(r'\bname="([^"]*)"', disposition)
        filename = re.search(r'\bfilename="([^"]*)"', disposition)
        parts.append({"name": name.group(1) if name else None,
                      "filename": filename.group(1) if filename else None,
                      "data_hex": data.hex()})
    return parts


def split_session(path):
    """("<session>", "/rest") for "/s/<session>/rest", else ("", path)."""
    if path.startswith("/s/"):
        rest = path[3:]
        slash = rest.find("/")
        if slash > 0:
            return rest[:slash], rest[slash:]
        return rest, "/"
    return "", path


class UpdateHandler(service_base.Handler):
    scripts = None  # set by main

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    def serve(self):
        self.touch()
        body = self.read_request_body()
        target = urllib.parse.urlsplit(self.path)  # also absolute targets sent to a proxy
        path = target.path or "/"
        if path.startswith("/_control/"):
            self.control(path, target.query, body)
            return
        session, local_path = split_session(path)
        content_type = self.headers.get("Content-Type", "")
        self.scripts.record(session, {
            "listener": self.server.name,
            "method": self.command,
            "target": self.path,
            "path": local_path,
            "query": target.query,
            "version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "body_hex": body.hex(),
            "parts": multipart_parts(content_type, body) if "multipart/" in content_type.lower() else None,
        })
        response, release = self.scripts.next_response(session, local_path)
        self.answer(response, release)

    def answer(self, response, release):
        if response.get("delay_ms"):
            release.wait(response["delay_ms"] / 1000.0)
        if response.get("stall"):
            release.wait(MAX_STALL_SECONDS)
            self.close_connection = True
            return
        if response.get("drop"):
            self.close_connection = True
            return
        if "body_hex" in response:
            payload = bytes.fromhex(response["body_hex"])
        else:
            payload = response.get("body", "").encode("utf-8")
        self.send_response(int(response.get("status", 200)), response.get("reason"))
        for name, value in response.get("headers", []):
            self.send_header(name, value)
        if response.get("content_length", True):
            self.send_header("Content-Length", str(len(payload)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            self.wfile.flush()
            return
        if "stall_after_bytes" in response:
            self.wfile.write(payload[:int(response["stall_after_bytes"])])
            self.wfile.flush()
            release.wait(MAX_STALL_SECONDS)
            self.close_connection = True
            return
        if response.get("drip_ms"):
            step = max(1, int(response.get("drip_bytes", 1)))
            for start in range(0, len(payload), step):
                if start:
                    release.wait(response["drip_ms"] / 1000.0)
                self.wfile.write(payload[start:start + step])
                self.wfile.flush()
            return
        self.wfile.write(payload)
        self.wfile.flush()

    def control(self, path, query, body):
        try:
            request = json.loads(body) if body else {}
            if path == "/_control/script":
                self.scripts.set_script(request.get("session", ""), request["path"], request["responses"])
                reply = {"ok": True}
            elif path == "/_control/release":
                self.scripts.release(request.get("session", ""))
                reply = {"ok": True}
            elif path == "/_control/requests":
                session = urllib.parse.parse_qs(query).get("session", [""])[0]
                reply = {"requests": self.scripts.records(session)}
            elif path == "/_control/reset":
                self.scripts.reset(request.get("session", ""))
                reply = {"ok": True}
            elif path == "/_control/ping":
                reply = {"ok": True}
            else:
                self.answer({"status": 404, "body": "unknown control"}, threading.Event())
                return
        except (ValueError, KeyError, TypeError) as error:
            self.answer({"status": 400, "body": f"bad control request: {error}"}, threading.Event())
            return
        self.answer({"status": 200, "headers": [["Content-Type", "application/json"]],
                     "body": json.dumps(reply)}, threading.Event())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plain", action="append", default=[], metavar="NAME[:PORT]",
                        help="a plain HTTP listener")
    parser.add_argument("--tls", action="append", nargs=3, default=[], metavar=("NAME[:PORT]", "CERT", "KEY"),
                        help="an HTTPS listener with this certificate chain and key")
    parser.add_argument("--defaults", help="JSON file: path -> response used when no script matches")
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--idle-exit", type=int, default=1800, help="seconds without a request before exiting")
    args = parser.parse_args()

    defaults = {}
    if args.defaults:
        with open(args.defaults, encoding="utf-8") as source:
            defaults = json.load(source)
    UpdateHandler.scripts = Scripts(defaults)
    clock = service_base.ActivityClock(args.idle_exit)

    def name_port(text):
        name, _, port = text.partition(":")
        return name, int(port or 0)

    servers = []
    for spec in args.plain:
        name, port = name_port(spec)
        servers.append(service_base.Server(name, port, UpdateHandler, None, clock))
    for spec, cert, key in args.tls:
        name, port = name_port(spec)
        servers.append(service_base.Server(name, port, UpdateHandler, service_base.tls_context(cert, key), clock))
    for server in servers:
        server.serve_in_thread()
    service_base.write_ready_file(args.ready_file, {server.name: server.port for server in servers})
    print("update service ready: " + ", ".join(f"{s.name}={s.port}" for s in servers), file=sys.stderr, flush=True)
    clock.watch()
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
