#!/usr/bin/env python3
"""A silent install of the product from end to end, on a fresh Wine prefix.

Builds the fixture components from the stand-in programs of the build
(component_stubs: "Setup.exe" and "PelloraStore.exe"), packs them as 7z
archives with the native 7zz, places them on the local file server and has
the local update service answer the component-update request with their list.
Then it appends an install configuration to the shipped installer (the
stripped image of build/src/release, its symbols beside it), copies it
into a fresh Wine prefix whose drive Z: (the Linux root) is removed, so the
installer's drive choice and paths stay inside drive C:, runs it silently and
checks (or, with --show, prints) what the run did: its exit code, the
extracted files, the command lines of the setup programs and of the store,
the registry values of the product's registration, the links, the row of the
install-states table and the milestones of its log.

The installer's events go, through the reporting library, to the local
collection service on the test collection host (127.0.0.1, port 8081); the
install scenario checks (or prints) the events it received.

Scenarios: "install" (the whole road, exit code 0, with its events: the
process stage begin and end, the download and install stages and results,
the launch of the store, all of one session and with "guid" equal to the
"svid" registry value), "failures" (the component-update service not
answering gives 1, an archive whose MD5 differs gives 7 and leaves no product
key, a setup that exits with 1603 gives 3, an archive that cannot be read
gives 5; then a run started as the logon entry starts it that finds no usable
task, with the user's settings naming an existing folder as the roaming
folder, gives 0 and leaves that folder as it was, while its events still
arrive, all with one device identifier), "killed" (a run killed while the collection service refuses its
events: the next run sends each event the killed run stored, once) and
"interrupted" (a run killed while the engine's setup runs, after the store
client's: the next run, exit code 0, runs the engine's setup alone and leaves
what an uninterrupted install leaves, the desktop link the killed run declined
still absent; a record left by an earlier installer names no completed setup,
so the run after it runs every setup again).

The "window" scenario (not part of "all") runs window mode on a virtual
display, driven with real mouse input by window_input.exe from the same
prefix: mode 1 starts the install without a click, a component-update
service that does not answer shows the red failure text, and closing the
window through its quit box ends with code 1 (with the install tip asked
for, the run registers the toasts' application id with its name and gives it
to the process before its window's first card, and the icon, written into
the install folder, with the toast; Wine then fails the toast itself); then mode 0 shows the start
card, the consent option and the install button are clicked and the install
runs to the store's start and exit code 0. Between the two, mode 0 runs with
the prefix's DPI set to 120, 144, 168 and 192: the start card, the custom
card and the quit box must come at 1.25 to 2 times their size, and clicks at
the scaled points of the consent option, the expand button and label, the
close button and the quit box's confirm button must each reach that control
(the clicks the installer reports); the start card, moved to the screen's
bottom edge first, must grow into a custom card that stays on the screen. The scenario has a virtual display of its own,
large enough for the custom card at 200 %. It saves screenshots of the cards
in the work folder's "window-shots".

The update service must listen on the installer's test host (the port in
src/tool/update_service.h). With --services DIR the update service of that
folder (services.json) is used, and the file server of --files DIR (or of
the same folder); else the script starts its own services in the work folder
and stops them at the end. The installer reaches the service on its default
session (no session prefix): nothing else may use that session meanwhile.
Likewise --collection DIR names a running collection service on port 8081,
else the script starts its own there.

usage: install_e2e.py --build BUILD [--work DIR] [--services DIR [--files DIR]]
                      [--collection DIR] [--scenario install|failures|killed|interrupted|window|all]
                      [--show] [--keep]

On SIGTERM the script ends as on a failure: its services, prefixes and
display are stopped.
"""

import argparse
import contextlib
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from required_programs import MissingProgram, require  # noqa: E402
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVICES_LAUNCHER = os.path.join(ROOT, "tests", "services", "launch.py")
UPDATE_SERVICE_HEADER = os.path.join(ROOT, "src", "tool", "update_service.h")
APPEND_TOOL = os.path.join(ROOT, "tools", "append_install_config.py")

CLIENT_UPDATE_PATH = "/v3/pckro_client_update"
MAIN_VERSION = "5.1.0.0"
STORE_VERSION = "5.1.0.0"
EXPERIMENT_ID = "e2e-exp"
APP_ID = "com.demo.game&x=1"
WINDOW_CONFIG = "w&h=2"
CHANNEL_ID = 3000
RUN_TIMEOUT_SECONDS = 240
COLLECTION_PORT = 8081
EVENTS_WAIT_SECONDS = 20

PRODUCT_KEY = r"SOFTWARE\Morvale\Pellora"
UNINSTALL_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Pellora"
INSTALL_PATH = r"C:\Program Files\Morvale\Pellora"
DATA_PATH = r"C:\PelloraData"
IPC_STATISTICS = {"ipc_send_analysis", "ipc_recv_analysis"}
# Recorded machine-wide by the report set-up's background probe, for the
# product's processes, whenever it runs: also after a failed install.
VIRTUALISATION_STATE = {"HyperVState", "VtState"}
SETUP_OPTIONS = '--install "1" --no-create-desktop-link "1" --no-create-start-menu-link "1" '

# The install configuration appended to the installer: a silent app task
# whose store comes up without its window.
INSTALL_CONFIG = {
    "channel_id": CHANNEL_ID,
    # Set per run of this script: it tells this run's events from others'
    # that reach the collection service on its fixed port.
    "build_id": 1,
    "version": "1.0.0.1",
    "install_mode": 2,
    "pullup_type": 2,
    "client_type": -1,
    "app_id": APP_ID,
    "app_type": 1,
    "app_pullup_type": 1,
    "extra_info": {"apk_channel": "ch&1"},
    "report_info": {"e2e": 1},
}
# Log lines (message parts) a successful run writes, in this order.
INSTALL_MILESTONES = [
    "NotifyStart",
    "request compinfo success",
    "download success",
    "NotifyInstallStart",
    "set pre registery success",
    "start install PelloraClient",
    "extract file success",
    "execute setup success",
    "install success PelloraClient",
    "start install PelloraEngine",
    "install success PelloraEngine",
    "install comps success",
    "set post registery success",
    "NotifyInstallEnd",
    "NotifyComplete",
]


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def url_encode(text):
    return urllib.parse.quote(text, safe="-._~")


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def md5_of(path):
    with open(path, "rb") as source:
        return hashlib.md5(source.read()).hexdigest()


def test_host_port():
    with open(UPDATE_SERVICE_HEADER, encoding="utf-8") as source:
        found = re.search(r'kTestBaseUrl = "https://127\.0\.0\.1:(\d+)"', source.read())
    if not found:
        raise Failure(f"no test host in {UPDATE_SERVICE_HEADER}")
    return int(found.group(1))


class Checks:
    """Collects the outcome of every check; --show prints them all."""

    def __init__(self, show):
        self.show = show
        self.failures = []

    def equal(self, what, actual, expected):
        ok = actual == expected
        if not ok:
            self.failures.append(f"{what}: got {actual!r}, expected {expected!r}")
        if self.show or not ok:
            log(f"  [{'ok' if ok else 'FAIL'}] {what}: {actual!r}")

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures.append(f"{what} {detail}".strip())
        if self.show or not condition:
            log(f"  [{'ok' if condition else 'FAIL'}] {what}" + (f": {detail}" if detail and self.show else ""))


# ---- fixture components ---------------------------------------------------

def pack(staging, archive):
    if os.path.exists(archive):
        os.remove(archive)
    entries = sorted(os.listdir(staging))
    subprocess.run(["7zz", "a", "-t7z", archive, "--", *entries], cwd=staging, check=True,
                   stdout=subprocess.DEVNULL)


