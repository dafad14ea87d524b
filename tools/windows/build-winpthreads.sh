#!/usr/bin/env bash
# Cross-builds the thread layer of the C++ runtime (winpthreads, from
# Debian's mingw-w64 source package) as the static library every DLL of the
# Windows build links in place of the toolchain's: the layer's own sources
# as Debian ships them, except that thread.c, mutex.c, cond.c, rwlock.c,
# sem.c and barrier.c are compiled through our additions in
# platform/runtime/threads (each includes its original and adds to it), so
# that each DLL's copy takes its thread-local storage slot when the DLL is
# loaded and gives back everything it holds when the DLL is unloaded.
# Prints the install prefix (lib/libpthread.a, which the linker's -lpthread
# finds ahead of the toolchain's once lib/ is on the library path). Does
# nothing but print it when the cache already holds this version built with
# these flags and additions.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

additions=$deps_root/platform/runtime/threads
deps_start winpthreads mingw-w64 "${BASH_SOURCE[0]}" "$additions"/*

# The layer's structures must be those of the headers the toolchain
# compiles everything else against.
version=$(deps_source_version mingw-w64)
installed=$(dpkg-query -W -f='${Version}' mingw-w64-i686-dev)
if [[ $installed != "$version" ]]; then
  echo "build-winpthreads: the source package mingw-w64 is $version, the installed" \
       "mingw-w64-i686-dev is $installed; install the same version of both" >&2
  exit 1
fi

layer=$src/mingw-w64-libraries/winpthreads
# The flags of the layer's own build (-fno-ipa-icf as everywhere in the
# Windows build: no function with one calling convention may share its body
# with one of another).
flags=(-O2 -g -Wall -fno-ipa-icf -DWIN32_LEAN_AND_MEAN -DIN_WINPTHREAD -DWINPTHREAD_DBG=1
       -D__USE_MINGW_ANSI_STDIO=0 -I"$layer/include" -I"$layer/src" -I"$additions")
for addition in "$additions"/*_module.c; do
  original=$(basename "$addition" _module.c).c
  if [[ ! -f $layer/src/$original ]]; then
    echo "build-winpthreads: $original is not in this version of the layer" >&2
    exit 1
  fi
done
mkdir -p "$work/objects" "$prefix/lib"
for source in "$layer"/src/*.c; do
  name=$(basename "$source" .c)
  [[ -f $additions/${name}_module.c ]] && source=$additions/${name}_module.c
  i686-w64-mingw32-gcc-posix "${flags[@]}" -c "$source" -o "$work/objects/$name.o" >&2
done
i686-w64-mingw32-gcc-posix "${flags[@]}" -c "$additions/objects.c" -o "$work/objects/module_objects.o" >&2
i686-w64-mingw32-ar rcs "$prefix/lib/libpthread.a" "$work"/objects/*.o
cp "$prefix/lib/libpthread.a" "$prefix/lib/libwinpthread.a"
deps_finish
