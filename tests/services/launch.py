#!/usr/bin/env python3
"""Prepares, starts and stops the installer's local test services.

  launch.py certs --dir D   makes the test certificate authority and the
                            services' certificates in D (kept while valid)
  launch.py start --dir D   starts the update service and the file server,
                            waits until they listen and writes D/services.json
  launch.py collection --dir D
                            starts the reporting library's collection service
                            (TCP; --collection-port for a fixed port) and
                            writes D/services.json
  launch.py stop --dir D    stops the services that D/services.json names

services.json: {"ports": {listener: port}, "pids": [...], "ca_cert": path}.
Ports are chosen by the system unless given (--update-https-port ...), so
several build folders can run their tests at the same time. A fixed port
that another run holds is waited for (--wait-for-ports). --only-update
starts the update service alone, with its "update_https" and "update_http"
listeners; --certs takes the certificates from another services folder.
Keys stay in the build folder; nothing here is meant to be committed.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from required_programs import require  # noqa: E402
SERVICE_SCRIPTS = ("update_service.py", "file_server.py", "collection_service.py")
# The private key that the collection service unwraps session keys with: a
# test fixture whose public half the reporting library carries.
COLLECTION_KEY = os.path.join(HERE, "collection_key.pem")
READY_TIMEOUT_SECONDS = 30
# Certificates are remade when they expire sooner than this.
RENEW_BEFORE_DAYS = 30


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def valid_for_days(cert, days):
    if not os.path.exists(cert):
        return False
    result = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-checkend", str(days * 86400)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def issue(directory, name, subject_alt_names, days, ca=True):
    """A key and a certificate for 127.0.0.1 issued by the test CA (or self-signed)."""
    key = os.path.join(directory, f"{name}.key")
    cert = os.path.join(directory, f"{name}.pem")
    request = os.path.join(directory, f"{name}.csr")
    extensions = os.path.join(directory, f"{name}.ext")
    with open(extensions, "w", encoding="ascii") as out:
        out.write(f"subjectAltName={subject_alt_names}\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
            "-subj", f"/O=Pellora Tests/CN={name}")
    signer = (["-CA", os.path.join(directory, "ca.pem"), "-CAkey", os.path.join(directory, "ca.key"),
               "-CAcreateserial", "-CAserial", os.path.join(directory, "ca.srl")]
              if ca else ["-signkey", key])
    openssl("x509", "-req", "-in", request, *signer, "-days", str(days), "-sha256",
            "-extfile", extensions, "-out", cert)
    os.remove(request)
    os.remove(extensions)


def make_certs(directory):
    os.makedirs(directory, exist_ok=True)
    ca_cert = os.path.join(directory, "ca.pem")
    if not valid_for_days(ca_cert, RENEW_BEFORE_DAYS):
        stamp = datetime.datetime.utcnow().strftime("%Y%m%d%H%M%S")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "825",
                "-keyout", os.path.join(directory, "ca.key"), "-out", ca_cert,
                "-subj", f"/O=Pellora Tests/CN=Pellora Test CA {stamp}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        for name in ("server", "wrong_name", "self_signed", "expired"):
            for suffix in (".pem", ".key"):
                path = os.path.join(directory, name + suffix)
                if os.path.exists(path):
                    os.remove(path)
    # Wine's host-name check reads only DNS entries, so the address is also
    # listed as a DNS name; Windows matches the IP entry.
    local_names = "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"
    if not valid_for_days(os.path.join(directory, "server.pem"), RENEW_BEFORE_DAYS):
        issue(directory, "server", local_names, 397)
    if not valid_for_days(os.path.join(directory, "wrong_name.pem"), RENEW_BEFORE_DAYS):
        issue(directory, "wrong_name", "DNS:wrong-name.invalid", 397)
    if not valid_for_days(os.path.join(directory, "self_signed.pem"), RENEW_BEFORE_DAYS):
        issue(directory, "self_signed", local_names, 397, ca=False)
    if not os.path.exists(os.path.join(directory, "expired.pem")):
        # A negative validity ends the certificate a day before it begins.
        issue(directory, "expired", local_names, -1)
    print(f"certificates ready in {directory}")


def is_our_service(pid):
    """True when the process runs one of our service scripts (never end another)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as source:
            arguments = source.read().split(b"\0")
    except OSError:
        return False
    return any(os.path.join(HERE, script).encode() in arguments for script in SERVICE_SCRIPTS)