def make_component(work, stubs, name, behaviour=None, store_client=False):
    staging = os.path.join(work, "staging", name)
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    shutil.copy(os.path.join(stubs, "Setup.exe"), os.path.join(staging, "Setup.exe"))
    if store_client:
        for program in ("PelloraStore.exe", "PelloraLauncher.exe", "Uninstall.exe"):
            shutil.copy(os.path.join(stubs, "PelloraStore.exe"), os.path.join(staging, program))
        os.makedirs(os.path.join(staging, "resources", "icon"))
        with open(os.path.join(staging, "resources", "icon", "apk.ico"), "wb") as out:
            out.write(b"\0\0\1\0icon")
    else:
        with open(os.path.join(staging, "engine.bin"), "wb") as out:
            out.write(os.urandom(4096))
    if behaviour is not None:
        with open(os.path.join(staging, "stub_setup.json"), "w", encoding="utf-8") as out:
            json.dump(behaviour, out)
    archive = os.path.join(work, "archives", name + ".7z")
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    pack(staging, archive)
    return archive


def component_record(archive, component_type, files_url, md5=None):
    name = os.path.splitext(os.path.basename(archive))[0]
    return {"name": name, "type": component_type, "size": os.path.getsize(archive),
            "url": f"{files_url}/{name}.7z", "md5": md5 or md5_of(archive), "version": "1.0.0.0"}


# ---- services -------------------------------------------------------------

