#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every bench_* executable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
build=${BUILD_ROOT:-$root/build}/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bin/bench_*; do
  [[ -x $b ]] || continue
  echo "=== $(basename "$b") ==="
  SIM_LIB_DIR="$build/lib" "$b" "$@"
done
