#!/usr/bin/env python3
"""The event-collection service of the reporting library's tests.

TCP on 127.0.0.1. Each connection carries one framed upload package: the
service reads to the end of input, checks the frame, decodes the socket
request package with its own reading of the tagged binary encoding, unwraps
the session key with the test private key (openssl pkeyutl), decrypts the
body (openssl enc, AES-128-CBC, key = IV = the 16 characters of the session
key), checks and strips the PKCS#7 padding, inflates the gzip stream and
decodes the request package and its event records.

The first event's parameter "collection_reply" says how to answer:
  accept (default)  a reply whose response package has result 0
  reject            result -1
  close             close the connection without a reply
  garbage           bytes that are not a reply frame, then close
  hang              no reply; keep the connection open (HANG_SECONDS)
  drip              the accept reply one byte every DRIP_INTERVAL seconds
  large             result 0 with incompressible filler in the message, so
                    the reply is several kilobytes
  flood             FLOOD_BYTES of noise as fast as the client reads, then close
The response package's message (tag 1) is a JSON text of what the service
decoded: frame check, header entries in order, the unwrapped session key, the
padding length and the request package with its events and parameters (values
as sent, escapes included). A package that cannot be decoded is answered by
closing the connection; the reason goes to the service's log.

Events are recorded, in the order their packages arrived, with the answer
given, under the session that their parameter "collection_session" names;
events without it (those of the installer itself) under the default
session "". The plain HTTP listener "collection_control" serves them:
  GET  /_control/events?session=S   {"events": [{"event_code", "event_time",
                                     "params": {name: value}, "answer"}, ...]}
  POST /_control/reset {"session": S}   forgets the session's events
  POST /_control/answer {"mode": M}     answers every package with mode M
                                        (as "collection_reply"); "" ends it

Only the standard library; RSA and AES through the openssl command-line tool.
"""

import argparse
import base64
import gzip
import json
import os
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse

import service_base

MAX_REQUEST_BYTES = 1024 * 1024
READ_TIMEOUT_SECONDS = 30
HANG_SECONDS = 20
DRIP_INTERVAL = 0.3
LARGE_FILLER_BYTES = 3000
FLOOD_BYTES = 2 * 1024 * 1024

# Type codes of the encoding.
INT8, INT16, INT32, INT64, FLOAT, DOUBLE, SHORT_STRING, LONG_STRING = range(8)
MAP, LIST, RECORD_BEGIN, RECORD_END, ZERO, BYTE_LIST = range(8, 14)


class Malformed(Exception):
    pass


