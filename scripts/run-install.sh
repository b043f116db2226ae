#!/usr/bin/env bash
# Builds the installer, appends an install configuration to a copy of it with
# the packaging tool (tools/sample_install_config.json unless CONFIG names
# another) and runs that copy's main job silently under Wine, in the build's
# own Wine prefix; then prints the log the run wrote and its exit code.
# Usage: [CONFIG=file.json] scripts/run-install.sh [extra installer options]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="${PELLORA_BUILD_DIR:-$ROOT/build}"

DEPS_PREFIX=$(scripts/bootstrap-deps.sh | tail -n 1)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPELLORA_DEPS_PREFIX="$DEPS_PREFIX" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target PelloraInstaller

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT

CONFIG="${CONFIG:-$ROOT/tools/sample_install_config.json}"
PACKED="$BUILD/run-install/PelloraInstaller.exe"
mkdir -p "$(dirname "$PACKED")"
python3 tools/append_install_config.py "$BUILD/src/PelloraInstaller.exe" "$CONFIG" -o "$PACKED"

# The log lives in the product's folder under the prefix user's temporary folder.
WIN_TEMP=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
LOG="$(winepath -u "$WIN_TEMP" 2>/dev/null)/Morvale/Pellora/pellora_install.log"
rm -f "$LOG"
set +e
wine "$PACKED" --disable-self-update=1 "$@"
code=$?
set -e
echo "---- $LOG ----"
cat "$LOG"
echo "---- installer exit code: $code ----"
