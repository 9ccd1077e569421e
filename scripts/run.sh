#!/usr/bin/env bash
# Builds Rendal and starts it on its embedded database (created on the first start).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
# The program finds its installation copy "./app_data" in the working folder.
cd "$here/build"
exec ./src/rendal "$@"
