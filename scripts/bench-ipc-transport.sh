#!/usr/bin/env bash
# Builds and runs the transport benchmark under Wine a few times: messages per
# second and median latency of 200-byte messages between two processes,
# through the transport and through a named pipe (the reference), side by
# side, with the median of each figure over the runs. Not a test.
# Usage: scripts/bench-ipc-transport.sh [runs (default 3)] [messages] [round trips]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-env.sh
RUNS="${1:-3}"
shift || true
pellora_build ipc_transport_bench >/dev/null

. scripts/wine-env.sh
wine_prepare "$BUILD/wineprefix"
trap wine_stop EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
declare -A figures
for run in $(seq "$RUNS"); do
  out=$(wine "$BUILD/ipc/transport/ipc_transport_bench.exe" "$@" </dev/null | tr -d '\r')
  echo "run $run:"
  sed 's/^/  /' <<<"$out"
  figures[transport_rate]+="$(sed -n 's/^throughput: .*, \([0-9]*\) messages\/s.*/\1/p' <<<"$out")"$'\n'
  figures[pipe_rate]+="$(sed -n 's/^pipe throughput: .*, \([0-9]*\) messages\/s.*/\1/p' <<<"$out")"$'\n'
  figures[transport_trip]+="$(sed -n 's/^latency: .*, median round trip \([0-9.]*\) us.*/\1/p' <<<"$out")"$'\n'
  figures[pipe_trip]+="$(sed -n 's/^pipe latency: .*, median round trip \([0-9.]*\) us.*/\1/p' <<<"$out")"$'\n'
done
pick() { printf '%s' "${figures[$1]}" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
t_rate=$(pick transport_rate) p_rate=$(pick pipe_rate)
t_trip=$(pick transport_trip) p_trip=$(pick pipe_trip)
half() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 2 }'; }
echo "median of $RUNS: throughput transport $t_rate, pipe $p_rate messages/s ($(ratio "$t_rate" "$p_rate")x);" \
  "half round trip transport $(half "$t_trip") us, pipe $(half "$p_trip") us ($(ratio "$t_trip" "$p_trip")x)"
