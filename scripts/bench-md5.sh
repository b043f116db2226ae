#!/usr/bin/env bash
# Md5File's speed next to md5sum's on the same 1 GiB file (best of 3 runs each,
# file in the page cache). Not a test: speeds depend on the machine.
# Usage: scripts/bench-md5.sh [file]   (default: a fresh 1 GiB file of random bytes)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
pellora_build md5_bench >/dev/null

FILE="${1:-}"
CLEANUP=""
if [ -z "$FILE" ]; then
  FILE=$(mktemp --tmpdir pellora-md5-bench.XXXXXX)
  CLEANUP="$FILE"
  head -c 1073741824 /dev/urandom >"$FILE"
fi
FILE=$(realpath "$FILE")
BYTES=$(stat -c %s "$FILE")

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap 'wine_stop; [ -n "$CLEANUP" ] && rm -f "$CLEANUP"' EXIT

cat "$FILE" >/dev/null  # into the page cache for both
best=""
for _ in 1 2 3; do
  start=$(date +%s.%N)
  sum=$(md5sum "$FILE" | cut -d' ' -f1)
  end=$(date +%s.%N)
  took=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
done
printf 'md5sum  %s %s bytes %.3f s %.1f MB/s\n' "$sum" "$BYTES" "$best" "$(echo "$BYTES / 1000000 / $best" | bc -l)"

WINPATH="Z:$(echo "$FILE" | tr '/' '\\')"
printf 'Md5File '
wine "$BUILD/foundation/md5_bench.exe" "$WINPATH" 3 | tr -d '\r'
