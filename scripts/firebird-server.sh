#!/usr/bin/env bash
# Starts, stops or checks the local Firebird server on 127.0.0.1:3050 without systemd.
# Used by CI and by the server tests; needs root (or sudo).
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

listening() {
    (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null
}

wait_for() {
    local want=$1
    for _ in $(seq 1 100); do
        if [ "$want" = up ] && listening; then return 0; fi
        if [ "$want" = down ] && ! listening; then return 0; fi
        sleep 0.1
    done
    return 1
}

case "${1:-}" in
start)
    if listening; then exit 0; fi
    "${sudo_cmd[@]}" mkdir -p /run/firebird3.0
    "${sudo_cmd[@]}" chown firebird:firebird /run/firebird3.0
    "${sudo_cmd[@]}" su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever'
    wait_for up || { echo "Firebird server did not start" >&2; exit 1; }
    ;;
stop)
    # The guard restarts a server that dies, so it goes first.
    "${sudo_cmd[@]}" pkill -x fbguard || true
    "${sudo_cmd[@]}" pkill -x firebird || true
    wait_for down || { "${sudo_cmd[@]}" pkill -9 -x firebird || true; wait_for down; }
    ;;
status)
    if listening; then echo running; else echo stopped; exit 1; fi
    ;;
*)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
