#!/usr/bin/env python3
"""Benchmark (not a test): the whole install of a product whose store-client
archive carries a payload of a given size, next to its stages run natively
on the same archive in the same run.

The installer runs silently in a fresh Wine prefix against the local update
service (as tests/e2e/install_e2e.py sets it up) and downloads from the
downloader's test file server. Measured from the first archive request the
file server logs to the start of the store client's setup program (the stand-in
setup writes its command line as it starts). The native stages: curl
downloading the archive from the same server, md5sum of it, 7zz x of it.
Each round runs the native stages and the install, taking turns going first;
the script prints every round and the medians.

With --before, another shipped installer (an earlier build's
src/release/PelloraInstaller.exe, copied aside) runs in each round as well.

usage: bench_install.py --build BUILD [--mib 256] [--rounds 3] [--work DIR] [--before INSTALLER]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import install_e2e as e2e  # noqa: E402

FILE_SERVER = os.path.join(ROOT, "kits", "downloader", "tests", "file_server.py")


def make_payload(folder, mib):
    """Half incompressible, half text-like data, in files of several sizes."""
    os.makedirs(os.path.join(folder, "payload", "text"), exist_ok=True)
    half = mib // 2
    blob = 0
    left = half
    while left > 0:
        size = min(64, left)
        with open(os.path.join(folder, "payload", f"blob{blob}.bin"), "wb") as out:
            out.write(os.urandom(size << 20))
        blob, left = blob + 1, left - size
    text = (mib - half) << 20
    part = 0
    while text > 0:
        size = min(64 << 20, text)
        line = subprocess.run(["bash", "-c", f"head -c {size * 3 // 4} /dev/urandom | base64 -w 76"],
                              check=True, stdout=subprocess.PIPE).stdout[:size]
        with open(os.path.join(folder, "payload", "text", f"log{part}.txt"), "wb") as out:
            out.write(line)
        part, text = part + 1, text - size


class FileServer:
    def __init__(self, root, work):
        self.log = os.path.join(work, "requests.log")
        port_file = os.path.join(work, "port")
        self.stop_file = os.path.join(work, "stop")
        for path in (port_file, self.stop_file, self.log):
            if os.path.exists(path):
                os.remove(path)
        self.process = subprocess.Popen([sys.executable, FILE_SERVER, "--root", root, "--port-file", port_file,
                                         "--stop-file", self.stop_file, "--log", self.log,
                                         "--max-seconds", "3600"])
        for _ in range(100):
            if os.path.exists(port_file):
                break
            time.sleep(0.1)
        with open(port_file, encoding="ascii") as source:
            self.url = f"http://127.0.0.1:{source.read().strip()}"

    def close(self):
        open(self.stop_file, "w").close()
        self.process.wait(timeout=30)


class Shipped:
    """A shipped installer with the benchmark's install configuration appended."""

    def __init__(self, shipped, work, name):
        self.path = os.path.join(work, name + ".exe")
        self.shipped_size = os.path.getsize(shipped)
        config = os.path.join(work, "install_config.json")
        with open(config, "w", encoding="utf-8") as out:
            json.dump(e2e.INSTALL_CONFIG, out)
        subprocess.run([sys.executable, e2e.APPEND_TOOL, shipped, config, "-o", self.path], check=True,
                       stdout=subprocess.DEVNULL)


def first_appearance(path, found, stop):
    """Notes the wall-clock time at which `path` first exists."""
    while not stop.is_set():
        if os.path.exists(path):
            found.append(time.time())
            return
        time.sleep(0.002)


def seconds_of(command, **kwargs):
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - started


def native_stages(server, archive, work):
    out = os.path.join(work, "native.7z")
    target = os.path.join(work, "native")
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run(["sync"], check=True)
    download = seconds_of(["curl", "-s", "-o", out, f"{server.url}/{os.path.basename(archive)}"])
    digest = seconds_of(["md5sum", out])
    extract = seconds_of(["7zz", "x", "-o" + target, out])
    shutil.rmtree(target, ignore_errors=True)
    os.remove(out)
    return download, digest, extract


