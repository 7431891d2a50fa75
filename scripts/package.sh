#!/usr/bin/env bash
# Builds the Debian package in build-package/ (release build, installed below /usr) and prints the
# path of the .deb as its last line. Install it with: sudo apt-get install ./zvk35_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# dpkg-shlibdeps finds the package's dependencies.
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q 'install ok installed'; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq dpkg-dev
fi
build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DZVK_TESTS=OFF -DZVK_BENCH=OFF -DZVK_WERROR="${ZVK_WERROR:-OFF}" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
rm -f "$build_dir"/zvk35_*.deb
(cd "$build_dir" && cpack -G DEB > cpack.log) || { cat "$build_dir/cpack.log"; exit 1; }
ls "$PWD/$build_dir"/zvk35_*.deb
