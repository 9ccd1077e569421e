#!/usr/bin/env bash
# Redraws resources/icons/*.png with the icon generator; commit the result.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$here/build" >/dev/null
cmake --build "$here/build" --target rendal_icongen -j "$(nproc)"
QT_QPA_PLATFORM=offscreen "$here/build/tools/icongen/rendal_icongen" "$here/resources/icons"
