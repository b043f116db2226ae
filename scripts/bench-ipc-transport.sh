#!/usr/bin/env bash
# Builds and runs the transport benchmark under Wine: messages per second and
# median latency of 200-byte messages between two processes.
# Usage: scripts/bench-ipc-transport.sh [messages] [round trips]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
pellora_build ipc_transport_bench

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT
wine "$BUILD/ipc/transport/ipc_transport_bench.exe" "$@"
