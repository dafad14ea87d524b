#!/usr/bin/env bash
# Shared by the scripts that cross-build a dependency for the Windows build.
# A dependency is built once per source version and flags into a folder of
# the cache outside the repo, and reused while that folder is complete (it
# holds a file "complete" written last).
#
#   SIM_DEPS_CACHE   cache folder (default: ${XDG_CACHE_HOME:-~/.cache}/simsystem-deps)
set -euo pipefail

deps_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deps_toolchain=$deps_root/cmake/toolchain-mingw32.cmake

deps_cache_root() {
  echo "${SIM_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/simsystem-deps}"
}

# deps_source_version PACKAGE: the version of Debian's source package.
deps_source_version() {
  apt-cache showsrc "$1" | awk '/^Version:/ {print $2; exit}'
}

# deps_prefix NAME VERSION SCRIPT [FILE...]: the cache folder for a build of
# NAME at VERSION by SCRIPT; its name holds the version and a hash of the
# flags (the build script, the further FILEs it compiles in, the toolchain
# file and the compiler's version).
deps_prefix() {
  local name=$1 version=$2 script=$3 hash
  shift 3
  hash=$( { cat "$script" "$@" "$deps_toolchain"; i686-w64-mingw32-g++-posix --version | head -n 1; } \
          | sha256sum | cut -c1-16)
  echo "$(deps_cache_root)/$name-${version//[:~+]/_}-$hash"
}

# deps_fetch_source PACKAGE DIR: unpacks Debian's source package (Debian's
# patches applied) into DIR and prints its source folder.
deps_fetch_source() {
  local package=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq "$package" >/dev/null 2>&1)
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# deps_start NAME PACKAGE SCRIPT [FILE...]: when the cache holds NAME built
# by SCRIPT (with the further FILEs) from the current version of Debian's
# source package PACKAGE, prints its prefix and ends the script. Otherwise
# sets prefix (the cache folder, emptied), work (a temporary folder, removed
# when the script ends) and src (PACKAGE's source unpacked in work).
deps_start() {
  local name=$1 package=$2 script=$3 version
  shift 3
  version=$(deps_source_version "$package")
  prefix=$(deps_prefix "$name" "$version" "$script" "$@")
  if [[ -f $prefix/complete ]]; then
    echo "$prefix"
    exit 0
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  src=$(deps_fetch_source "$package" "$work/src")
  rm -rf "$prefix"
}

# deps_finish: marks the cache folder complete and prints it.
deps_finish() {
  touch "$prefix/complete"
  echo "$prefix"
}
