#!/usr/bin/env bash
# The window's start-up to its first exposure and the idle program's private memory (Private_Dirty after 3 s, and in
# brackets at the first exposure) at 1000, 10,000 and 50,000 tasks, on the offscreen platform, with the growth
# exponent of each against the number of tasks. Each size has a data folder of its own in a temporary folder: 1000
# tasks stored as bench_gui_data stores them, the rest copied from the newest of them. Rounds: the median of ROUNDS
# starts after one untimed start.
# Usage: bench/startup_bench.sh [SIZES...]   (ROUNDS=5, BENCH_BUILD=folder of the Release build, default build-bench)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$here/build-bench}
rounds=${ROUNDS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 50000)

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target rendal_app_data bench_gui_data bench_startup >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

declare -a all_ms all_kib
for n in "${sizes[@]}"; do
    home=$tmp/$n
    mkdir -p "$home/home" "$home/run"
    chmod 700 "$home/run"
    (
        export HOME=$home/home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/home/.config
        export XDG_CACHE_HOME=$home/home/.cache XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen
        unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
        first=$((n < 1000 ? n : 1000))
        "$build/bench/bench_gui_data" "$build/app_data" "$first" >/dev/null 2>"$home/data.err" \
            || { cat "$home/data.err" >&2; exit 1; }
        "$build/bench/bench_startup" grow "$n" 2>>"$home/data.err" || { cat "$home/data.err" >&2; exit 1; }
        "$build/bench/bench_startup" "$(date +%s%N)" >/dev/null 2>&1 || true
        ms=() kib=() shown=()
        for ((r = 0; r < rounds; r++)); do
            line=$("$build/bench/bench_startup" "$(date +%s%N)" 2>/dev/null)
            ms+=("$(awk '{ print $2 }' <<<"$line")")
            kib+=("$(awk '{ print $4 }' <<<"$line")")
            shown+=("$(awk '{ print $6 }' <<<"$line")")
        done
        echo "$(median "${ms[@]}") $(median "${kib[@]}") $(median "${shown[@]}")" >"$home/result"
    )
    read -r m k s <"$home/result"
    all_ms+=("$m")
    all_kib+=("$k")
    awk -v n="$n" -v m="$m" -v k="$k" -v s="$s" 'BEGIN {
        printf "start-up to the shown window, %6d tasks (offscreen)   %7.1f ms   private memory %6.1f MiB (%5.1f MiB when shown)", n, m, k / 1024, s / 1024
        if (n == 50000)
            printf "   target <= 250 ms, <= 40 MiB   %s", (m <= 250 && k / 1024 <= 40) ? "met" : "MISSED"
        printf "\n"
    }'
done
if [ ${#sizes[@]} -gt 1 ]; then
    printf "%s\n" "${sizes[@]}" | paste -d' ' - <(printf '%s\n' "${all_ms[@]}") <(printf '%s\n' "${all_kib[@]}") |
        awk '{ x = log($1); a = log($2); b = log($3); sx += x; sxx += x * x; sa += a; sxa += x * a; sb += b; sxb += x * b; n++ }
        END {
            d = n * sxx - sx * sx
            et = (n * sxa - sx * sa) / d
            em = (n * sxb - sx * sb) / d
            printf "growth of start-up over the sizes: exponent %.2f (time), %.2f (memory)   target <= 1.10   %s\n",
                et, em, (et <= 1.1 && em <= 1.1) ? "met" : "MISSED"
        }'
fi
