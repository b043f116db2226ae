#!/usr/bin/env bash
# Builds everything and runs every test under Wine: the README's test command.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
pellora_build

. scripts/wine-env.sh
display_prepare
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" "$@"
