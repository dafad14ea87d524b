#!/usr/bin/env bash
# Cross-builds SUNDIALS (CVODE, the serial vector, SPGMR) from Debian's source
# package as static libraries for the Windows build, into the dependency
# cache; prints the install prefix (its CMake package is in
# lib/cmake/sundials). Does nothing but print it when the cache already
# holds this version built with these flags.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

deps_start sundials sundials "${BASH_SOURCE[0]}"
cmake -S "$src" -B "$work/build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$deps_toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DBUILD_ARKODE=OFF -DBUILD_CVODES=OFF -DBUILD_IDA=OFF -DBUILD_IDAS=OFF \
  -DBUILD_KINSOL=OFF -DBUILD_CVODE=ON \
  -DEXAMPLES_ENABLE_C=OFF -DEXAMPLES_ENABLE_CXX=OFF -DEXAMPLES_INSTALL=OFF \
  -DBUILD_TESTING=OFF -DSUNDIALS_BUILD_WITH_MONITORING=OFF >&2
cmake --build "$work/build" -j "$(nproc)" >&2
cmake --install "$work/build" >&2
deps_finish
