#!/usr/bin/env bash
# Builds everything and runs every test under Wine: the README's test command.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="${PELLORA_BUILD_DIR:-$ROOT/build}"

DEPS_PREFIX=$(scripts/bootstrap-deps.sh | tail -n 1)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPELLORA_DEPS_PREFIX="$DEPS_PREFIX" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

. scripts/wine-env.sh
display_prepare
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" "$@"
