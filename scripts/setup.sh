#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only when something is missing.
# Packages named as arguments are installed beside them (the fuzz targets' clang, the packaging tools):
#   scripts/setup.sh [package...]
set -euo pipefail

packages=(cmake ninja-build g++
          qt6-base-dev qt6-serialport-dev qt6-multimedia-dev qt6-charts-dev qt6-translations-l10n libgl-dev
          libgtest-dev libjpeg-dev
          pkg-config libsqlite3-dev sqlite3
          openssl prometheus chromium chromium-driver
          libpq-dev postgresql
          libmosquitto-dev mosquitto mosquitto-clients
          xvfb xauth fonts-dejavu-core
          "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
