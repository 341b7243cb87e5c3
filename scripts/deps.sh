#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Orvanex.
# Quick when everything is already there.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-svg-dev libgl-dev libcli11-dev python3
      fonts-dejavu-core xvfb xauth x11-utils xdotool x11-apps imagemagick poppler-utils
      clang libclang-rt-14-dev clang-format-14 locales
      # Printing: the CUPS library the print jobs are sent with, a CUPS server
      # and its PDF driver for the printing tests, and a face metric-compatible
      # with the report's "Times New Roman".
      libcups2-dev cups cups-filters fonts-liberation
      # For the tests: the CSV export read back by Python and pandas.
      python3-pandas)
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
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
