# Shared by the benchmark scripts: the work folder, the bench program, timing and the small-file tree.
# Expects $here, $work and $build to be set by the caller; sourced, not run.

make -C "$build" -s bench_copy >/dev/null
bench=$build/bench/bench_copy

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# One timed run of "$@" after `prepare` and a sync; appends the seconds to the array named by $1.
timed() {
    local -n into=$1; shift
    local prepare=$1; shift
    eval "$prepare"
    sync
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
    t1=$(now)
    into+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# 20,000 files of 4 KiB in 100 folders under $work/tree.
make_small_tree() {
    mkdir -p "$work/tree"
    for ((d = 0; d < 100; d++)); do
        mkdir -p "$work/tree/d$d"
        for ((f = 0; f < 200; f++)); do
            head -c 4096 /dev/urandom >"$work/tree/d$d/f$f.dat"
        done
    done
}
