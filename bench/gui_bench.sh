#!/usr/bin/env bash
# The GUI figures with 1000 tasks: start-up to the shown main window and the idle program's private memory under
# Xvfb against luckyBackup and FreeFileSync, the task table's fill and the event viewer's opening on a stored log
# of 1 MB. The program runs from the Release build in build-bench/ (built when missing) over a data folder made in
# a temporary folder; the peers run there too, with their own fresh home. Rounds take turns, medians are compared.
# Usage: bench/gui_bench.sh        (ROUNDS=7 by default, TASKS=1000, SETTLE=3 seconds before the memory is read)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-bench
rounds=${ROUNDS:-7}
tasks=${TASKS:-1000}
settle=${SETTLE:-3}

need_packages() {
    local missing=() p
    for p in xvfb x11-utils xdotool luckybackup freefilesync; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing for the benchmark: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 \
        || { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
}
need_packages

if [ ! -x "$build/src/rendal" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$(nproc)" >/dev/null
fi
# The bench drivers are built on request only; a reconfigure first picks up drivers added since the build.
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target rendal rendal_app_data bench_gui_data bench_gui_paths >/dev/null

tmp=$(mktemp -d)
xvfb_pid=
running=()
cleanup() {
    local p
    for p in "${running[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# Every program sees only the temporary folder: our data folder with its tasks, the peers' first-run settings.
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_RUNTIME_DIR=$tmp/run
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS

echo "Preparing $tasks tasks and a stored log of 1 MB in $tmp ..." >&2
"$build/bench/bench_gui_data" "$build/app_data" "$tasks" --log 1048576 >"$tmp/ids" 2>"$tmp/data.err" \
    || { cat "$tmp/data.err" >&2; exit 1; }
log_task=$(head -n 1 "$tmp/ids")

display=
for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }

now_ns() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# One start of "$@": milliseconds until a window of the process is mapped, then, after $settle seconds idle, its
# private memory in KiB: Private_Dirty of smaps_rollup, the pages the program itself wrote. Clean pages of shared
# libraries count as private only while no other process maps them, so they would measure what else runs (the
# Qt libraries of ours and luckyBackup's alike). Appends to the arrays named $1 and $2.
one_start() {
    local -n times=$1 memory=$2
    shift 2
    local t0 t1 pid shown=0 kb
    t0=$(now_ns)
    "$@" >>"$tmp/programs.log" 2>&1 &
    pid=$!
    running+=("$pid")
    for _ in $(seq 6000); do
        if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then shown=1; break; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.005
    done
    t1=$(now_ns)
    if [ "$shown" != 1 ]; then
        echo "$* showed no window" >&2
        kill -9 "$pid" 2>/dev/null || true
        exit 1
    fi
    sleep "$settle"
    kb=$(awk '/^Private_Dirty:/ { s += $2 } END { print s }' "/proc/$pid/smaps_rollup")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    running=("${running[@]/$pid/}")
    times+=("$(((t1 - t0) / 1000000))")
    memory+=("$kb")
}

names=(Rendal luckyBackup FreeFileSync)
commands=("$build/src/rendal" luckybackup FreeFileSync)
declare -a t_0 t_1 t_2 m_0 m_1 m_2 warm_t warm_m
echo "Warming up (one untimed start each) ..." >&2
for i in 0 1 2; do one_start warm_t warm_m ${commands[$i]}; done
echo "Start-up and memory: $rounds rounds, taking turns ..." >&2
for ((r = 0; r < rounds; r++)); do
    for k in 0 1 2; do
        i=$(((r + k) % 3))
        one_start "t_$i" "m_$i" ${commands[$i]}
    done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "met" : "missed" }'; }
line() { printf '%-44s | %-14s | %-40s | %-6s | %-22s | %s\n' "$@"; }

line "figure" "ours" "peer(s)" "ratio" "target" "result"
ts=$(median "${t_0[@]}"); tl=$(median "${t_1[@]}"); tf=$(median "${t_2[@]}")
fast=$tl; [ "$tf" -lt "$fast" ] && fast=$tf
line "start-up to the shown window, $tasks tasks" "$ts ms" "luckyBackup $tl ms, FreeFileSync $tf ms" \
    "$(ratio "$ts" "$fast")" "<= the faster peer" "$(verdict "$ts" "$fast")"
ms=$(median "${m_0[@]}"); ml=$(median "${m_1[@]}"); mf=$(median "${m_2[@]}")
small=$ml; [ "$mf" -lt "$small" ] && small=$mf
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
line "private memory, idle, $tasks tasks" "$(mib "$ms")" "luckyBackup $(mib "$ml"), FreeFileSync $(mib "$mf")" \
    "$(ratio "$ms" "$small")" "<= the smaller peer" "$(verdict "$ms" "$small")"

# The two window paths run in one process on the offscreen platform, over the same data folder.
paths=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_gui_paths" "$log_task" 15 2>"$tmp/paths.err") \
    || { cat "$tmp/paths.err" >&2; exit 1; }
fill=$(awk '$1 == "table_fill_ms" { print $2 }' <<<"$paths")
rows=$(awk '$1 == "table_fill_ms" { print $3 }' <<<"$paths")
viewer=$(awk '$1 == "event_viewer_ms" { print $2 }' <<<"$paths")
lines=$(awk '$1 == "event_viewer_ms" { print $3 }' <<<"$paths")
[ "$rows" = "$tasks" ] || { echo "the table showed $rows rows, not $tasks" >&2; exit 1; }
line "table fill, $tasks tasks, embedded database" "$fill ms" "none" "-" "<= 100 ms" "$(verdict "$fill" 100)"
line "event viewer opening a 1 MB log ($lines lines)" "$viewer ms" "none" "-" "<= 200 ms" "$(verdict "$viewer" 200)"
