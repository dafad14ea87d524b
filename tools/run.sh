#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
build=${BUILD_ROOT:-$root/build}/default
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
if [[ -x $build/bin/simhost ]]; then
  exec "$build/bin/simhost" "$build/lib/libkinetra.so" tools/experiment.cmd
fi
echo "the example host is not built yet"