class Reader:
    """Reads fields by tag, skipping smaller tags; every length is checked."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, count):
        if count < 0 or self.pos + count > len(self.data):
            raise Malformed(f"{count} bytes wanted at {self.pos} of {len(self.data)}")
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def peek_head(self):
        """(type, tag, size) of the head at the position, or None at the end."""
        if self.pos >= len(self.data):
            return None
        first = self.data[self.pos]
        if first >= 0xF0:
            if self.pos + 1 >= len(self.data):
                raise Malformed("cut two-byte head")
            return first & 0x0F, self.data[self.pos + 1], 2
        return first & 0x0F, first >> 4, 1

    def value_of(self, kind):
        if kind == ZERO:
            return 0
        if kind > INT64:
            raise Malformed(f"type {kind} is no integer")
        return int.from_bytes(self.take(1 << kind), "big", signed=True)

    def skip(self, kind):
        if kind in (INT8, INT16, INT32, INT64):
            self.take(1 << kind)
        elif kind == FLOAT:
            self.take(4)
        elif kind == DOUBLE:
            self.take(8)
        elif kind == SHORT_STRING:
            self.take(self.take(1)[0])
        elif kind == LONG_STRING:
            self.take(int.from_bytes(self.take(4), "big", signed=True))
        elif kind in (MAP, LIST):
            count = self.read_int(0)
            for _ in range(count * (2 if kind == MAP else 1)):
                self.skip_field()
        elif kind == RECORD_BEGIN:
            self.skip_record_rest()
        elif kind in (RECORD_END, ZERO):
            pass
        elif kind == BYTE_LIST:
            element, _, size = self.peek_head() or (None, None, 0)
            if element != INT8:
                raise Malformed("byte list element type")
            self.pos += size
            self.take(self.read_int(0))
        else:
            raise Malformed(f"type {kind}")

    def skip_field(self):
        head = self.peek_head()
        if head is None:
            raise Malformed("field expected")
        self.pos += head[2]
        self.skip(head[0])

    def skip_record_rest(self):
        depth = 1
        while depth:
            head = self.peek_head()
            if head is None:
                raise Malformed("record end expected")
            self.pos += head[2]
            if head[0] == RECORD_BEGIN:
                depth += 1
            elif head[0] == RECORD_END:
                depth -= 1
            else:
                self.skip(head[0])

    def find(self, tag, required=True):
        """Passes the head of field `tag` and returns its type; None when absent."""
        while True:
            head = self.peek_head()
            if head is None or head[1] > tag or (head[1] < tag and head[0] == RECORD_END):
                break
            if head[1] == tag:
                self.pos += head[2]
                return head[0]
            self.pos += head[2]
            self.skip(head[0])
        if required:
            raise Malformed(f"required tag {tag} missing")
        return None

    def read_int(self, tag, required=True, default=0):
        kind = self.find(tag, required)
        return default if kind is None else self.value_of(kind)

    def read_string(self, tag, required=True):
        kind = self.find(tag, required)
        if kind is None:
            return b""
        if kind == SHORT_STRING:
            return self.take(self.take(1)[0])
        if kind == LONG_STRING:
            return self.take(int.from_bytes(self.take(4), "big", signed=True))
        raise Malformed(f"tag {tag}: type {kind} is no string")

    def read_byte_list(self, tag):
        if self.find(tag) != BYTE_LIST:
            raise Malformed(f"tag {tag} is no byte list")
        element = self.peek_head()
        if element is None or element[0] != INT8:
            raise Malformed("byte list element type")
        self.pos += element[2]
        return self.take(self.read_int(0))

    def read_string_map(self, tag, required=True):
        kind = self.find(tag, required)
        if kind is None:
            return []
        if kind != MAP:
            raise Malformed(f"tag {tag} is no map")
        entries = []
        for _ in range(self.read_int(0)):
            entries.append((self.read_string(0), self.read_string(1)))
        return entries

    def read_record_list(self, tag):
        """The contents of the records nested at tag 0 in the list at `tag`."""
        if self.find(tag) != LIST:
            raise Malformed(f"tag {tag} is no list")
        records = []
        for _ in range(self.read_int(0)):
            if self.find(0) != RECORD_BEGIN:
                raise Malformed("list element is no record")
            start = self.pos
            self.skip_record_rest()
            records.append(self.data[start:self.pos - 1])
        return records


class Writer:
    """Writes fields in the encoding's compact forms."""

    def __init__(self):
        self.out = bytearray()

    def head(self, kind, tag):
        if tag < 15:
            self.out.append((tag << 4) | kind)
        else:
            self.out += bytes([0xF0 | kind, tag])

    def int(self, value, tag):
        if value == 0:
            self.head(ZERO, tag)
            return
        for kind, width in ((INT8, 1), (INT16, 2), (INT32, 4), (INT64, 8)):
            if -(1 << (8 * width - 1)) <= value < (1 << (8 * width - 1)):
                self.head(kind, tag)
                self.out += value.to_bytes(width, "big", signed=True)
                return
        raise ValueError(value)

    def string(self, value, tag):
        if len(value) < 256:
            self.head(SHORT_STRING, tag)
            self.out.append(len(value))
        else:
            self.head(LONG_STRING, tag)
            self.out += len(value).to_bytes(4, "big")
        self.out += value

    def byte_list(self, value, tag):
        self.head(BYTE_LIST, tag)
        self.head(INT8, 0)
        self.int(len(value), 0)
        self.out += value

    def record(self, fields):
        self.head(RECORD_BEGIN, 0)
        self.out += fields
        self.head(RECORD_END, 0)


