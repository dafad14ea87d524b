#!/usr/bin/env bash
# Runs the example host's experiments on the Linux build and, under Wine, on
# the Windows build, and compares their result files: the loadrig
# experiment byte for byte, the other models within a relative 1e-9 (the two
# platforms' maths libraries differ in the last bit of some functions).
#
#   compare_experiments.sh <Linux build folder> <Windows build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
compare=$root/tools/windows/compare_results.py

# The path as a program under Wine sees it (drive Z: is the root).
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# experiment SCRIPT RESULT-FILE COMPARISON...
experiment() {
  local script=$1 result=$2
  shift 2
  "$linux/bin/simhost" "$linux/lib/libkinetra.so" "$script" >"$linux/${result%.dat}.log"
  "$windows/wine-run.sh" "$windows/bin/simhost.exe" "$(windows_path "$windows/bin/kinetra.dll")" \
    "$(windows_path "$script")" >"$windows/${result%.dat}.log"
  echo -n "$result: "
  python3 "$compare" "$@" "$linux/$result" "$windows/$result"
}

experiment "$root/tools/experiment.cmd" loadrig_result.dat --exact
experiment "$root/tools/windows/experiments/Dazedidode.cmd" Dazedidode_result.dat --tolerance 1e-9
experiment "$root/tools/windows/experiments/beamrig.cmd" beamrig_result.dat --tolerance 1e-9
