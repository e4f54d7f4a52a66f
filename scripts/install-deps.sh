#!/usr/bin/env bash
# Installs every Debian package the station needs to build, run and test.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6: widgets, charts, serial port, SVG pictures, SQL with the SQLite driver, print support, XML
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-serialport-dev qt6-svg-dev libqt6sql6-sqlite
  libqt6opengl6-dev libgl-dev
  # libraries
  libsqlite3-dev libcurl4-openssl-dev libxmlrpc-c++8-dev libcpp-httplib-dev zlib1g-dev libssl-dev
  # tests and benchmarks; clang with its runtimes for the fuzz target (-DVANDRELIX_FUZZ=ON)
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # the format check of every C++ file (tests/structure)
  clang-format
  # real peers and checkers used by the tests
  python3 python3-aiosmtpd openssl python3-xlrd poppler-utils libxml2-utils sqlite3
  # a private session bus for the desktop notifications' test
  dbus-daemon
  # the XHTML 1.0 DTDs in the XML catalogue, so report pages are validated offline
  w3c-sgml-lib
  # a wall clock set for one process (the end-to-end test of a quarter-hour save)
  faketime
  # fonts for rendering reports and offscreen windows; Liberation Sans is the reports' Arial-compatible face
  fonts-dejavu-core fonts-liberation
  # the Debian package: cpack's shared-library dependencies (dpkg-shlibdeps, file) and
  # desktop-file-validate, which checks the packaged desktop entry
  dpkg-dev file desktop-file-utils
  # systemd-analyze, which checks the service's units (the check is skipped where it is absent)
  systemd
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