def openssl(arguments, data):
    result = subprocess.run(["openssl", *arguments], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise Malformed("openssl " + arguments[0] + ": " + result.stderr.decode(errors="replace").strip())
    return result.stdout


def aes(key, data, decrypt):
    return openssl(["enc", "-aes-128-cbc", "-nopad", *(["-d"] if decrypt else []),
                    "-K", key.hex(), "-iv", key.hex()], data)


def text(value):
    return value.decode("utf-8", errors="replace")


def decode_event(content):
    reader = Reader(content)
    event = {"field0": text(reader.read_string(0, False)), "field1": text(reader.read_string(1, False)),
             "field2": text(reader.read_string(2, False)), "event_code": text(reader.read_string(3)),
             "field4": reader.read_int(4, False)}
    event["params"] = [[text(k), text(v)] for k, v in reader.read_string_map(5, False)]
    event["field6_length"] = len(reader.read_byte_list(6))
    event["event_time"] = reader.read_int(7)
    event["flag8"] = reader.read_int(8, False)
    event["field9"] = reader.read_int(9, False)
    event["field10"] = text(reader.read_string(10, False))
    return event


def decode_request(data, private_key):
    """What the upload package in `data` holds, and its session key."""
    length = int.from_bytes(data[:2], "big")
    summary = {"frame_length": length, "frame_ok": length == len(data) and data.endswith(b"\r\n")}
    if len(data) < 4:
        raise Malformed("no frame")
    reader = Reader(data[2:-2])
    header = reader.read_string_map(0)
    body = reader.read_byte_list(1)
    summary["header"] = [[text(k), text(v)] for k, v in header]
    wrapped = dict(header).get(b"tro_key", b"")
    summary["tro_key_length"] = len(wrapped)
    key = openssl(["pkeyutl", "-decrypt", "-inkey", private_key, "-pkeyopt", "rsa_padding_mode:pkcs1"],
                  base64.b64decode(wrapped, validate=True))
    if len(key) != 16:
        raise Malformed(f"session key of {len(key)} bytes")
    summary["session_key"] = text(key)
    if not body or len(body) % 16:
        raise Malformed(f"body of {len(body)} bytes is no whole blocks")
    decrypted = aes(key, body, decrypt=True)
    padding = decrypted[-1]
    if not 1 <= padding <= 16 or decrypted[-padding:] != bytes([padding]) * padding:
        raise Malformed("bad padding")
    summary["padding"] = padding
    encoded = gzip.decompress(decrypted[:-padding])
    request = Reader(encoded)
    package = {"field0": request.read_int(0), "app_key": text(request.read_string(1)),
               "field2": text(request.read_string(2)), "sdk_version": text(request.read_string(3)),
               "events": [decode_event(record) for record in request.read_record_list(4)],
               "field5": text(request.read_string(5, False)),
               "field6": [[text(k), text(v)] for k, v in request.read_string_map(6, False)],
               "field7": text(request.read_string(7, False)), "field8": text(request.read_string(8, False)),
               "field9": text(request.read_string(9, False)), "platform": text(request.read_string(10, False))}
    if request.pos != len(encoded):
        raise Malformed("bytes after the request package")
    summary["request"] = package
    return summary, key


def reply_frame(key, result, message):
    """A framed socket response whose body holds the response package."""
    verdict = Writer()
    verdict.int(result, 0)
    verdict.string(message, 1)
    verdict.int(int(time.time() * 1000), 2)
    verdict.string(b"", 3)
    detail = Writer()
    detail.record(verdict.out)
    data = Writer()
    data.head(MAP, 0)
    data.int(1, 0)
    data.string(b"detail", 0)
    data.byte_list(bytes(detail.out), 1)
    envelope = Writer()
    envelope.int(2, 1)
    envelope.int(0, 4)
    envelope.string(b"", 5)
    envelope.string(b"", 6)
    envelope.byte_list(bytes(data.out), 7)
    plain = (len(envelope.out) + 4).to_bytes(4, "big") + bytes(envelope.out)
    compressed = gzip.compress(plain)
    padding = 16 - len(compressed) % 16
    body = aes(key, compressed + bytes([padding]) * padding, decrypt=False)
    response = Writer()
    response.int(0, 0)
    response.head(MAP, 1)
    response.int(0, 0)
    response.byte_list(body, 2)
    return (len(response.out) + 4).to_bytes(2, "big") + bytes(response.out) + b"\r\n"


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.clock.touch()
        connection = self.request
        connection.settimeout(READ_TIMEOUT_SECONDS)
        data = bytearray()
        try:
            while len(data) <= MAX_REQUEST_BYTES:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError as error:
            self.log(f"read failed: {error}")
            return
        try:
            summary, key = decode_request(bytes(data), self.server.private_key)
        except Exception as error:  # any fault of the package is the client's
            self.log(f"undecodable package of {len(data)} bytes: {type(error).__name__}: {error}")
            return
        events = summary["request"]["events"]
        mode = dict(events[0]["params"]).get("collection_reply", "accept") if events else "accept"
        mode = self.server.recorder.forced_answer or mode
        self.log(f"package of {len(data)} bytes, answer {mode}")
        self.server.recorder.record(events, mode)
        try:
            self.answer(connection, mode, summary, key)
        except OSError as error:
            self.log(f"answer {mode} ended: {error}")

    def answer(self, connection, mode, summary, key):
        if mode == "close":
            return
        if mode == "garbage":
            connection.sendall(b"this is not a reply frame" + os.urandom(40))
            return
        if mode == "flood":
            connection.sendall(os.urandom(FLOOD_BYTES))
            return
        if mode == "hang":
            time.sleep(HANG_SECONDS)
            return
        if mode == "large":
            summary["filler"] = base64.b64encode(os.urandom(LARGE_FILLER_BYTES)).decode()
        frame = reply_frame(key, -1 if mode == "reject" else 0, json.dumps(summary).encode())
        if mode == "drip":
            for byte in frame:
                connection.sendall(bytes([byte]))
                time.sleep(DRIP_INTERVAL)
            return
        connection.sendall(frame)

    def log(self, message):
        print(f"[collection] {self.client_address[1]} {message}", file=sys.stderr, flush=True)


class Recorder:
    """The events of each session, in arrival order."""

    def __init__(self):
        self._lock = threading.Lock()
        self._sessions = {}
        self.forced_answer = ""

    def record(self, events, answer):
        with self._lock:
            for event in events:
                params = dict(event["params"])
                session = params.get("collection_session", "")
                self._sessions.setdefault(session, []).append(
                    {"event_code": event["event_code"], "event_time": event["event_time"], "params": params,
                     "answer": answer})

    def events(self, session):
        with self._lock:
            return list(self._sessions.get(session, []))

    def forget(self, session):
        with self._lock:
            self._sessions.pop(session, None)


class ControlHandler(service_base.Handler):
    def do_GET(self):
        self.touch()
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/_control/events":
            self.answer(404, {"error": "unknown path"})
            return
        session = urllib.parse.parse_qs(url.query).get("session", [""])[0]
        self.answer(200, {"events": self.server.recorder.events(session)})

    def do_POST(self):
        self.touch()
        body = self.read_request_body()
        if self.path not in ("/_control/reset", "/_control/answer"):
            self.answer(404, {"error": "unknown path"})
            return
        try:
            document = json.loads(body or b"{}")
        except ValueError:
            self.answer(400, {"error": "bad JSON"})
            return
        if self.path == "/_control/answer":
            self.server.recorder.forced_answer = str(document.get("mode", ""))
        else:
            self.server.recorder.forget(document.get("session", ""))
        self.answer(200, {})

    def answer(self, status, document):
        body = json.dumps(document).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--key", required=True, help="PEM file of the test private key")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--name", default="collection_tcp")
    parser.add_argument("--control-name", default="collection_control")
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--idle-exit", type=int, default=1800, help="seconds without a request before exiting")
    args = parser.parse_args()
    clock = service_base.ActivityClock(args.idle_exit)
    clock.watch()
    recorder = Recorder()
    server = Server(("127.0.0.1", args.port), Handler)
    server.private_key = os.path.abspath(args.key)
    server.clock = clock
    server.recorder = recorder
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    control = service_base.Server(args.control_name, 0, ControlHandler, clock=clock)
    control.recorder = recorder
    control.serve_in_thread()
    service_base.write_ready_file(args.ready_file, {args.name: port, args.control_name: control.port})
    print(f"collection service ready: {args.name}={port}, {args.control_name}={control.port}", file=sys.stderr,
          flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
