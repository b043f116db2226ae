#!/usr/bin/env bash
# Download throughput of CurlDownload against curl's own command-line tool:
# both fetch the same file (1 GiB unless given in MiB) from the local file
# server in the same run, and both throughputs are printed. Not a test.
# Usage: scripts/bench-download.sh [size in MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
SIZE_MIB="${1:-1024}"
SIZE=$((SIZE_MIB * 1024 * 1024))

pellora_build download_bench >/dev/null

BENCH="$BUILD/bench-download"
mkdir -p "$BENCH/files"
PAYLOAD="$BENCH/files/payload.bin"
if [ "$(stat -c %s "$PAYLOAD" 2>/dev/null || echo 0)" != "$SIZE" ]; then
  echo "making a $SIZE_MIB MiB file of random bytes..."
  head -c "$SIZE" /dev/urandom > "$PAYLOAD.tmp" && mv "$PAYLOAD.tmp" "$PAYLOAD"
fi
rm -f "$BENCH/files.ready" "$BENCH/curl.bin" "$BENCH/ours.bin"

SERVER=""
cleanup() {
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
  rm -f "$BENCH/curl.bin" "$BENCH/ours.bin"
  wine_stop 2>/dev/null || true
}
trap cleanup EXIT
python3 -B tests/services/file_server.py --root "$BENCH/files" --ready-file "$BENCH/files.ready" \
  --idle-exit 600 >"$BENCH/file_server.log" 2>&1 &
SERVER=$!
for _ in $(seq 100); do [ -f "$BENCH/files.ready" ] && break; sleep 0.1; done
PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ports"]["files_http"])' "$BENCH/files.ready")
URL="http://127.0.0.1:$PORT/payload.bin"

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"

# Read once so both runs find the file in the page cache.
cat "$PAYLOAD" >/dev/null

read -r CURL_BYTES CURL_SECONDS < <(curl -sS --noproxy '*' -o "$BENCH/curl.bin" -w '%{size_download} %{time_total}\n' "$URL")
OURS=$(cd "$BENCH" && wine "$BUILD/foundation/http/download_bench.exe" "$URL" ours.bin)

cmp -s "$PAYLOAD" "$BENCH/curl.bin" || { echo "curl's copy differs from the file" >&2; exit 1; }
cmp -s "$PAYLOAD" "$BENCH/ours.bin" || { echo "CurlDownload's copy differs from the file" >&2; exit 1; }
python3 -c 'import sys; b, s = int(sys.argv[1]), float(sys.argv[2]); print(f"curl (command line): {b} bytes in {s:.2f} s = {b / s / 1048576:.1f} MiB/s")' \
  "$CURL_BYTES" "$CURL_SECONDS"
echo "$OURS"
