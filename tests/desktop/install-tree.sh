#!/usr/bin/env bash
# Installs the build tree into a temporary root (DESTDIR) and checks that the program, its installation copy,
# the menu entry, the icons and the user service land in their freedesktop places, and that the menu entry is valid.
set -euo pipefail
build=$1
prefix=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" >/dev/null
top="$root$prefix"
fail=0
check() {
    if [ ! -e "$top/$1" ]; then
        echo "missing: $prefix/$1"
        fail=1
    fi
}
check bin/rendal
[ -x "$top/bin/rendal" ] || { echo "not executable: $prefix/bin/rendal"; fail=1; }
for f in setup.ini gbak gfix plugins/script/librendal_qtcore.so; do
    check "share/rendal/app_data/$f"
done
check share/applications/rendal.desktop
for size in 16 22 24 32 48 64 128 256; do
    icon="share/icons/hicolor/${size}x${size}/apps/rendal.png"
    check "$icon"
    # The PNG header holds the width and the height as big-endian words at bytes 16 and 20.
    if [ -e "$top/$icon" ] && [ "$(od -An --endian=big -tu4 -j16 -N8 "$top/$icon" | xargs)" != "$size $size" ]; then
        echo "wrong size: $icon"
        fail=1
    fi
done

entry="$top/share/applications/rendal.desktop"
if [ -e "$entry" ]; then
    desktop-file-validate "$entry" || fail=1
    for key in 'Name=' 'Name\[ru\]=' 'Comment=' 'Comment\[ru\]=' 'Icon=rendal$' 'Exec=rendal$' \
        'Categories=Utility;Archiving;$' 'Type=Application$'; do
        grep -q "^$key" "$entry" || { echo "rendal.desktop lacks $key"; fail=1; }
    done
fi
# The user service runs the installed program's scheduler without a window.
unit="lib/systemd/user/rendal.service"
check "$unit"
if [ -e "$top/$unit" ]; then
    for key in "ExecStart=$prefix/bin/rendal --service\$" 'Restart=on-failure$' 'WantedBy=default.target$'; do
        grep -q "^$key" "$top/$unit" || { echo "rendal.service lacks $key"; fail=1; }
    done
fi
exit $fail
