#!/usr/bin/env bash
# Builds and runs the reporting library's benchmark under Wine: a host
# process reports events through the library into the local collection
# service and waits until its event store is empty; prints the events
# delivered per second, the reporting calls per second, the process's peak
# memory and how long the library's stop takes; and how long the library
# takes to decode a reply whose header map holds 100,000 entries (about
# 1 MB; the header is not encrypted, so anyone who can answer on the
# collection port can send it).
# Usage: scripts/bench-report.sh [events] [reporting threads]
set -euo pipefail
cd "$(dirname "$0")/.."
EVENTS=${1:-10000}
THREADS=${2:-1}
. scripts/build-env.sh
pellora_build trovel_client_probe

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
WORK=$(mktemp -d "$BUILD/bench-report.XXXXXX")
cleanup() {
  python3 tests/services/launch.py stop --dir "$WORK/service" >/dev/null 2>&1 || true
  wine_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 tests/services/launch.py collection --dir "$WORK/service" >/dev/null
PORT=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['ports']['collection_tcp'])" \
  "$WORK/service/services.json")
mkdir -p "$WORK/db"
echo "reporting $EVENTS events from $THREADS thread(s) into the collection service on port $PORT ..."
wine "$BUILD/report/trovel_client_probe.exe" "app_key=BENCHKEY$$" "db_path=$(winepath -w "$WORK/db")" \
  "port=$PORT" "events=$EVENTS" "threads=$THREADS" "wait_delivered=3600000" "stop_timeout=1000" \
  "decode_entries=100000" \
  "result=$(winepath -w "$WORK/result.json")" 2>/dev/null
python3 - "$WORK/result.json" "$EVENTS" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
events = int(sys.argv[2])
delivered = result["delivered_ms"]
print(f"reporting calls:   {events / (result['report_ms'] / 1000):10.0f} events/s ({result['report_ms']:.0f} ms)")
if delivered > 0:
    print(f"delivered:         {events / (delivered / 1000):10.1f} events/s ({delivered / 1000:.1f} s)")
else:
    print("delivered:         the store did not empty")
print(f"peak working set:  {result['peak_working_set'] / 2**20:10.1f} MiB")
print(f"peak private:      {result['peak_pagefile_usage'] / 2**20:10.1f} MiB")
print(f"stop:              {result['stop_ms']:10.1f} ms")
print(f"left in the store: {result['stored_rows']:10d}")
if result["decode_ms"] >= 0:
    print(f"wide reply:        {result['decode_ms']:10.1f} ms to decode 100,000 header entries")
else:
    print("wide reply:        not decoded whole")
PY
