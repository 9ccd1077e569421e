#!/usr/bin/env bash
# Builds Rendal and runs every test, headless. The server tests use a Firebird server on 127.0.0.1
# when one runs (.ci/run starts one); set RENDAL_REQUIRE_SERVER=1 to make its absence a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
cd "$here/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
