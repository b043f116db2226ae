#!/usr/bin/env bash
# Runs one test program under Wine for ctest (the build's emulator).
# Wine now and then fails to start a program at all: it ends at once, with a
# failing code and without a single byte of output, which a test program
# never does (its runner prints before any test runs). Only then is the
# program started once more, and the output says so. A program that printed
# anything, or that hangs, is never run again.
# Usage: wine-test-run.sh <program.exe> [arguments...]
set -uo pipefail
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# The output goes to files that are followed while the program runs (a test
# that times out still shows how far it got). Not through pipes: programs
# that Wine starts for the prefix (its desktop, its services) inherit them
# and outlive the test, and a reader of a pipe would wait for them. The
# program dies with this script when ctest stops it.
setpriv --pdeathsig KILL wine "$@" >"$out" 2>"$err" &
program=$!
tail -q -s 0.2 -f --pid="$program" "$out" &
tail -q -s 0.2 -f --pid="$program" "$err" >&2 &
wait "$program"
code=$?
wait
if [ "$code" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-test-run: Wine ended $1 with code $code before it printed anything; starting it once more" >&2
  exec setpriv --pdeathsig KILL wine "$@"
fi
exit "$code"
