#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Rendal needs.
# Quick when everything is already there; uses sudo when not run as root.
set -euo pipefail

packages=(
    # build
    g++ cmake make pkg-config
    qtbase5-dev qtbase5-dev-tools qttools5-dev-tools qtscript5-dev firebird-dev libfontconfig-dev
    # the event viewer's chart of runs
    libqt5charts5-dev
    # run: the Firebird driver of Qt, the embedded engine, gbak/gfix/isql, Qt's Russian texts
    libqt5sql5-ibase firebird3.0-server-core firebird3.0-utils qttranslations5-l10n fonts-dejavu-core
    # tests and tools: the Firebird server, a virtual display, rsync for the benchmarks
    firebird3.0-server xvfb xauth rsync util-linux
    # small FAT images for the tests of coarse time stamps; strace for the test of the order of calls
    dosfstools strace
    # the tests of faithful copies: ACLs (setfacl), extended attributes (setfattr), file capabilities (setcap)
    acl attr libcap2-bin
    # the format check of the files a change touches
    clang-format
    # the check of the menu entry; a private session bus for the test of the desktop notifications
    desktop-file-utils dbus
    # the Debian package: dpkg-shlibdeps finds the library packages, CPack tells programs by `file`
    dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has empty package lists until the first update.
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
