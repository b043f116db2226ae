#!/usr/bin/env bash
# Benchmark (not a test): the whole install of a product with a store-client
# archive of about the given size, from its first archive request to the start
# of its setup program, next to the same archive's stages run natively (curl,
# md5sum, 7zz x) in the same run. Builds the shipped installer and the
# stand-in component programs; the update service takes the installer's test
# host port (it waits while other build folders' tests hold it).
# Usage: scripts/bench-install.sh [payload MiB (default 256)] [rounds (default 3)] [earlier shipped installer]
#   An earlier build's src/release/PelloraInstaller.exe, copied aside, runs beside this one.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
pellora_build release_installer component_stubs trust_ca >/dev/null

. scripts/wine-env.sh
display_prepare
trap 'kill "$PELLORA_XVFB_PID" 2>/dev/null || true' EXIT
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
/usr/bin/python3 scripts/bench_install.py --build "$BUILD" --mib "${1:-256}" --rounds "${2:-3}" ${3:+--before "$3"}