class Services:
    """The update service on the test host's port and the file server: those
    of the given folders (services.json), or our own, started here."""

    def __init__(self, work, update_folder, files_folder, port):
        self.own = update_folder is None
        if self.own:
            update_folder = files_folder = os.path.join(work, "services")
            subprocess.run([sys.executable, SERVICES_LAUNCHER, "start", "--dir", update_folder,
                            "--update-https-port", str(port), "--wait-for-ports", "600"],
                           check=True, stdout=subprocess.DEVNULL)
        self.folder = update_folder
        update = self._state(update_folder)
        files = self._state(files_folder or update_folder)
        if update["ports"].get("update_https") != port:
            raise Failure(f"the update service of {update_folder} does not listen on the test host's port {port}")
        self.files = files["files"]
        self.files_port = files["ports"]["files_http"]
        self.ca_cert = update["ca_cert"]
        self.control = f"http://127.0.0.1:{update['ports']['update_http']}/_control"

    @staticmethod
    def _state(folder):
        with open(os.path.join(folder, "services.json"), encoding="utf-8") as source:
            return json.load(source)

    @property
    def files_url(self):
        return f"http://127.0.0.1:{self.files_port}"

    def place(self, archive):
        os.makedirs(self.files, exist_ok=True)
        shutil.copy(archive, os.path.join(self.files, os.path.basename(archive)))

    def _post(self, path, body):
        request = urllib.request.Request(self.control + path, data=json.dumps(body).encode("utf-8"),
                                         headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(request, timeout=10) as answer:
            answer.read()

    def answer_components(self, components, delay_ms=0):
        body = {"code": 0, "data": {"version": MAIN_VERSION, "exp_id": EXPERIMENT_ID, "components": components}}
        answer = {"status": 200, "headers": [["Content-Type", "application/json"]], "body": json.dumps(body)}
        if delay_ms:
            answer["delay_ms"] = delay_ms
        self.script([answer])

    def script(self, responses):
        self._post("/reset", {"session": ""})
        self._post("/script", {"session": "", "path": CLIENT_UPDATE_PATH, "responses": responses})

    def script_after_stall(self, responses):
        """Scripts the next requests, then ends the stalled ones: a request
        that follows a stalled one never meets the default answer."""
        self._post("/script", {"session": "", "path": CLIENT_UPDATE_PATH, "responses": responses})
        self._post("/release", {"session": ""})

    def requests(self):
        with urllib.request.urlopen(self.control + "/requests?session=", timeout=10) as answer:
            return json.load(answer)["requests"]

    def close(self):
        try:
            self._post("/reset", {"session": ""})
        except OSError:
            pass
        if self.own:
            subprocess.run([sys.executable, SERVICES_LAUNCHER, "stop", "--dir", self.folder], check=False,
                           stdout=subprocess.DEVNULL)


class Collection:
    """The collection service on the test collection host's port: that of the
    given folder (services.json), or our own, started here."""

    def __init__(self, work, folder):
        self.own = folder is None
        if self.own:
            folder = os.path.join(work, "collection")
            subprocess.run([sys.executable, SERVICES_LAUNCHER, "collection", "--dir", folder,
                            "--collection-port", str(COLLECTION_PORT), "--wait-for-ports", "600"],
                           check=True, stdout=subprocess.DEVNULL)
        self.folder = folder
        with open(os.path.join(folder, "services.json"), encoding="utf-8") as source:
            ports = json.load(source)["ports"]
        if ports.get("collection_tcp") != COLLECTION_PORT:
            raise Failure(f"the collection service of {folder} does not listen on port {COLLECTION_PORT}")
        self.control = f"http://127.0.0.1:{ports['collection_control']}/_control"

    def _post(self, path, body):
        request = urllib.request.Request(self.control + path, data=json.dumps(body).encode("utf-8"),
                                         headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(request, timeout=10) as answer:
            answer.read()

    def forget(self):
        self._post("/reset", {"session": ""})

    def answer_all(self, mode):
        self._post("/answer", {"mode": mode})

    def events(self, every_build=False):
        """This script's events (its build id; with `every_build` also those
        of a run that ended before it read one), in arrival order."""
        with urllib.request.urlopen(self.control + "/events?session=", timeout=10) as answer:
            events = json.load(answer)["events"]
        build_id = str(INSTALL_CONFIG["build_id"])
        return [event for event in events if every_build or event["params"].get("build_id") == build_id]

    def wait_for(self, condition, seconds=EVENTS_WAIT_SECONDS, every_build=False):
        """The events once `condition(events)` holds, or when time is up."""
        deadline = time.monotonic() + seconds
        while True:
            events = self.events(every_build)
            if condition(events) or time.monotonic() > deadline:
                return events
            time.sleep(0.3)

    def close(self):
        try:
            self.answer_all("")
            self.forget()
        except OSError:
            pass
        if self.own:
            subprocess.run([sys.executable, SERVICES_LAUNCHER, "stop", "--dir", self.folder], check=False,
                           stdout=subprocess.DEVNULL)


# ---- the Wine prefix --------------------------------------------------------

class Prefix:
    """A fresh Wine prefix without drive Z:, with a persistent server; its
    programs use the given X display, else that of the environment."""

    def __init__(self, folder, home, display=None):
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.env = {key: value for key, value in os.environ.items()
                    if key.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
        self.env.update(WINEPREFIX=folder, WINEDEBUG="-all", HOME=home,
                        WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=")
        if display:
            self.env["DISPLAY"] = display
        try:
            self._run(["wine", "wineboot", "-i"])
            self._run(["wineserver", "-w"])
            self._run(["wine", "winecfg", "-v", "win10"])
            self._run(["wineserver", "-w"])
            os.remove(os.path.join(folder, "dosdevices", "z:"))
            self.start_server()
            self.exchange = os.path.join(folder, "drive_c", "e2e")
            os.makedirs(self.exchange)
        except BaseException:
            subprocess.run(["wineserver", "-k"], env=self.env, check=False)
            raise

    def start_server(self):
        subprocess.Popen(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True).wait()
        self._run(["wine", "wineboot"])

    def kill_all(self):
        """Ends every process of the prefix at once, as a power cut would."""
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        self._run(["wineserver", "-w"])

    def start(self, arguments):
        return subprocess.Popen(["wine", *arguments], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _run(self, command, timeout=300):
        return subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout)

    def c_path(self, windows_path):
        """The Linux path of a path on drive C:."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.folder, "drive_c", *windows_path[3:].split("\\"))

    def put(self, source, name):
        shutil.copy(source, os.path.join(self.exchange, name))
        return "C:\\e2e\\" + name

    def wine(self, arguments, timeout=RUN_TIMEOUT_SECONDS):
        return self._run(["wine", *arguments], timeout=timeout).returncode

    def import_registry(self, lines):
        path = os.path.join(self.exchange, "import.reg")
        with open(path, "w", encoding="utf-16") as out:
            out.write("Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n")
        self.wine(["regedit", "/S", "C:\\e2e\\import.reg"])

    def export_registry(self, key):
        """{sub-key: {value name: value}} below `key`; {} when it is missing."""
        path = os.path.join(self.exchange, "export.reg")
        if os.path.exists(path):
            os.remove(path)
        self.wine(["regedit", "/E", "C:\\e2e\\export.reg", key])
        if not os.path.exists(path):
            return {}
        with open(path, encoding="utf-16") as source:
            return parse_reg(source.read())

    def user_folder(self, *parts):
        users = [name for name in os.listdir(os.path.join(self.folder, "drive_c", "users"))
                 if name not in ("Public", "public")]
        return os.path.join(self.folder, "drive_c", "users", users[0], *parts)

    def close(self, keep):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        if not keep:
            shutil.rmtree(self.folder, ignore_errors=True)


def parse_reg(text):
    keys = {}
    current = None
    lines = text.replace("\\\r\n  ", "").replace("\\\n  ", "").splitlines()
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
            continue
        if current is None or "=" not in line:
            continue
        match = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
        if not match:
            continue
        name = "" if match.group(1) == "@" else json.loads(match.group(1))
        data = match.group(2)
        if data.startswith('"'):
            current[name] = json.loads(data)
        elif data.startswith("hex(2):"):
            current[name] = bytes.fromhex(data[7:].replace(",", "")).decode("utf-16-le").rstrip("\0")
        elif data.startswith("hex(b):"):
            current[name] = int.from_bytes(bytes.fromhex(data[7:].replace(",", "")), "little", signed=True)
        elif data.startswith("dword:"):
            current[name] = int(data[6:], 16)
        else:
            current[name] = data
    return keys


# ---- runs -------------------------------------------------------------------

class Installer:
    def __init__(self, build, work, install_config=None):
        self.path = os.path.join(work, "PelloraInstaller.exe")
        config = os.path.join(work, "install_config.json")
        with open(config, "w", encoding="utf-8") as out:
            json.dump(install_config or INSTALL_CONFIG, out)
        # The shipped installer: stripped, its symbols in a file beside it.
        shipped = os.path.join(build, "src", "release", "PelloraInstaller.exe")
        subprocess.run([sys.executable, APPEND_TOOL, shipped, config, "-o", self.path], check=True,
                       stdout=subprocess.DEVNULL)


def prepare_prefix(work, name, build, services, display=None):
    log(f"- fresh Wine prefix '{name}' (drive Z: removed)")
    # The prefix's desktop is its home folder: a fresh one, so that no link
    # of an earlier run of the script counts as this run's.
    home = os.path.join(work, "home-" + name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    prefix = Prefix(os.path.join(work, "prefix-" + name), home, display)
    try:
        tool = prefix.put(os.path.join(build, "tests", "services", "trust_ca.exe"), "trust_ca.exe")
        ca = prefix.put(services.ca_cert, "ca.pem")
        if prefix.wine([tool, ca]) != 0:
            raise Failure("the test CA could not be trusted in the prefix")
    except BaseException:
        prefix.close(keep=True)
        raise
    return prefix


def place_installer(prefix, installer):
    # The update service's test host (and the test collection host) is
    # selected by the registry switch; a failed run deletes the product key
    # with it, so it is set before each run.
    prefix.import_registry([f"[HKEY_CURRENT_USER\\{PRODUCT_KEY}]",
                            '"api_debug_mode"=hex(b):01,00,00,00,00,00,00,00'])
    return prefix.put(installer.path, "PelloraInstaller.exe")


def run_installer(prefix, installer, options):
    program = place_installer(prefix, installer)
    log(f"- run: {program} {' '.join(options)}")
    started = time.monotonic()
    code = prefix.wine([program, *options])
    log(f"  exit code {code} after {time.monotonic() - started:.1f} s")
    return code, take_log(prefix)


def take_log(prefix):
    """The installer's log of the last run, removed for the next one."""
    # Wine's temporary folder is "Temp" in the user's folder, Windows' "AppData\Local\Temp".
    logs = (glob.glob(prefix.user_folder("Temp", "Morvale", "Pellora", "pellora_install.log")) +
            glob.glob(prefix.user_folder("AppData", "Local", "Temp", "Morvale", "Pellora", "pellora_install.log")))
    text = ""
    if logs:
        with open(logs[0], encoding="utf-8", errors="replace") as source:
            text = source.read()
        os.remove(logs[0])
    return text


def log_messages(text):
    """The message part of every log line ("...[function]: message")."""
    messages = []
    for line in text.splitlines():
        match = re.match(r"^\[[^\]]*\] \[[^\]]*\]\[[^\]]*\]: (.*)$", line)
        if match:
            messages.append(match.group(1))
    return messages


def wait_for_file(path, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.2)
    return False


def wait_for_lines(path, count, seconds=20):
    """True once `path` holds `count` lines or more (a program that records
    itself there has started that often)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if len(read_lines(path)) >= count:
            return True
        time.sleep(0.2)
    return False


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as source:
        return [line.rstrip("\r\n") for line in source]


def expected_store_uri():
    options = {"is_relate_engine": False, "is_request_envtest": False, "is_show_progress": False}
    report_info = dict(options, **INSTALL_CONFIG["report_info"])
    extra_info = dict(INSTALL_CONFIG["extra_info"], source="installer")
    return ("pellora://app/callAppAutoAdaptiveEnv?kro_downloader_channel_id={}&pkgname={}&game_type={}"
            "&extra_info={}&report_info={}&silent={}&app_pullup_type={}&client_type={}&window_config={}").format(
        CHANNEL_ID, url_encode(APP_ID), INSTALL_CONFIG["app_type"], url_encode(compact(extra_info)),
        url_encode(compact(report_info)), 1, INSTALL_CONFIG["app_pullup_type"], -1, url_encode(WINDOW_CONFIG))


def stage_event(events, state, begin, component_type=None):
    return [e for e in events if e["event_code"] == "installer_stage" and e["params"].get("state") == str(state)
            and e["params"].get("begin") == ("1" if begin else "0")
            and (component_type is None or e["params"].get("type") == str(component_type))]


def check_install_events(checks, collection, svid):
    """The events the collection service received from the install run."""
    events = collection.wait_for(lambda found: bool(stage_event(found, 0, False)))
    if checks.show:
        for event in events:
            params = event["params"]
            log(f"  event {event['event_code']}: " + ", ".join(
                f"{key}={params[key]}" for key in ("state", "begin", "type", "duration", "result", "error_code",
                                                   "protocol") if key in params))
    checks.equal("events: process stage begins (duration 0)",
                 [e["params"]["duration"] for e in stage_event(events, 0, True)], ["0"])
    checks.equal("events: process stage ends", len(stage_event(events, 0, False)), 1)
    begin = next(iter(stage_event(events, 0, True)), None)
    end = next(iter(stage_event(events, 0, False)), None)
    if begin and end:
        checks.true("events: the process stage begins before it ends",
                    int(begin["params"]["seq"]) < int(end["params"]["seq"]))
    for component_type in (1, 2):
        checks.equal(f"events: download stage of type {component_type} (begin, end)",
                     (len(stage_event(events, 1, True, component_type)),
                      len(stage_event(events, 1, False, component_type))), (1, 1))
        checks.equal(f"events: install stage of type {component_type} (begin, end)",
                     (len(stage_event(events, 3, True, component_type)),
                      len(stage_event(events, 3, False, component_type))), (1, 1))
    for code in ("installer_download_complete", "installer_install_complete"):
        checks.equal(f"events: {code} results", [e["params"].get("result") for e in events
                                                 if e["event_code"] == code], ["0"])
    launches = [e for e in events if e["event_code"] == "installer_launch_store"]
    checks.equal("events: installer_launch_store results", [e["params"].get("result") for e in launches], ["1"])
    checks.equal("events: all accepted", sorted({e["answer"] for e in events}), ["accept"])
    sessions = {e["params"].get("session_id") for e in events}
    checks.true("events: one session id", len(sessions) == 1 and "" not in sessions and None not in sessions,
                str(sessions))
    checks.equal("events: guid equal to the svid value", sorted({e["params"].get("guid") for e in events}),
                 [svid])
    checks.equal("events: static parameters", sorted({(e["params"].get("biz_id"), e["params"].get("system_type"))
                                                      for e in events}), [("Pellora", "windows")])


def check_installed_product(prefix, checks, title, desktop_link=True, store_starts=1):
    """What an install that ended leaves, whatever runs it took: the set-up
    programs, the store started (`store_starts` times in all), the
    registration, the links (the desktop link only where `desktop_link`), the
    install state; returns the svid."""
    application = prefix.c_path(INSTALL_PATH + r"\Application")
    for program in (rf"{STORE_VERSION}\PelloraStore.exe", rf"{STORE_VERSION}\Pellora.exe", "PelloraLauncher.exe",
                    "Uninstall.exe", "apk.ico"):
        checks.true(f"{title}: set up {INSTALL_PATH}\\Application\\{program}",
                    os.path.exists(os.path.join(application, *program.split("\\"))))
    store_record = os.path.join(application, STORE_VERSION, "store_command_line.txt")
    wait_for_lines(store_record, store_starts)
    checks.equal(f"{title}: store command lines", read_lines(store_record),
                 [f'--from "1002" --pseudo-protocol "{expected_store_uri()}" --silent "" '] * store_starts)

    machine = prefix.export_registry(f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}")
    user = prefix.export_registry(f"HKEY_CURRENT_USER\\{PRODUCT_KEY}")
    product = machine.get(f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}", {})
    user_product = user.get(f"HKEY_CURRENT_USER\\{PRODUCT_KEY}", {})
    settings = machine.get(f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}\\Settings\\PelloraStore", {})
    checks.equal(f"{title}: HKLM InstallPath", product.get("InstallPath"), INSTALL_PATH)
    checks.equal(f"{title}: HKLM PelloraData", product.get("PelloraData"), DATA_PATH)
    checks.equal(f"{title}: HKLM Version", product.get("Version"), MAIN_VERSION)
    checks.equal(f"{title}: HKCU Version", user_product.get("Version"), MAIN_VERSION)
    checks.equal(f"{title}: HKLM ClientType", product.get("ClientType"), 1)
    checks.equal(f"{title}: HKCU ClientType", user_product.get("ClientType"), 1)
    checks.equal(f"{title}: HKLM ExperimentId", product.get("ExperimentId"), EXPERIMENT_ID)
    checks.equal(f"{title}: HKLM OemCounter", product.get("OemCounter"), 1)
    checks.equal(f"{title}: HKLM PendingInstallSteps (forgotten as the install's last step)",
                 product.get("PendingInstallSteps"), None)
    checks.equal(f"{title}: HKCU Pellora\\BrandCode",
                 user.get(f"HKEY_CURRENT_USER\\{PRODUCT_KEY}\\Pellora", {}).get("BrandCode"), 0)
    checks.equal(f"{title}: HKLM PelloraAutoStartSwitch", settings.get("PelloraAutoStartSwitch"), 1)
    checks.equal(f"{title}: HKLM AppStoreAutoStartSwitch", settings.get("AppStoreAutoStartSwitch"), 1)
    svid = machine.get(f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}\\Env", {}).get("svid")
    checks.true(f"{title}: HKLM Env\\svid: 32 hexadecimal digits", bool(re.fullmatch(r"[0-9a-f]{32}", svid or "")),
                str(svid))

    uninstall = prefix.export_registry(f"HKEY_LOCAL_MACHINE\\{UNINSTALL_KEY}").get(
        f"HKEY_LOCAL_MACHINE\\{UNINSTALL_KEY}", {})
    uninstaller = INSTALL_PATH + r"\Application\Uninstall.exe"
    checks.equal(f"{title}: uninstall entry", uninstall, {
        "DisplayIcon": uninstaller, "DisplayName": "MorvaleKro", "DisplayVersion": MAIN_VERSION,
        "Publisher": "Morvale Holdings",
        "UninstallString": f'"{uninstaller}" --oem-uninstall=0 --uninstall-entry=2'})
    launcher = INSTALL_PATH + r"\Application\PelloraLauncher.exe"
    protocol = prefix.export_registry("HKEY_CLASSES_ROOT\\Pellora")
    checks.equal(f"{title}: URL protocol", {key: values for key, values in protocol.items() if values}, {
        "HKEY_CLASSES_ROOT\\Pellora": {"": "Pellora class", "URL Protocol": launcher},
        "HKEY_CLASSES_ROOT\\Pellora\\DefaultIcon": {"": launcher + ",1"},
        "HKEY_CLASSES_ROOT\\Pellora\\shell\\open\\command": {"": f'"{launcher}" "%1"'}})

    desktop = glob.glob(prefix.user_folder("Desktop", "*.lnk"))
    start_menu = glob.glob(os.path.join(prefix.folder, "drive_c", "ProgramData", "Microsoft", "Windows",
                                        "Start Menu", "Programs", "**", "*.lnk"), recursive=True)
    for where, links, expected in (("desktop", desktop, 1 if desktop_link else 0), ("start menu", start_menu, 1)):
        targets = [link for link in links if "PelloraLauncher.exe".encode("utf-16-le") in open(link, "rb").read()
                   or b"PelloraLauncher.exe" in open(link, "rb").read()]
        checks.true(f"{title}: {where} links to the launcher: {expected}", len(targets) == expected,
                    ", ".join(os.path.basename(link) for link in links))

    database = os.path.join(prefix.user_folder("AppData", "Roaming", "Morvale", "Pellora", "db"),
                            "install_states.db")
    row = None
    if os.path.exists(database):
        with contextlib.closing(sqlite3.connect(database)) as connection:
            row = connection.execute("SELECT install_state FROM install_states WHERE package_name=?",
                                     (APP_ID,)).fetchone()
    checks.true(f"{title}: install_states row of the app", row is not None, row[0] if row else "")
    if row:
        checks.equal(f"{title}: install_states status", json.loads(row[0]).get("status"), "Installed")
    return svid


def check_install(work, build, services, collection, stubs, checks, keep):
    client = make_component(work, stubs, "PelloraClient", {"store_version": STORE_VERSION}, store_client=True)
    engine = make_component(work, stubs, "PelloraEngine")
    for archive in (client, engine):
        services.place(archive)
    services.answer_components([component_record(client, 1, services.files_url),
                                component_record(engine, 2, services.files_url)])
    installer = Installer(build, work)
    prefix = prepare_prefix(work, "install", build, services)
    try:
        collection.forget()
        code, text = run_installer(prefix, installer,
                                   ["--disable-self-update=1", "--engine-type=1", "--window-config=" + WINDOW_CONFIG])
        log("- what the run did")
        checks.equal("exit code", code, 0)
        requests = [r for r in services.requests() if r["path"] == CLIENT_UPDATE_PATH]
        checks.equal("component-update requests", len(requests), 1)

        component_root = prefix.c_path(DATA_PATH + r"\Component")
        for name in ("PelloraClient", "PelloraEngine"):
            checks.true(f"archive {name}.7z kept in {DATA_PATH}\\Component",
                        os.path.exists(os.path.join(component_root, name + ".7z")))
            checks.equal(f"{name}: setup command line",
                         read_lines(os.path.join(component_root, name, "setup_command_line.txt")), [SETUP_OPTIONS])
        checks.true("extracted PelloraEngine\\engine.bin",
                    os.path.exists(os.path.join(component_root, "PelloraEngine", "engine.bin")))
        checks.true("extracted PelloraClient\\resources\\icon\\apk.ico",
                    os.path.exists(os.path.join(component_root, "PelloraClient", "resources", "icon", "apk.ico")))

        svid = check_installed_product(prefix, checks, "install")
        check_install_events(checks, collection, svid)
        # The run's identifier is the one the user's profile keeps: the
        # reporting library worked on it once it had the user's scope.
        profile = prefix.user_folder("AppData", "Roaming", "Morvale", "trovel", "GlobalMgr.db")
        profile_text = open(profile, encoding="utf-8", errors="replace").read() if os.path.exists(profile) else ""
        checks.true("the device profile keeps the svid", f"config1={svid}" in profile_text, profile_text)

        messages = log_messages(text)
        position = 0
        for milestone in INSTALL_MILESTONES:
            found = next((i for i in range(position, len(messages)) if messages[i] == milestone), None)
            checks.true(f"log: {milestone}", found is not None)
            if found is not None:
                position = found + 1
    finally:
        prefix.close(keep)


def reg_string(text):
    """`text` as a string of a .reg file."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def check_interrupted(work, build, services, stubs, checks, keep):
    """An install killed while the engine's setup runs, after the store
    client's setup completed, where the user declined the desktop link; then
    the runs after it. Each stand-in setup counts its runs in a file outside
    its component's folder, and the engine's holds on its first run until the
    kill, so the kill comes at that point and no other."""
    runs = {name: rf"C:\e2e\{name}_runs.txt" for name in ("PelloraClient", "PelloraEngine")}
    client = make_component(work, stubs, "PelloraClient",
                            {"store_version": STORE_VERSION, "runs_file": runs["PelloraClient"]}, store_client=True)
    engine = make_component(work, stubs, "PelloraEngine", {"runs_file": runs["PelloraEngine"], "hold_on_run": 1})
    for archive in (client, engine):
        services.place(archive)
    components = [component_record(client, 1, services.files_url), component_record(engine, 2, services.files_url)]
    installer = Installer(build, work)
    options = ["--disable-self-update=1", "--engine-type=1", "--window-config=" + WINDOW_CONFIG]
    prefix = prepare_prefix(work, "interrupted", build, services)
    try:
        client_runs, engine_runs = prefix.c_path(runs["PelloraClient"]), prefix.c_path(runs["PelloraEngine"])
        services.answer_components(components)
        program = place_installer(prefix, installer)
        log(f"- run to be killed while the engine's setup runs: {program}")
        run = prefix.start([program, *options, "--create-desktop-link=0"])
        checks.true("killed run: the engine's setup started", wait_for_lines(engine_runs, 1, RUN_TIMEOUT_SECONDS))
        prefix.kill_all()
        run.wait(timeout=60)
        take_log(prefix)
        product = prefix.export_registry(f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}").get(
            f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}", {})
        record = json.loads(product.get("PendingInstallSteps", "{}"))
        checks.equal("killed run: its record names the setups that completed", record.get("setups_completed"), 1)
        checks.equal("killed run: its record keeps the declined desktop link", record.get("create_desktop_link"),
                     False)
        checks.equal("killed run: no OEM mark yet", product.get("OemCounter"), None)
        checks.equal("killed run: no main version yet", product.get("Version"), None)

        # The same run again, but the desktop link is no longer declined on
        # the command line: the killed run's choice holds.
        prefix.start_server()
        code, text = run_installer(prefix, installer, options)
        messages = log_messages(text)
        checks.equal("next run: exit code", code, 0)
        checks.equal("next run: no component-list request (the killed run's alone)",
                     len([r for r in services.requests() if r["path"] == CLIENT_UPDATE_PATH]), 1)
        checks.true("next run: continues the killed install",
                    "the last install ended before its last step; 1 of 2 setups completed, the rest follow"
                    in messages)
        checks.true("next run: fetches the engine alone",
                    "start download PelloraEngine" in messages and "start download PelloraClient" not in messages)
        checks.equal("next run: the store client's setup ran once in all", read_lines(client_runs), [SETUP_OPTIONS])
        checks.equal("next run: the engine's setup once more, with the same options", read_lines(engine_runs),
                     [SETUP_OPTIONS] * 2)
        check_installed_product(prefix, checks, "next run", desktop_link=False)

        # An earlier installer's record holds the values alone: it names no
        # setup that completed, so the whole install runs again.
        earlier = compact({"main_version": MAIN_VERSION, "experiment_id": EXPERIMENT_ID, "client_type": 1,
                           "engine_only": False, "auto_start": True})
        prefix.import_registry([f"[HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}]", f'"PendingInstallSteps"={reg_string(earlier)}'])
        services.answer_components(components)
        code, text = run_installer(prefix, installer, options)
        messages = log_messages(text)
        checks.equal("after an earlier installer's record: exit code", code, 0)
        checks.true("after an earlier installer's record: every setup runs",
                    "the last install ended before its last step; its record tells no list, every setup runs"
                    in messages)
        checks.equal("after an earlier installer's record: setup runs of the store client and the engine",
                     (len(read_lines(client_runs)), len(read_lines(engine_runs))), (2, 3))
        check_installed_product(prefix, checks, "after an earlier installer's record", store_starts=2)
    finally:
        prefix.close(keep)


def folder_contents(folder):
    """{path below `folder`: its bytes, or None for a folder}."""
    contents = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            contents[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as source:
                contents[os.path.relpath(os.path.join(root, name), folder)] = source.read()
    return contents


def check_resume_without_task(prefix, installer, collection, checks):
    """A run started as the logon entry starts it that finds no usable task,
    where the user's settings name a folder that exists as the roaming folder:
    it ends with 0 and leaves that folder exactly as it was, and the events of
    its start-up still reach the service, all with one device identifier and
    with the run's duration counted from the process's start."""
    elsewhere = r"C:\e2e\elsewhere"
    folder = prefix.c_path(elsewhere)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kept.txt"), "w", encoding="utf-8") as out:
        out.write("the user's own file\n")
    before = folder_contents(folder)
    explorer = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer"
    prefix.import_registry([f"[{explorer}\\User Shell Folders]", f'"AppData"={reg_string(elsewhere)}', "",
                            f"[{explorer}\\Shell Folders]", f'"AppData"={reg_string(elsewhere)}'])
    collection.forget()
    started = time.monotonic()
    code, text = run_installer(prefix, installer, ["--auto-continue-install=1"])
    run_ms = (time.monotonic() - started) * 1000
    title = "resume without a task"
    checks.equal(f"{title}: exit code", code, 0)
    checks.true(f"{title}: no task found",
                "auto continue install but not find task info. abort!!" in log_messages(text))
    checks.equal(f"{title}: the roaming folder the settings name is left as it was",
                 sorted(folder_contents(folder).items()), sorted(before.items()))
    events = collection.wait_for(lambda found: bool(stage_event(found, 0, False)), every_build=True)
    ends = stage_event(events, 0, False)
    checks.equal(f"{title}: the process stage's end reaches the service", len(ends), 1)
    for end in ends:
        duration = int(end["params"].get("duration", "-1"))
        checks.true(f"{title}: the duration counts from the process's start", 0 <= duration <= run_ms,
                    f"{duration} ms of a run of {run_ms:.0f} ms")
    identifiers = {event["params"].get("A3") for event in events}
    checks.true(f"{title}: one device identifier in every event",
                len(identifiers) == 1 and re.fullmatch(r"[0-9a-f]{32}", next(iter(identifiers)) or ""),
                str(identifiers))


def check_failures(work, build, services, collection, stubs, checks, keep):
    installer = Installer(build, work)
    bad_setup = make_component(work, stubs, "PelloraEngineBadSetup", {"exit_code": 1603})
    good = make_component(work, stubs, "PelloraEngineBadMd5")
    corrupt = os.path.join(work, "archives", "PelloraEngineCorrupt.7z")
    with open(corrupt, "wb") as out:
        out.write(b"7z\xbc\xaf\x27\x1c" + os.urandom(2048))
    for archive in (bad_setup, good, corrupt):
        services.place(archive)
    prefix = prepare_prefix(work, "failures", build, services)
    try:
        cases = [
            ("the update service not answering", [{"drop": True}], 1, "request compinfo fail"),
            ("an archive whose MD5 differs", [component_record(good, 2, services.files_url, md5="0" * 32)], 7,
             "download fail"),
            ("a setup that exits with 1603", [component_record(bad_setup, 2, services.files_url)], 3,
             "install comps fail"),
            ("an archive that cannot be read", [component_record(corrupt, 2, services.files_url)], 5,
             "install comps fail"),
        ]
        for title, answer, expected_code, reason in cases:
            log(f"- failure: {title}")
            if answer and "drop" in answer[0]:
                services.script(answer)
            else:
                services.answer_components(answer)
            code, text = run_installer(prefix, installer, ["--disable-self-update=1", "--engine-type=1"])
            checks.equal(f"{title}: exit code", code, expected_code)
            checks.true(f"{title}: log says '{reason}'", reason in log_messages(text))
            # The IPC endpoint writes its delivery statistics under the user's
            # product key when it stops, after the job, and the background
            # probe the virtualisation state under the machine's: those
            # values may be there, nothing else.
            machine = prefix.export_registry(f"HKEY_LOCAL_MACHINE\\{PRODUCT_KEY}")
            user = prefix.export_registry(f"HKEY_CURRENT_USER\\{PRODUCT_KEY}")
            left = {key: sorted(values) for key, values in user.items() if set(values) - IPC_STATISTICS}
            left.update({key: sorted(values) for key, values in machine.items()
                         if set(values) - VIRTUALISATION_STATE})
            checks.true(f"{title}: no product key left", not left, str(left))
            if expected_code == 3:
                # Read before the next run: each run takes the component
                # folder anew, and Wine reads every folder as its user's, so
                # that run does not adopt it and starts it empty.
                details = prefix.c_path(DATA_PATH + r"\Component\PelloraEngineBadSetup\setup_command_line.txt")
                checks.equal("the failing setup was started with", read_lines(details), [SETUP_OPTIONS])
        check_resume_without_task(prefix, installer, collection, checks)
    finally:
        prefix.close(keep)


def stored_events(prefix):
    """{log_id: session_id} of the events in the reporting library's store of
    the prefix (read after the run that wrote it has ended)."""
    stores = []
    for root, folders, files in os.walk(os.path.join(prefix.folder, "drive_c")):
        if root == os.path.join(prefix.folder, "drive_c"):
            folders[:] = [name for name in folders if name.lower() != "windows"]
        stores += [os.path.join(root, name) for name in files if re.fullmatch(r"tl_\w+_0e\.db", name)]
    events = {}
    for store in stores:
        with contextlib.closing(sqlite3.connect(store)) as connection:
            for (content,) in connection.execute("SELECT event_content FROM trovel_events"):
                params = json.loads(content)
                if params.get("build_id") == str(INSTALL_CONFIG["build_id"]):
                    events[params.get("log_id")] = params.get("session_id")
    return events


def check_killed(work, build, services, collection, checks, keep):
    """A run killed while the collection service refuses its events: each
    event it stored reaches the service once, on the next run."""
    installer = Installer(build, work)
    prefix = prepare_prefix(work, "killed", build, services)
    try:
        collection.forget()
        # A verdict with the failure code keeps an event stored; a connection
        # closed without a reply would count as delivered and delete it.
        collection.answer_all("reject")
        services.script([{"stall": True}])  # the run waits for its component list
        program = place_installer(prefix, installer)
        log(f"- run to be killed: {program}")
        run = prefix.start([program, "--disable-self-update=1"])
        refused = collection.wait_for(lambda found: bool(stage_event(found, 0, True)), seconds=60)
        checks.true("killed run: its start was offered and refused", bool(stage_event(refused, 0, True)))
        prefix.kill_all()
        run.wait(timeout=60)
        take_log(prefix)
        sessions = {e["params"].get("session_id") for e in refused}
        refused_ids = {e["params"].get("log_id") for e in refused}
        stored = stored_events(prefix)
        log(f"  killed; {len(refused_ids)} event(s) refused, {len(stored)} stored")
        checks.true("killed run: every refused event stayed stored", refused_ids <= set(stored),
                    f"missing {len(refused_ids - set(stored))}")
        checks.true("killed run: its stored events are its own", set(stored.values()) <= sessions,
                    str(set(stored.values())))
        collection.answer_all("")

        def delivered(found):
            return [e for e in found if e["answer"] == "accept" and e["params"].get("session_id") in sessions]

        # The next run waits for its component list until the stored events
        # have arrived (the library loads them as it starts, and its stop
        # sends those still left). Once they are in, the component request
        # fails and the run ends with exit code 1.
        prefix.start_server()
        services.script([{"stall": True}])
        program = place_installer(prefix, installer)
        log(f"- next run: {program}")
        started = time.monotonic()
        run = prefix.start([program, "--disable-self-update=1"])
        collection.wait_for(lambda found: set(stored) <= {e["params"].get("log_id") for e in delivered(found)},
                            seconds=RUN_TIMEOUT_SECONDS)
        log(f"  the stored events were in after {time.monotonic() - started:.1f} s")
        services.script_after_stall([{"status": 500, "body": ""}])
        try:
            code = run.wait(timeout=RUN_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            run.kill()
            code = None
        log(f"  exit code {code} after {time.monotonic() - started:.1f} s")
        take_log(prefix)
        checks.equal("next run: exit code", code, 1)
        events = collection.events()
        accepted = [e["params"].get("log_id") for e in delivered(events)]
        checks.true("next run: the killed run's start event delivered",
                    bool(stage_event(delivered(events), 0, True)),
                    f"{len(accepted)} of the killed run's events delivered")
        checks.true("next run: every stored event of the killed run delivered", set(stored) <= set(accepted),
                    f"missing {len(set(stored) - set(accepted))}")
        checks.equal("next run: each of them delivered once",
                     sorted(log_id for log_id in set(accepted) if accepted.count(log_id) > 1), [])
        checks.true("next run: no end stage from the killed run", not stage_event(delivered(events), 0, False))
        checks.equal("next run: none of them left in the store", sorted(set(stored) & set(stored_events(prefix))),
                     [])
    finally:
        collection.answer_all("")
        prefix.close(keep)


# ---- window mode ------------------------------------------------------------

# Client points of the start card's controls in "pellor_install_ui.xml"; the
# install button as an app task shows it, below the app's logo card.
AUTHORIZE_OPTION = (40, 438)
EXPAND_BUTTON = (530, 439)
EXPAND_LABEL = (593, 438)
INSTALL_BUTTON = (332, 333)
CLOSE_BUTTON = (640, 24)
QUIT_CONFIRM = (268, 183)
MAIN_CLASS = "pellora_install"
TOAST_ID = "MorvaleKro安装器"
BOX_CLASS = "pellora_install_messagebox"
# The points above and the window sizes are in layout units, the pixels of a
# 96-DPI display; at another DPI the windows are drawn DPI / 96 times as large.
START_CARD_SIZE = (664, 480)
CUSTOM_CARD_SIZE = (664, 580)
BOX_SIZE = (464, 220)
# Room for the custom card at 200 %.
WINDOW_SCREEN = "2048x1536"


def ends_with_parent():
    """In a child before it runs its program: the child gets SIGTERM when
    this script ends, however it ends (a kill included)."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Display:
    """The virtual display of the test run (DISPLAY), or one of our own when
    there is none or a screen of another size is asked for."""

    def __init__(self, screen=None):
        self.process = None
        if os.environ.get("DISPLAY") and not screen:
            self.name = os.environ["DISPLAY"]
            return
        number = 150
        while os.path.exists(f"/tmp/.X11-unix/X{number}"):
            number += 1
        self.name = f":{number}"
        self.process = subprocess.Popen(["Xvfb", self.name, "-screen", "0", f"{screen or '1024x768'}x24", "-nolisten",
                                         "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=ends_with_parent)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.1)

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


class WindowRun:
    """The installer started in window mode, and the user's hand on it."""

    def __init__(self, prefix, display, installer, options, shots, tool):
        self.prefix = prefix
        self.display = display
        self.shots = shots
        self.tool = tool
        self.env = dict(prefix.env, DISPLAY=display.name)
        prefix.import_registry([f"[HKEY_CURRENT_USER\\{PRODUCT_KEY}]",
                                '"api_debug_mode"=hex(b):01,00,00,00,00,00,00,00',
                                # No window manager on the display; Chinese text in a font it has.
                                "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]", '"Managed"="N"',
                                "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]",
                                '"微软雅黑"="WenQuanYi Micro Hei"', '"Microsoft YaHei"="WenQuanYi Micro Hei"'])
        program = prefix.put(installer.path, "PelloraInstaller.exe")
        log(f"- window run: {program} {' '.join(options)}")
        self.process = subprocess.Popen(["wine", program, *options], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _input(self, *arguments, timeout=30):
        result = subprocess.run(["wine", self.tool, *arguments], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=timeout)
        return result.returncode, result.stdout.strip()

    def find(self, window_class, seconds):
        code, out = self._input("find", window_class, str(int(seconds * 1000)), timeout=seconds + 30)
        return tuple(int(part) for part in out.split()) if code == 0 and out else None

    def click(self, window_class, point):
        code, _ = self._input("click", window_class, str(point[0]), str(point[1]))
        return code == 0

    def move(self, window_class, point):
        """Places the window's top left at that screen point."""
        code, _ = self._input("move", window_class, str(point[0]), str(point[1]))
        return code == 0

    def work_area(self):
        """(width, height) of the screen's work area, as the installer sees it."""
        code, out = self._input("screen")
        return tuple(int(part) for part in out.split()) if code == 0 and out else None

    def shot(self, name, window_class=MAIN_CLASS):
        """The window of that class cut from the screen, as <name>.png."""
        rect = self.find(window_class, 5)
        path = os.path.join(self.shots, name + ".png")
        if rect:
            from PIL import ImageGrab
            x, y, width, height = rect
            ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.display.name).save(path)
            log(f"  screenshot {path}")
        return path

    def wait(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


def check_window(work, build, services, stubs, checks, keep):
    client = make_component(work, stubs, "PelloraClient", {"store_version": STORE_VERSION}, store_client=True)
    engine = make_component(work, stubs, "PelloraEngine")
    for archive in (client, engine):
        services.place(archive)
    components = [component_record(client, 1, services.files_url), component_record(engine, 2, services.files_url)]
    installer = Installer(build, work, dict(INSTALL_CONFIG, install_mode=0))
    shots = os.path.join(work, "window-shots")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    tool_source = os.path.join(build, "tests", "window_input.exe")
    if not os.path.isfile(tool_source):
        raise Failure(f"the mouse-input helper is not built: {tool_source} (cmake --build build --target window_input)")
    display = Display(WINDOW_SCREEN)
    prefix = None
    try:
        prefix = prepare_prefix(work, "window", build, services, display.name)
        tool = prefix.put(tool_source, "window_input.exe")
        store_record = prefix.c_path(INSTALL_PATH + rf"\Application\{STORE_VERSION}\store_command_line.txt")
        log("- window mode 1 with the install tip: the install starts at once; the component service does not answer")
        services.script([{"drop": True}])
        run = WindowRun(prefix, display, installer, ["--disable-self-update=1", "--mode=1", "--show-install-tips=1"],
                        shots, tool)
        checks.true("the window shows", run.find(MAIN_CLASS, 60) is not None)
        time.sleep(1)
        run.shot("1-mode-1-installing-at-once")
        # The component list is asked for 15 times, 2 s apart, before the job fails.
        failed = None
        for attempt in range(45):
            time.sleep(2)
            failed = run.shot("2-failure-text")
            if red_pixels(failed) > 50:
                break
        checks.true("the failure text is red", red_pixels(failed) > 50, f"{red_pixels(failed)} red pixels")
        checks.true("click on the close button", run.click(MAIN_CLASS, CLOSE_BUTTON))
        box = run.find(BOX_CLASS, 10)
        checks.true("the quit box shows", box is not None)
        if box:
            time.sleep(0.5)
            run.shot("3-quit-box", BOX_CLASS)
            checks.true("click on the quit box's confirm button", run.click(BOX_CLASS, QUIT_CONFIRM))
        code = run.wait(60)
        checks.equal("failed window run: exit code after the close", code, 1)
        check_toast_identity(prefix, checks, log_messages(take_log(prefix)))

        for dpi in (120, 144, 168, 192):
            check_window_at_dpi(prefix, display, installer, shots, tool, checks, dpi)
        set_dpi(prefix, 96)

        log("- window mode 0: the user starts the install")
        # The component list comes late, so the installing card can be seen.
        services.answer_components(components, delay_ms=4000)
        run = WindowRun(prefix, display, installer,
                        ["--disable-self-update=1", "--mode=0", "--window-config=" + WINDOW_CONFIG], shots, tool)
        checks.true("the start card shows", run.find(MAIN_CLASS, 60) is not None)
        time.sleep(1)
        run.shot("4-start-card")
        checks.true("click on the consent option", run.click(MAIN_CLASS, AUTHORIZE_OPTION))
        time.sleep(0.5)
        run.shot("5-consent-given")
        checks.true("click on the install button", run.click(MAIN_CLASS, INSTALL_BUTTON))
        time.sleep(1.5)
        run.shot("6-installing-card")
        code = run.wait(RUN_TIMEOUT_SECONDS)
        checks.equal("window mode 0: exit code", code, 0)
        # The installing card followed the job: its bar was set when the components were installed.
        checks.true("window mode 0: the installing card's bar moved",
                    "set progress 100 1 100" in log_messages(take_log(prefix)))
        checks.true("window mode 0: the store was started", wait_for_file(store_record))
        checks.equal("window mode 0: store command line", read_lines(store_record),
                     [f'--from "1002" --pseudo-protocol "{expected_store_uri()}" --silent "" '])
    finally:
        if prefix:
            prefix.close(keep)
        display.close()


def check_toast_identity(prefix, checks, messages):
    """The toast's sender registered with its name and icon, and the process
    given its id before its window's first card and before the install
    thread's toast, which Wine cannot show."""
    # The parent key, whose name the command line carries as it is.
    ids = prefix.export_registry("HKEY_CURRENT_USER\\Software\\Classes\\AppUserModelId")
    values = next((value for key, value in ids.items() if key.endswith("\\" + TOAST_ID)), {})
    checks.equal("toast: the registered name", values.get("DisplayName"), TOAST_ID)
    icon = values.get("IconUri", "")
    checks.true("toast: the registered icon is a file in the install folder",
                icon.lower() == (INSTALL_PATH + "\\notification.ico").lower() and os.path.isfile(prefix.c_path(icon)),
                icon)

    def first(predicate):
        return next((index for index, message in enumerate(messages) if predicate(message)), None)
    order = [first(lambda m: m == f"toast application id {TOAST_ID} set"),
             first(lambda m: m.startswith("[report] dt_imp ")),
             first(lambda m: m == "NotifyStart"),
             first(lambda m: m == "WinToast::initialize fail")]
    checks.true("toast: the id is set before the window's first card, which comes before the toast's attempt",
                None not in order and order == sorted(order), str(order))


def scaled(values, dpi):
    """Layout units in pixels at `dpi`, rounded as the windows round them."""
    return tuple((value * dpi + 48) // 96 for value in values)


def set_dpi(prefix, dpi):
    """The DPI the prefix's next programs see."""
    prefix.import_registry(["[HKEY_CURRENT_USER\\Control Panel\\Desktop]", f'"LogPixels"=dword:{dpi:08x}'])


def wait_for_size(run, window_class, size, seconds=20):
    """The window's rectangle once it has that size, else the last one seen."""
    deadline = time.monotonic() + seconds
    rect = run.find(window_class, seconds)
    while rect and tuple(rect[2:]) != size and time.monotonic() < deadline:
        rect = run.find(window_class, 5)
    return rect


def window_clicks(log_text):
    """(card, element) of each click the run reported, in order."""
    clicks = []
    for message in log_messages(log_text):
        if message.startswith("[report] dt_clck "):
            params = json.loads(message[len("[report] dt_clck "):])
            clicks.append((params.get("card_id"), params.get("element_id")))
    return clicks


def check_window_at_dpi(prefix, display, installer, shots, tool, checks, dpi):
    """The start card, the custom card and the quit box on a display of that
    DPI: each window DPI / 96 times its size, and each click at the scaled
    point of a control reaches that control. The start card is first moved
    down to the screen's bottom edge: the custom card that grows from it must
    stay inside the screen."""
    log(f"- window mode 0 at {dpi} DPI: the cards and the quit box, clicked where they are drawn")
    set_dpi(prefix, dpi)
    run = WindowRun(prefix, display, installer, ["--disable-self-update=1", "--mode=0"], shots, tool)
    what = f"{dpi} DPI"
    start = wait_for_size(run, MAIN_CLASS, scaled(START_CARD_SIZE, dpi), 60)
    checks.equal(f"{what}: the start card's size", start and tuple(start[2:]), scaled(START_CARD_SIZE, dpi))
    run.shot(f"dpi{dpi}-1-start-card")
    checks.true(f"{what}: click on the consent option", run.click(MAIN_CLASS, scaled(AUTHORIZE_OPTION, dpi)))
    screen = run.work_area()
    checks.true(f"{what}: the screen's work area is known", screen is not None)
    if start and screen:
        low = (start[0], screen[1] - start[3] - 8)
        checks.true(f"{what}: the start card moved to the screen's bottom edge", run.move(MAIN_CLASS, low))
    checks.true(f"{what}: click on the expand button", run.click(MAIN_CLASS, scaled(EXPAND_BUTTON, dpi)))
    custom = wait_for_size(run, MAIN_CLASS, scaled(CUSTOM_CARD_SIZE, dpi))
    checks.equal(f"{what}: the custom card's size", custom and tuple(custom[2:]), scaled(CUSTOM_CARD_SIZE, dpi))
    if custom and screen:
        x, y, width, height = custom
        checks.true(f"{what}: the custom card inside the screen", x >= 0 and y >= 0 and x + width <= screen[0]
                    and y + height <= screen[1], f"{custom} on {screen[0]}x{screen[1]}")
    run.shot(f"dpi{dpi}-2-custom-card")
    checks.true(f"{what}: click on the expand label", run.click(MAIN_CLASS, scaled(EXPAND_LABEL, dpi)))
    back = wait_for_size(run, MAIN_CLASS, scaled(START_CARD_SIZE, dpi))
    checks.equal(f"{what}: the start card's size again", back and tuple(back[2:]), scaled(START_CARD_SIZE, dpi))
    run.shot(f"dpi{dpi}-3-start-card-consent-given")
    checks.true(f"{what}: click on the close button", run.click(MAIN_CLASS, scaled(CLOSE_BUTTON, dpi)))
    box = run.find(BOX_CLASS, 10)
    checks.equal(f"{what}: the quit box's size", box and tuple(box[2:]), scaled(BOX_SIZE, dpi))
    if box:
        run.shot(f"dpi{dpi}-4-quit-box", BOX_CLASS)
        checks.true(f"{what}: click on the quit box's confirm button", run.click(BOX_CLASS, scaled(QUIT_CONFIRM, dpi)))
    checks.true(f"{what}: the installer ends after the quit", run.wait(60) is not None)
    checks.equal(f"{what}: the clicks the installer received", window_clicks(take_log(prefix)),
                 [("install_start_card", "authorize_option"), ("install_start_card", "expand_btn"),
                  ("install_start_card", "expand_btn"), ("install_start_card", "close_btn"),
                  ("quit_install_card", "confirm_btn")])


def red_pixels(path):
    """How many pixels of the picture are the failure text's red (#FF0055)."""
    if not os.path.exists(path):
        return 0
    from PIL import Image
    red = (0xFF, 0x00, 0x55)
    # Anti-aliased text edges blend into the background: 12 % of the colour
    # cube's diagonal still counts as the red.
    limit = (0.12 * 255) ** 2 * 3
    with Image.open(path) as picture:
        return sum(1 for pixel in picture.convert("RGB").getdata()
                   if sum((a - b) ** 2 for a, b in zip(pixel, red)) <= limit)


def end_on_signal(number, frame):
    """A stop from outside ends the run through its clean-up."""
    raise SystemExit(128 + number)


def main():
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, end_on_signal)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--services", help="folder of a running update service on the test host's port")
    parser.add_argument("--files", help="folder of a running file server (default: that of --services)")
    parser.add_argument("--collection", help="folder of a running collection service on port 8081")
    parser.add_argument("--scenario", choices=("install", "failures", "killed", "interrupted", "window", "all"),
                        default="all")
    parser.add_argument("--show", action="store_true", help="print every check, not only failures")
    parser.add_argument("--keep", action="store_true", help="keep the Wine prefixes")
    args = parser.parse_args()
    try:
        require("wine", "wineserver", "7zz", "openssl",
                *(("Xvfb", "python3:PIL") if args.scenario == "window" else ()))
    except MissingProgram as error:
        log(f"error: {error}")
        return 1

    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "e2e-install"))
    shutil.rmtree(os.path.join(work, "staging"), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    stubs = os.path.join(build, "component_stubs")
    checks = Checks(args.show)
    INSTALL_CONFIG["build_id"] = random.randrange(1_000_000, 2_000_000_000)
    try:
        services = Services(work, os.path.abspath(args.services) if args.services else None,
                            os.path.abspath(args.files) if args.files else None, test_host_port())
    except (Failure, subprocess.SubprocessError, OSError, KeyError) as error:
        log(f"error: the local services are not available: {error}")
        return 1
    try:
        collection = Collection(work, os.path.abspath(args.collection) if args.collection else None)
    except (Failure, subprocess.SubprocessError, OSError, KeyError) as error:
        log(f"error: the local collection service is not available: {error}")
        services.close()
        return 1
    try:
        if args.scenario in ("install", "all"):
            check_install(work, build, services, collection, stubs, checks, args.keep)
        if args.scenario in ("failures", "all"):
            check_failures(work, build, services, collection, stubs, checks, args.keep)
        if args.scenario in ("killed", "all"):
            check_killed(work, build, services, collection, checks, args.keep)
        if args.scenario in ("interrupted", "all"):
            check_interrupted(work, build, services, stubs, checks, args.keep)
        if args.scenario == "window":
            check_window(work, build, services, stubs, checks, args.keep)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        checks.failures.append(str(error))
        log(f"error: {error}")
    finally:
        services.close()
        collection.close()
    if checks.failures:
        log(f"{len(checks.failures)} check(s) failed:")
        for failure in checks.failures:
            log("  " + failure)
        return 1
    log("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
