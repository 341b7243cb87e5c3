#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and run Orvanex
# (scripts/run.sh); with --test also what the tests and benchmarks need
# (scripts/test.sh). Quick when everything is already there.
set -euo pipefail
# Building and running the program (qt6-base-dev brings the Qt platform plugins).
# The dialog layouts are read with pugixml; the report is sent to CUPS and set
# in a face metric-compatible with its "Times New Roman". The sampling thread
# asks the desktop's real-time service over the system bus with sd-bus. Plots
# are written as PNG with libpng.
pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
      libpugixml-dev libcups2-dev libpng-dev fonts-liberation libsystemd-dev)
test_pkgs=()
case "${1:-}" in
--test)
    # The tests, the benchmarks, the fuzz build, the formatting check, the X
    # server the window tests drive, and the installation and package checks.
    test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev
               xvfb xauth x11-utils xdotool x11-apps imagemagick poppler-utils
               clang libclang-rt-14-dev clang-format-14 locales
               desktop-file-utils shared-mime-info man-db dpkg-dev lintian
               # A CUPS server with its PDF filters for the printing tests;
               # Python reads the JSON and CSV outputs back.
               cups cups-filters python3 python3-pandas
               # The Python package's tests and its installation into a
               # virtual environment (tests/e2e/python_test.sh).
               python3-numpy python3-pytest python3-venv python3-setuptools python3-wheel
               # The real-time service, polkit and a bus daemon, which the
               # scheduling tests start on a private system bus of their own
               # to raise an unprivileged user's thread.
               rtkit polkitd dbus-daemon)
    ;;
"") ;;
*)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac
pkgs+=("${test_pkgs[@]}")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A comma-decimal locale, so that the tests read and write numbers under one.
if ((${#test_pkgs[@]})) && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
