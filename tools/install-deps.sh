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
  locales
)
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the test that the kernel's numbers do
# not follow the locale. Listed in /etc/locale.gen, so the locales package's
# own runs of locale-gen (which rebuild every locale from that list) keep it.
comma_locale="de_DE.UTF-8 UTF-8"
if ! grep -qx "$comma_locale" /etc/locale.gen ||
    ! locale -a | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
  if ! grep -qx "$comma_locale" /etc/locale.gen; then
    echo "$comma_locale" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
