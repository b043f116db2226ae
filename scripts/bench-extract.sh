#!/usr/bin/env bash
# Benchmark (not a test): extracts a 1 GiB 7z archive through the archive
# layer under Wine and with the native 7zz, taking turns, and checks both gave
# the same tree. The machine may be shared: compare the medians of one run.
# Usage: scripts/bench-extract.sh [work folder] [rounds (default 3)] [earlier extract_bench.exe]
#   (needs about 4 GiB free). An earlier build's kits/archive/extract_bench.exe, copied aside, runs in the
#   same rounds beside this one.
# BENCH_LEVEL sets the 7z compression level of the archive (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
WORK="${1:-${TMPDIR:-/tmp}/pellora-bench-extract}"
mkdir -p "$WORK"; WORK=$(realpath "$WORK")
ROUNDS="${2:-3}"
EARLIER="${3:-}"
[ -z "$EARLIER" ] || EARLIER=$(realpath "$EARLIER")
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

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap 'wine_stop; rm -rf "$WORK/native" "$WORK/layer" "$WORK/expected.md5"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v n="$1" -v l="$2" 'BEGIN { printf "%.2f", n / l }'; }
# The digest of every file of a tree, by relative path.
tree_listing() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# Each run starts with the other's output removed and written back, so
# neither pays for the other's pages; the two take turns going first.
same=yes
run_native() {
  rm -rf "$WORK/native"; sync
  local start; start=$(date +%s.%N)
  7zz x -o"$WORK/native" "$ARCHIVE" >/dev/null
  native=$(seconds_since "$start")
  [ -f "$WORK/expected.md5" ] || tree_listing "$WORK/native" >"$WORK/expected.md5"
  rm -rf "$WORK/native"
}
# run_layer <bench program>: sets inside (the extraction alone) and layer
# (with the program's start).
run_layer() {
  rm -rf "$WORK/layer"; sync
  local start; start=$(date +%s.%N)
  inside=$(wine "$1" "$ARCHIVE" "$WORK/layer" | sed -n 's/.* in \([0-9.]*\) s .*/\1/p')
  layer=$(seconds_since "$start")
  [ -f "$WORK/expected.md5" ] && [ "$(tree_listing "$WORK/layer")" = "$(cat "$WORK/expected.md5")" ] || same=NO
  rm -rf "$WORK/layer"
}

rm -f "$WORK/expected.md5"
natives=""
insides=""
layers=""
earliers=""
run_this() {
  run_layer "$BUILD/kits/archive/extract_bench.exe"
  this_inside=$inside
  this_layer=$layer
}
run_earlier() {
  [ -n "$EARLIER" ] || return 0
  run_layer "$EARLIER"
  earlier=$inside
  earliers+="$earlier"$'\n'
}
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then run_native; run_earlier; run_this; else run_this; run_earlier; run_native; fi
  inside=$this_inside
  layer=$this_layer
  printf 'round %d: native 7zz x %6.2f s | layer %6.2f s (%sx), the program under Wine with its start %6.2f s' \
    "$round" "$native" "$inside" "$(ratio "$native" "$inside")" "$layer"
  [ -z "$EARLIER" ] || printf ' | earlier layer %6.2f s (%sx)' "$earlier" "$(ratio "$native" "$earlier")"
  printf ' | load %s\n' "$(cut -d' ' -f1 /proc/loadavg)"
  natives+="$native"$'\n'
  insides+="$inside"$'\n'
  layers+="$layer"$'\n'
done
native=$(printf '%s' "$natives" | median)
inside=$(printf '%s' "$insides" | median)
layer=$(printf '%s' "$layers" | median)
printf 'median of %d: native 7zz x %.2f s | layer %.2f s (%sx native speed), with the program start %.2f s (%sx)\n' \
  "$ROUNDS" "$native" "$inside" "$(ratio "$native" "$inside")" "$layer" "$(ratio "$native" "$layer")"
if [ -n "$EARLIER" ]; then
  earlier=$(printf '%s' "$earliers" | median)
  printf 'earlier layer:        %.2f s (%sx native speed)\n' "$earlier" "$(ratio "$native" "$earlier")"
fi
printf 'identical trees:      %s\n' "$same"
[ "$same" = yes ]
