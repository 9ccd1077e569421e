#!/usr/bin/env bash
# The scheduler soak: the real program with its scheduler on for a while, five copy tasks every minute over
# sources that change between runs; prints its figures and fails when a copy, a log or the memory is wrong.
# Usage: bash scripts/soak.sh [minutes]   (10 by default; 3 is enough for a quick try)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
if [ ! -f "$here/build/CMakeCache.txt" ]; then
    bash "$here/scripts/build.sh"
fi
cmake --build "$here/build" -j "$(nproc)" --target rendal soak_scheduler
cd "$here/build"
RENDAL_SOAK_MINUTES="$minutes" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ./tests/load/soak_scheduler
