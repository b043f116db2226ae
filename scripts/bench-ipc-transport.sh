#!/usr/bin/env bash
# Builds and runs the transport benchmark under Wine: messages per second and
# median latency of 200-byte messages between two processes.
# Usage: scripts/bench-ipc-transport.sh [messages] [round trips]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="${PELLORA_BUILD_DIR:-$ROOT/build}"

DEPS_PREFIX=$(scripts/bootstrap-deps.sh | tail -n 1)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPELLORA_DEPS_PREFIX="$DEPS_PREFIX" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target ipc_transport_bench

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT
wine "$BUILD/ipc/transport/ipc_transport_bench.exe" "$@"