def install(build, work, services, installer, round_number):
    prefix = e2e.prepare_prefix(work, f"bench{round_number}", build, services)
    try:
        os.makedirs(os.path.dirname(services.request_log), exist_ok=True)
        if os.path.exists(services.request_log):
            os.remove(services.request_log)
        found, stop = [], threading.Event()
        watcher = threading.Thread(target=first_appearance, args=(services.request_log, found, stop))
        watcher.start()
        code, _ = e2e.run_installer(prefix, installer,
                                    ["--disable-self-update=1", "--engine-type=1",
                                     "--window-config=" + e2e.WINDOW_CONFIG])
        stop.set()
        watcher.join()
        record = os.path.join(prefix.c_path(e2e.DATA_PATH + r"\Component"), "PelloraClient",
                              "setup_command_line.txt")
        if code != 0 or not found or not os.path.exists(record):
            raise e2e.Failure(f"the install did not reach the setup program (exit code {code})")
        return os.stat(record).st_mtime - found[0]
    finally:
        prefix.close(False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--before", help="an earlier shipped installer to run beside this build's")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-install"))
    os.makedirs(work, exist_ok=True)
    stubs = os.path.join(build, "component_stubs")

    # The store client with the payload, made once per size and kept.
    files = os.path.join(work, "files")
    client = os.path.join(files, "PelloraClient.7z")
    size_mark = os.path.join(work, "client-mib")
    if not os.path.exists(client) or open(size_mark).read() != str(args.mib):
        e2e.log(f"making the store client with a {args.mib} MiB payload...")
        staging = os.path.join(work, "payload-staging")
        shutil.rmtree(staging, ignore_errors=True)
        make_payload(staging, args.mib)
        made = e2e.make_component(work, stubs, "PelloraClient", {"store_version": e2e.STORE_VERSION},
                                  store_client=True)
        os.remove(made)
        shutil.move(os.path.join(staging, "payload"), os.path.join(work, "staging", "PelloraClient", "payload"))
        os.makedirs(files, exist_ok=True)
        e2e.pack(os.path.join(work, "staging", "PelloraClient"), client)
        shutil.rmtree(os.path.join(work, "staging"), ignore_errors=True)
        shutil.rmtree(staging, ignore_errors=True)
        with open(size_mark, "w") as out:
            out.write(str(args.mib))
    engine = e2e.make_component(work, stubs, "PelloraEngine")
    shutil.copy(engine, os.path.join(files, "PelloraEngine.7z"))
    e2e.log(f"archive: {client} ({os.path.getsize(client) / 1048576:.0f} MiB, payload {args.mib} MiB)")
    subprocess.run(["cat", client], check=True, stdout=subprocess.DEVNULL)  # into the page cache

    server = FileServer(files, work)
    try:
        services = e2e.Services(work, None, None, e2e.test_host_port())
    except BaseException:
        server.close()
        raise
    services.request_log = server.log
    try:
        md5 = subprocess.run(["md5sum", client], check=True, stdout=subprocess.PIPE, text=True).stdout.split()[0]
        answer = [e2e.component_record(client, 1, server.url, md5=md5),
                  e2e.component_record(os.path.join(files, "PelloraEngine.7z"), 2, server.url)]
        installers = [("install", Shipped(os.path.join(build, "src", "release", "PelloraInstaller.exe"), work,
                                          "PelloraInstaller"))]
        if args.before:
            installers.insert(0, ("before", Shipped(os.path.abspath(args.before), work, "before")))
        rows = []
        for number in range(1, args.rounds + 1):
            order = [("native", None)] + installers
            if number % 2 == 0:
                order.reverse()
            figures = {}
            for name, installer in order:
                if installer is None:
                    figures[name] = native_stages(server, client, work)
                else:
                    # The update service answers each request once.
                    services.answer_components(answer)
                    figures[name] = install(build, work, services, installer, number)
            rows.append(figures)
            stages = figures["native"]
            load = os.getloadavg()[0]
            installs = " | ".join(f"{name} {figures[name]:.2f} s" for name, _ in installers)
            e2e.log(f"round {number}: {installs} | native: curl {stages[0]:.2f} s, md5sum "
                    f"{stages[1]:.2f} s, 7zz x {stages[2]:.2f} s, sum {sum(stages):.2f} s (load {load:.1f})")
        download, digest, extract = (statistics.median(row["native"][i] for row in rows) for i in range(3))
        slowest = max(download, digest, extract)
        e2e.log(f"median of {args.rounds}: native curl {download:.2f} s, md5sum {digest:.2f} s, 7zz x {extract:.2f} s"
                f" (sum {download + digest + extract:.2f} s)")
        for name, installer in installers:
            whole = statistics.median(row[name] for row in rows)
            e2e.log(f"  {name}: {whole:.2f} s, {whole / slowest:.2f}x the slowest native stage,"
                    f" {whole / (download + digest + extract):.2f}x their sum;"
                    f" the shipped installer is {installer.shipped_size / 1e6:.2f} MB")
    finally:
        services.close()
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
