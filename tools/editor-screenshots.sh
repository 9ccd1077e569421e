#!/usr/bin/env bash
# Shows the task editor under Xvfb with a sample task and saves a picture of each page into docs/.
#   tools/editor-screenshots.sh [OUT_FOLDER]   (default: docs/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs}
bash "$here/scripts/build.sh" >/dev/null
cmake --build "$here/build" --target rendal_editor_screenshots -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
mkdir -p "$out"
DISPLAY=$display XDG_DATA_HOME=$work XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb \
    "$here/build/tools/screenshot/rendal_editor_screenshots" "$out"
echo "saved $out/editor-wizard.png, editor-copy.png, editor-filters.png, editor-script.png, editor-schedule.png, editor-settings.png"
