#!/usr/bin/env bash
# Runs a test program of the Windows build again and again while, on the same
# Wine server, a host of the heap suite exhausts its heap and gives it back in
# a loop, a new process each time (as the heap suite's cases do beside the
# other suites). A run whose output has not grown for STALL seconds (default
# 120) counts as stalled and is ended. Not part of the test command.
#
#   beside-exhausted-heap.sh <build>/windows RUNS [program [arguments]]
#
# The program defaults to tests/repeated_load_test.exe of that build.
set -uo pipefail
build=$(cd "$1" && pwd)
runs=$2
shift 2
program=("$@")
((${#program[@]})) || program=(tests/repeated_load_test.exe)
stall=${STALL:-120}
export SIM_LIB_DIR="Z:${build//\//\\}\\bin" WINEPATH="Z:${build//\//\\}\\bin"
work=$(mktemp -d)
trap 'touch "$work/stop"; [[ -n ${heap:-} ]] && wait "$heap"; rm -rf "$work"' EXIT
printf 'exhaust\nrelease 0\nexhaust\nrelease 0\nexhaust\n' >"$work/exhaust.txt"
script="Z:${work//\//\\}\\exhaust.txt"
transcript="Z:${work//\//\\}\\transcript.txt"

cd "$build"
./wine-run.sh --start || true
(
  while [[ ! -f $work/stop ]]; do
    timeout -s KILL 60 ./wine-run.sh tests/heap_call_host.exe "$script" "$transcript" \
      </dev/null >/dev/null 2>&1
  done
) 2>/dev/null &
heap=$!

stalled=0
for ((i = 1; i <= runs; ++i)); do
  log=$work/run.log
  start=$SECONDS
  ./wine-run.sh "${program[@]}" </dev/null >"$log" 2>&1 &
  pid=$!
  size=-1
  grew=$SECONDS
  result=
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    if [[ $(stat -c %s "$log") != "$size" ]]; then
      size=$(stat -c %s "$log")
      grew=$SECONDS
    elif ((SECONDS - grew > stall)); then
      kill -KILL "$pid"
      result="stalled at: $(tail -n 1 "$log")"
      ((++stalled))
      break
    fi
  done
  { wait "$pid"; } 2>/dev/null
  status=$?
  [[ -z $result ]] && result="status $status, $(grep -m1 -E '^\[  (PASSED|FAILED)|did not end' "$log")"
  echo "run $i: $((SECONDS - start)) s, $result"
done
echo "$stalled of $runs runs stalled"
