#!/usr/bin/env bash
# Installs what the Windows build and its tests need on Debian 12
# (idempotent): the mingw-w64 i686 cross compilers, Wine with its 32-bit
# half, the ALSA library its audio driver plays through (the wave player's
# test records DirectSound's output with it) and the 32-bit OpenGL libraries
# it draws WGL windows with (Mesa's software renderer), Boost headers for the
# cross-build of Coin, and Debian's source packages of SUNDIALS and Coin (a
# deb-src line for the package source the machine already uses). Where the kernel
# cannot run 32-bit programs, qemu's i386 user-mode emulator (from the
# release's backports) is registered with binfmt_misc so that Wine's 32-bit
# half runs through it.
set -euo pipefail
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
list=/etc/apt/sources.list.d/simsystem-windows.sources
# The source this machine already takes the release's packages from: the
# first enabled "deb" entry for the suite $codename, in the one-line or the
# deb822 lists (our own list left out). Its source packages and its
# backports suite are added from the same place.
sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
mirror=$(for f in "${sources[@]}"; do
           [[ -f $f && $f != "$list" ]] || continue
           if [[ $f == *.sources ]]; then
             awk -v suite="$codename" 'BEGIN { RS = ""; FS = "\n" }
               { types = ""; uris = ""; suites = ""; enabled = "yes"
                 for (i = 1; i <= NF; i++) {
                   if ($i ~ /^#/) continue
                   split($i, kv, /:[ \t]*/)
                   key = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
                   sub(/^[ \t]+/, "", value)
                   if (key == "types") types = value
                   else if (key == "uris") uris = value
                   else if (key == "suites") suites = value
                   else if (key == "enabled") enabled = tolower(value)
                 }
                 if (enabled != "no" && (" " types " ") ~ / deb / && (" " suites " ") ~ (" " suite " ")) {
                   split(uris, u, /[ \t]+/); print u[1]
                 } }' "$f"
           else
             sed -E 's/\[[^]]*\]//' "$f" |
               awk -v suite="$codename" '$1 == "deb" && $3 == suite { print $2 }'
           fi
         done | head -n 1)
if [[ -z $mirror ]]; then
  echo "install-deps: no package source for Debian $codename found in /etc/apt/sources.list" \
       "or /etc/apt/sources.list.d: the source packages of SUNDIALS and Coin and the" \
       "$codename-backports suite are taken from the machine's own source of $codename;" \
       "configure one (a 'deb' entry for the suite $codename) and run again" >&2
  exit 1
fi
wanted="Types: deb-src
URIs: $mirror
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $mirror
Suites: $codename-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"

updated=0
if [[ ! -f $list ]] || [[ $(cat "$list") != "$wanted" ]]; then
  echo "$wanted" | $SUDO tee "$list" >/dev/null
  updated=1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  updated=1
fi

packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32:i386 libasound2:i386
          libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386 libboost-dev dpkg-dev ccache
          util-linux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((updated)) || ((${#missing[@]})) || ! apt-cache showsrc sundials >/dev/null 2>&1; then
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Can this kernel run Wine's 32-bit loader? If not, run it through qemu.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  if ! dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      -t "$codename-backports" qemu-user-static
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  [[ -e $binfmt/register ]] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  if [[ ! -e $binfmt/qemu-i386 ]]; then
    # An i386 ELF executable (class 32, little endian, machine 3); flag F
    # opens the emulator now, so it also serves programs in other mount
    # namespaces.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:F" | $SUDO tee "$binfmt/register" >/dev/null
  fi
  /usr/lib/wine/wine --version >/dev/null
fi
