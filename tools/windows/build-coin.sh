#!/usr/bin/env bash
# Cross-builds Coin 4 from Debian's source package (coin3) as a DLL for the
# Windows build, into the dependency cache; prints the install prefix. Does
# nothing but print it when the cache already holds this version built with
# these flags.
#
# The prefix holds include/Inventor/..., bin/libCoin-80c.dll, the import
# library lib/libCoin.dll.a and the CMake package in lib/cmake/Coin-4.0.0
# (coin-config.cmake; target Coin::Coin, which adds -DCOIN_DLL). Code that
# uses the headers without that target defines COIN_DLL itself, and links
# the import library by path (-static makes -lCoin look for libCoin.a only).
#
# Needs Debian's libboost-dev (Coin's sources use Boost headers; its
# installed headers do not).
#
# Smoke test of the built DLL under Wine (reading Inventor and VRML, an
# action, writing, 20,000 nodes), one command from the repo root:
#   tools/windows/coin-dll-smoke.sh
#
# -fno-ipa-icf: GCC's identical code folding merges an empty member function
# (thiscall: the callee pops its stack arguments) with an empty static one
# of the same shape (cdecl: the caller pops them), so one of the two returns
# with the stack pointer off by 4 (SoAction::endTraversal became an alias of
# the cdecl SoAction::nullAction). Frame pointers only hide that; see
# icf-thiscall-repro.cpp.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

if [[ ! -f /usr/include/boost/version.hpp ]]; then
  echo "build-coin.sh: Boost headers missing: apt-get install libboost-dev" >&2
  exit 1
fi

# The C++ runtime in the DLL is the DLL's own, as in every DLL of ours
# (platform/runtime): the thread layer of our own build and the start and
# end of the runtime are linked in, so their sources key this build too.
here=$(dirname "${BASH_SOURCE[0]}")
runtime=$deps_root/platform/runtime
deps_start coin coin3 "${BASH_SOURCE[0]}" "$here/build-winpthreads.sh" "$runtime"/threads/* \
  "$runtime/module_runtime_win32.cpp"
winpthreads=$(bash "$here/build-winpthreads.sh")
i686-w64-mingw32-g++-posix -std=c++20 -O2 -fno-ipa-icf -I"$runtime" \
  -c "$runtime/module_runtime_win32.cpp" -o "$work/module_runtime.o"

# mingw's header is all lower case; the configure check for struct timeval
# names it as on Windows' case-insensitive file system.
sed -i 's/;WinSock2\.h"/;winsock2.h"/' "$src/CMakeLists.txt"
grep -q ';winsock2\.h"' "$src/CMakeLists.txt"

# The host's Boost headers, alone in a folder of their own: adding
# /usr/include itself would put the host's C library headers ahead of
# mingw's.
mkdir -p "$work/boost-include"
ln -s /usr/include/boost "$work/boost-include/boost"

# HAVE_HASH_QUOTING: the one configure check that runs its test program
# (does the preprocessor's # operator quote?); a cross-build cannot run it,
# and every C compiler since C89 passes it.
cmake -S "$src" -B "$work/build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$deps_toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -fno-ipa-icf -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -fno-ipa-icf -DNDEBUG" \
  -DCMAKE_SHARED_LINKER_FLAGS_RELEASE="-L$winpthreads/lib $work/module_runtime.o" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBoost_INCLUDE_DIR="$work/boost-include" -DBoost_NO_BOOST_CMAKE=ON \
  -DCOIN_BUILD_SHARED_LIBS=ON -DCOIN_BUILD_TESTS=OFF \
  -DCOIN_BUILD_DOCUMENTATION=OFF \
  -DCOIN_HAVE_JAVASCRIPT=OFF -DHAVE_SOUND=OFF -DUSE_EXTERNAL_EXPAT=OFF \
  -DHAVE_HASH_QUOTING=1 >&2
cmake --build "$work/build" -j "$(nproc)" >&2
cmake --install "$work/build" >&2
deps_finish
