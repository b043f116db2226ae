#!/usr/bin/env bash
# Downloads a 1 GiB file from the local test file server on 127.0.0.1 with the
# installer's downloader (under Wine) and with curl's command-line tool, each
# a few times, and prints their rates side by side. Not part of the tests.
# Usage: scripts/bench-downloader.sh [runs (default 3)] [connections (default: hardware threads)]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
RUNS="${1:-3}"
CONNECTIONS="${2:-}"

pellora_build downloader_bench >/dev/null

WORK="$BUILD/bench-downloader"
mkdir -p "$WORK/files"
FILE="$WORK/files/bench.bin"
if [ "$(stat -c %s "$FILE" 2>/dev/null || echo 0)" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom >"$FILE"
fi
cat "$FILE" >/dev/null  # into the page cache, for both clients alike

rm -f "$WORK/port" "$WORK/stop"
/usr/bin/python3 kits/downloader/tests/file_server.py --root "$WORK/files" --port-file "$WORK/port" \
  --stop-file "$WORK/stop" --max-seconds 1800 &
SERVER=$!
. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
cleanup() {
  touch "$WORK/stop"
  wait "$SERVER" 2>/dev/null || true
  rm -f "$WORK/out-curl" "$WORK/out-downloader" "$WORK/out-downloader".partial*
  wine_stop
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
URL="http://127.0.0.1:$(cat "$WORK/port")/bench.bin"

mib_per_s() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }
# best|median of rates given one per line on standard input.
pick() {
  sort -n | awk -v what="$1" '{ r[NR] = $1 }
    END { if (what == "best") print r[NR]; else print (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

curl_rates=""
kit_rates=""
for run in $(seq "$RUNS"); do
  rm -f "$WORK/out-curl"
  read -r bytes seconds < <(curl -s -o "$WORK/out-curl" -w '%{size_download} %{time_total}\n' "$URL")
  curl_rate=$(mib_per_s "$bytes" "$seconds")
  cmp -s "$FILE" "$WORK/out-curl" || { echo "curl: wrong bytes"; exit 1; }

  rm -f "$WORK/out-downloader"
  line=$(wine "$BUILD/kits/downloader/downloader_bench.exe" "$URL" "$(winepath -w "$WORK/out-downloader")" $CONNECTIONS)
  kit_rate=$(sed -n 's/.*, \([0-9.]*\) MiB\/s.*/\1/p' <<<"$line")
  cmp -s "$FILE" "$WORK/out-downloader" || { echo "downloader: wrong bytes ($line)"; exit 1; }

  echo "run $run: curl $curl_rate MiB/s | $line"
  curl_rates+="$curl_rate"$'\n'
  kit_rates+="$kit_rate"$'\n'
done
for what in best median; do
  c=$(printf '%s' "$curl_rates" | pick $what)
  k=$(printf '%s' "$kit_rates" | pick $what)
  echo "$what of $RUNS: curl $c MiB/s, downloader $k MiB/s, ratio $(ratio "$k" "$c")x"
done
