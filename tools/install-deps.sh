#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (idempotent).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsundials-dev
  libcoin-dev libx11-dev libgl-dev libglx-dev libegl-dev
  libgl1-mesa-dri libglx-mesa0 xvfb xauth
  libxcomposite-dev
  libasound2-dev
  clang-14 libclang-rt-14-dev
  flex
  python3
  ccache
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
