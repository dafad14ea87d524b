#!/usr/bin/env bash
# Builds the 32-bit Windows DLLs: installs what is needed, cross-builds the
# dependencies into the cache outside the repo (once), configures and builds
# <build>/windows. The DLLs land in <build>/windows/bin/, the test programs in
# <build>/windows/tests/ (run them with ctest --test-dir <build>/windows).
# With SIM_LINUX_BUILD_DIR naming a Linux build of this tree, the tests also
# compare the example host's experiments on both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bash tools/windows/install-deps.sh
build=${BUILD_ROOT:-$root/build}/windows
mkdir -p "$build"

# dependency SCRIPT: runs a dependency's build script (quiet; its log is
# shown when it fails) and prints the install prefix.
dependency() {
  local log=$build/${1%.sh}.log
  bash "tools/windows/$1" 2>"$log" || { cat "$log" >&2; return 1; }
}
sundials=$(dependency build-sundials.sh)
coin=$(dependency build-coin.sh)
winpthreads=$(dependency build-winpthreads.sh)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSUNDIALS_DIR="$sundials/lib/cmake/sundials" -DCoin_DIR="$coin/lib/cmake/Coin-4.0.0" \
  -DWINPTHREADS_DIR="$winpthreads" \
  -DSIM_LINUX_BUILD_DIR="${SIM_LINUX_BUILD_DIR:-}" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Windows DLLs: $build/bin"
