#!/usr/bin/env bash
# Builds the Debian packages in build-package/ (release build, installed below /usr) and prints the
# paths of the .debs on stdout, the tool's first and the fleet service's second, the build's progress
# going to stderr. Install them with
#   sudo apt-get install ./build-package/zvk35_*.deb          (the desktop tool)
#   sudo apt-get install ./build-package/zvk35-fleet_*.deb    (the fleet service)
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-shlibdeps finds the package's dependencies.
scripts/setup.sh dpkg-dev >&2
build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DZVK_TESTS=OFF -DZVK_BENCH=OFF -DZVK_WERROR="${ZVK_WERROR:-OFF}" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" >&2
rm -f "$build_dir"/zvk35_*.deb "$build_dir"/zvk35-fleet_*.deb
(cd "$build_dir" && cpack -G DEB > cpack.log 2>&1) || { cat "$build_dir/cpack.log" >&2; exit 1; }
# One at a time: ls would sort the two names by the locale's rules, and the order is part of the output.
ls "$PWD/$build_dir"/zvk35_*.deb
ls "$PWD/$build_dir"/zvk35-fleet_*.deb
