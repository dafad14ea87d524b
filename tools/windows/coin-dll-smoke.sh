#!/usr/bin/env bash
# Builds coin-dll-smoke.cpp against the cross-built Coin DLL (building that
# first when the cache lacks it) and runs it under Wine, the DLL beside the
# exe. Exits with the test's status.
#
#   WINEPREFIX   32-bit Wine prefix (default: wine32 in the dependency cache;
#                made on first use)
#   OUT          folder for the exe and the DLL (default: build/windows-coin-smoke)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/deps.sh"

prefix=$("$here/build-coin.sh")
out=${OUT:-$deps_root/build/windows-coin-smoke}
mkdir -p "$out"

# Coin's headers as system headers: they mark inline functions dllimport,
# which g++ warns about. The import library goes in by path, since -static
# makes -lCoin look for a static libCoin.a only.
i686-w64-mingw32-g++-posix -std=c++17 -O2 -msse2 -mfpmath=sse -Wall -Wextra -Werror \
  -DCOIN_DLL -isystem "$prefix/include" "$here/coin-dll-smoke.cpp" \
  "$prefix/lib/libCoin.dll.a" -static -static-libgcc -static-libstdc++ \
  -o "$out/coin-dll-smoke.exe"
cp "$prefix"/bin/*.dll "$out/"

export WINEPREFIX=${WINEPREFIX:-$(deps_cache_root)/wine32}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot -i >/dev/null 2>&1
fi
cd "$out"
wine ./coin-dll-smoke.exe
