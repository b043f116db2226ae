#!/usr/bin/env bash
# The installer's main job on a fresh machine, against the local test
# services: builds the shipped installer (stripped, its symbols beside it in
# build/src/release) and the stand-in component programs, packs
# the fixture components as 7z archives, starts the update service (on the
# installer's test host) and the file server, appends an install
# configuration to a copy of the installer, runs it silently in a fresh Wine
# prefix without drive Z: and prints what the run did (exit code, extracted
# files, setup and store command lines, registry values, links, install
# state, log milestones, and the events that the local collection service
# received). Exit code 0 when everything was as expected.
# Usage: scripts/run-install.sh [--keep] [--scenario install|failures|killed|all]
#   --keep leaves the prefix in build/e2e-install for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
pellora_build release_installer component_stubs trust_ca

. scripts/wine-env.sh
display_prepare
trap 'kill "$PELLORA_XVFB_PID" 2>/dev/null || true' EXIT
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
/usr/bin/python3 tests/e2e/install_e2e.py --build "$BUILD" --scenario install --show "$@"
