#!/usr/bin/env bash
# Installs what is needed, builds and runs every test:
#   1. the default build (RelWithDebInfo) with the whole CTest suite,
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build of the whole suite,
#   3. a ThreadSanitizer build of the threaded tests (CTest label "tsan"),
#   4. the libFuzzer targets (clang-14), each for a bounded time (label "fuzz"),
#   5. the 32-bit Windows build (mingw-w64) with its suites under Wine.
# Window tests run against an Xvfb server started here. Every configuration
# compiles through ccache (its cache lies outside the repo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh

jobs=$(nproc)
build=${BUILD_ROOT:-$root/build}

xvfb_pid=""
winerun=$build/windows/wine-run.sh
cleanup() {
  [[ -x $winerun ]] && "$winerun" --stop 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  sleep 1
fi

# run_config NAME LABEL [cmake args]: configure and build; with a LABEL build
# only that label's aggregate target and run only its tests.
run_config() {
  local name=$1 label=$2; shift 2
  echo "=== $name ==="
  cmake -S . -B "$build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  local args=(--test-dir "$build/$name" --output-on-failure -j "$jobs")
  if [[ -n $label ]]; then
    local targets
    targets=$(cmake --build "$build/$name" --target help)
    if ! grep -qw "${label}_tests" <<<"$targets"; then
      echo "no $label tests"
      return 0
    fi
    cmake --build "$build/$name" -j "$jobs" --target "${label}_tests"
    args+=(-L "$label")
  else
    cmake --build "$build/$name" -j "$jobs"
  fi
  ctest "${args[@]}"
}

run_config default ""
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config asan "" -DSANITIZE=address
TSAN_OPTIONS=halt_on_error=1 run_config tsan tsan -DSANITIZE=thread
CC=clang-14 CXX=clang++-14 run_config fuzz fuzz -DFUZZ=ON

echo "=== windows ==="
SIM_LINUX_BUILD_DIR=$build/default BUILD_ROOT=$build bash tools/windows/build.sh
"$winerun" --start
ctest --test-dir "$build/windows" --output-on-failure -j "$jobs"
