#!/usr/bin/env bash
# Installs every Debian package Ostrela needs to build, run and test. Safe to run again: it installs
# only what is missing. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qcoro-qt6-dev libsodium-dev libzip-dev libc-ares-dev libxcb1-dev
  # the built-in browser
  qt6-webengine-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 libsqlite3-dev
  dovecot-core dovecot-pop3d fetchmail swaks dnsmasq-base iproute2 time
  # TLS tests: the test certificates are made with python3-cryptography, checked with openssl
  python3-cryptography openssl
  xvfb xauth trayer xdotool imagemagick x11-utils xclip
  # the package and its test: dependencies of the package, desktop entry check
  dpkg-dev desktop-file-utils
  # a headless Wayland compositor with XWayland for the Wayland test
  weston xwayland qt6-wayland
  # the filter bench's peer: a trained classifier over the same corpus
  bogofilter
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the unit tests run once more under a German locale
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The locale of the second run of the unit tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
