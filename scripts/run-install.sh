#!/usr/bin/env bash
# The installer's main job on a fresh machine, against the local test
# services: builds the shipped installer (stripped, its symbols beside it in
# build/src/release), the stand-in component programs and the mouse-input
# helper of the window scenario, packs the fixture components as 7z archives,
# starts the update service (on the installer's test host) and the file
# server, appends an install configuration to a copy of the installer, runs it
# silently in a fresh Wine prefix without drive Z: and prints what the run did
# (exit code, extracted files, setup and store command lines, registry values,
# links, install state, log milestones, and the events that the local
# collection service received). Exit code 0 when everything was as expected.
# Usage: scripts/run-install.sh [--keep] [--scenario install|failures|killed|interrupted|window|all]
#   --keep leaves the prefixes in build/e2e-install for a look afterwards.
# Whatever way the run ends (failures and interruptions included), the
# virtual displays and the Wine servers of its prefixes are stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
pellora_build release_installer component_stubs trust_ca window_input

. scripts/wine-env.sh
driver_pid=
finish() {
  local code=$?
  trap - EXIT INT TERM HUP
  if [ -n "$driver_pid" ] && kill -0 "$driver_pid" 2>/dev/null; then
    # The driver closes its services, prefixes and display on SIGTERM.
    kill -TERM "$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
  fi
  local prefix
  for prefix in "$BUILD"/e2e-install/prefix-*; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  done
  kill "$PELLORA_XVFB_PID" 2>/dev/null || true
  exit "$code"
}
display_prepare
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
# In the background, so a signal reaches the trap at once rather than after
# the driver's end.
/usr/bin/python3 tests/e2e/install_e2e.py --build "$BUILD" --scenario install --show "$@" &
driver_pid=$!
wait "$driver_pid"
