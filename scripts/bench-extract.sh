#!/usr/bin/env bash
# Benchmark (not a test): extracts a 1 GiB 7z archive through the archive
# layer under Wine and with the native 7zz, and checks both gave the same tree.
# Usage: scripts/bench-extract.sh [work folder]   (needs about 4 GiB free)
# BENCH_LEVEL sets the 7z compression level of the archive (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
WORK="${1:-${TMPDIR:-/tmp}/pellora-bench-extract}"
LEVEL="${BENCH_LEVEL:-5}"
ARCHIVE="$WORK/bench-mx$LEVEL.7z"

pellora_build extract_bench >/dev/null

seconds_since() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { print now - start }'; }

# 1 GiB: half incompressible, half text-like data, in files of several
# sizes; made once and kept for later runs.
if [ ! -f "$ARCHIVE" ]; then
  echo "making the 1 GiB archive (level $LEVEL)..."
  rm -rf "$WORK/source"; mkdir -p "$WORK/source/random" "$WORK/source/text/nested"
  for i in $(seq 1 6); do head -c $((64 << 20)) /dev/urandom > "$WORK/source/random/blob$i.bin"; done
  for i in $(seq 1 128); do head -c $((1 << 20)) /dev/urandom > "$WORK/source/random/small$i.bin"; done
  for i in $(seq 1 4); do
    head -c $((96 << 20)) /dev/urandom | base64 -w 76 > "$WORK/source/text/nested/log$i.txt"
    truncate -s $((128 << 20)) "$WORK/source/text/nested/log$i.txt"
  done
  rm -f "$ARCHIVE"
  (cd "$WORK/source" && 7zz a -t7z -mx"$LEVEL" "$ARCHIVE" -- * >/dev/null)
  rm -rf "$WORK/source"
fi
echo "archive: $ARCHIVE ($(du -h "$ARCHIVE" | cut -f1))"

rm -rf "$WORK/native" "$WORK/layer"
sync
start=$(date +%s.%N)
7zz x -o"$WORK/native" "$ARCHIVE" >/dev/null
native=$(seconds_since "$start")

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT
sync
start=$(date +%s.%N)
wine "$BUILD/kits/archive/extract_bench.exe" "$ARCHIVE" "$WORK/layer"
layer=$(seconds_since "$start")

if diff -rq "$WORK/native" "$WORK/layer" >/dev/null; then same=yes; else same=NO; fi
printf 'native 7zz x:         %6.2f s\n' "$native"
printf 'layer under Wine:     %6.2f s (including the program start)\n' "$layer"
printf 'identical trees:      %s\n' "$same"
rm -rf "$WORK/native" "$WORK/layer"
[ "$same" = yes ]
