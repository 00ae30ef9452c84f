#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Lorvane need.
# Idempotent: packages already present are skipped, so a second run is a no-op.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config lld
  # the test build compiles with clang, which is faster at it
  clang
  # Qt 6 (Widgets, Network, NetworkAuth, PrintSupport, Svg, Pdf, HttpServer)
  qt6-base-dev libqt6opengl6-dev libxkbcommon-dev
  qt6-networkauth-dev qt6-svg-dev qt6-pdf-dev qt6-httpserver-dev qt6-websockets-dev
  qt6-qpa-plugins
  # storage, crypto, network, documents
  libsqlite3-dev libpq-dev libsodium-dev libcurl4-openssl-dev libxlsxwriter-dev libquazip1-qt6-dev
  # PDFs in the standard fonts, with nothing embedded
  libhpdf-dev
  # OpenSSL libcrypto: RS256 signature checks of Google ID tokens (platform/auth)
  libssl-dev
  # tests and benchmarks (the store's tests start a PostgreSQL 15 server of their own)
  postgresql-15 libgtest-dev libgmock-dev libbenchmark-dev poppler-utils
  # the account page's tests drive a headless browser
  chromium
  # the Windows host: cross-built with mingw-w64, tested under Wine on Xvfb
  g++-mingw-w64-x86-64 wine64 xvfb
  # the whole program driven through the accessibility bridge, as a screen reader drives it
  at-spi2-core dbus-x11 python3-pyatspi
  # ... and heard through the desktop's screen reader, driven by keys alone
  orca speech-dispatcher xdotool
  # fonts shipped with the program and its documents
  fonts-inter fonts-liberation2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