def stop(directory):
    state_file = os.path.join(directory, "services.json")
    try:
        with open(state_file, encoding="utf-8") as source:
            pids = json.load(source).get("pids", [])
    except (OSError, ValueError):
        return
    for pid in pids:
        if is_our_service(pid):
            os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 10
    for pid in pids:
        while is_our_service(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if is_our_service(pid):
            os.kill(pid, signal.SIGKILL)
    os.remove(state_file)
    print("services stopped")


def spawn(directory, name, arguments):
    ready_file = os.path.join(directory, f"{name}.ready")
    if os.path.exists(ready_file):
        os.remove(ready_file)
    log = open(os.path.join(directory, f"{name}.log"), "ab")
    process = subprocess.Popen([sys.executable, "-B", *arguments, "--ready-file", ready_file],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True, cwd=HERE)
    return process, ready_file


def wait_ready(process, ready_file, name):
    deadline = time.monotonic() + READY_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(ready_file):
            with open(ready_file, encoding="utf-8") as source:
                return json.load(source)["ports"]
        if process.poll() is not None:
            break
        time.sleep(0.05)
    raise SystemExit(f"{name} did not start; see its log in the services folder")


def port_is_free(port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def wait_for_ports(ports, seconds):
    """Waits while another run (another build folder) holds a fixed port."""
    deadline = time.monotonic() + seconds
    for port in (port for port in ports if port):
        if not port_is_free(port):
            print(f"port {port} is taken; waiting up to {seconds} s", flush=True)
        while not port_is_free(port):
            if time.monotonic() > deadline:
                raise SystemExit(f"port {port} stayed taken")
            time.sleep(0.5)


def start(directory, args):
    stop(directory)
    wait_for_ports((args.update_https_port, args.update_http_port, args.files_http_port), args.wait_for_ports)
    certs = os.path.abspath(args.certs) if args.certs else os.path.join(directory, "certs")
    if not valid_for_days(os.path.join(certs, "server.pem"), 1):
        make_certs(certs)
    files = os.path.join(directory, "files")
    # Files placed by an earlier run are of no use to this one.
    shutil.rmtree(files, ignore_errors=True)
    only_update = args.only_update

    def listener(name, port):
        return f"{name}:{port}" if port else name

    def tls(name, cert, port=0):
        return ["--tls", listener(name, port), os.path.join(certs, f"{cert}.pem"), os.path.join(certs, f"{cert}.key")]

    bad_certificates = [] if only_update else [*tls("wrong_name_https", "wrong_name"),
                                               *tls("self_signed_https", "self_signed"),
                                               *tls("expired_https", "expired")]
    update_args = [os.path.join(HERE, "update_service.py"),
                   "--plain", listener("update_http", args.update_http_port),
                   *tls("update_https", "server", args.update_https_port),
                   *bad_certificates,
                   "--defaults", os.path.join(HERE, "default_answers.json")]
    file_args = [os.path.join(HERE, "file_server.py"), "--root", files, "--port", str(args.files_http_port)]
    services = [(spawn(directory, "update_service", update_args), "update service")]
    if not only_update:
        services.append((spawn(directory, "file_server", file_args), "file server"))
    ports = {}
    pids = [process.pid for (process, _), _ in services]
    try:
        for (process, ready_file), name in services:
            ports.update(wait_ready(process, ready_file, name))
    except SystemExit:
        for pid in pids:
            if is_our_service(pid):
                os.kill(pid, signal.SIGKILL)
        raise
    state = {"ports": ports, "pids": pids, "ca_cert": os.path.join(certs, "ca.pem"), "files": files}
    temporary = os.path.join(directory, "services.json.tmp")
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(state, out, indent=1)
    os.replace(temporary, os.path.join(directory, "services.json"))
    print("services ready: " + ", ".join(f"{name}={port}" for name, port in sorted(ports.items())))


def start_collection(directory, args):
    stop(directory)
    wait_for_ports((args.collection_port,), args.wait_for_ports)
    process, ready_file = spawn(directory, "collection_service",
                                [os.path.join(HERE, "collection_service.py"), "--key", COLLECTION_KEY,
                                 "--port", str(args.collection_port)])
    try:
        ports = wait_ready(process, ready_file, "collection service")
    except SystemExit:
        if is_our_service(process.pid):
            os.kill(process.pid, signal.SIGKILL)
        raise
    state = {"ports": ports, "pids": [process.pid]}
    temporary = os.path.join(directory, "services.json.tmp")
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(state, out, indent=1)
    os.replace(temporary, os.path.join(directory, "services.json"))
    print("collection service ready: " + ", ".join(f"{name}={port}" for name, port in sorted(ports.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=("certs", "start", "collection", "stop"))
    parser.add_argument("--dir", required=True, help="services folder inside the build folder")
    parser.add_argument("--update-https-port", type=int, default=0)
    parser.add_argument("--update-http-port", type=int, default=0)
    parser.add_argument("--files-http-port", type=int, default=0)
    parser.add_argument("--collection-port", type=int, default=0)
    parser.add_argument("--wait-for-ports", type=int, default=0, metavar="SECONDS",
                        help="how long to wait for a fixed port that is taken")
    parser.add_argument("--only-update", action="store_true", help="start the update service alone")
    parser.add_argument("--certs", help="folder of the certificates (default: DIR/certs)")
    args = parser.parse_args()
    if args.action in ("certs", "collection"):
        # The collection service unwraps and decrypts the uploads with openssl.
        require("openssl")
    directory = os.path.abspath(args.dir)
    os.makedirs(directory, exist_ok=True)
    if args.action == "certs":
        make_certs(os.path.join(directory, "certs"))
    elif args.action == "start":
        start(directory, args)
    elif args.action == "collection":
        start_collection(directory, args)
    else:
        stop(directory)


if __name__ == "__main__":
    main()
