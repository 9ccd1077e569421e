#!/usr/bin/env bash
# Builds the Debian package of Rendal into build-deb/ (installed under /usr); install it with
#   sudo apt install ./build-deb/rendal_*.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build-deb" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    >/dev/null
cmake --build "$here/build-deb" -j "$(nproc)"
cd "$here/build-deb"
cpack -G DEB
