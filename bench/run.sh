#!/usr/bin/env bash
# The benchmark: builds in Release (build-bench), makes its data in a temporary folder, runs the copy engine and
# its peers on the same files in one run and prints one line per figure: ours, the peer, the ratio, the target
# and whether it is met. Each pair takes turns for ROUNDS rounds (the side that starts alternates), every timed
# run starts on a warm source (read once before) after a sync, and the medians are compared. Every timed copy is
# checked afterwards (same names, bytes, modification times and permission bits; a run with nothing to do must
# leave every file as it was), so that no figure comes from work not done. Then the scheduler tick and, where
# bench/gui_bench.sh exists, the GUI figures.
# Usage: bench/run.sh [--record]   ROUNDS=n (default 5), BENCH_TMP=folder for the data (default /tmp),
#   BENCH_BUILD=folder for the Release build (default build-bench), BENCH_GUI=0 leaves out the GUI figures,
#   COPY_SIZES="20000 200000" (file counts of the larger trees; add 1000000 for the full run, about 9 GB of disk),
#   WIDE_FILES=200000, DEEP_LEVELS=200, DENSE_GIB=10 and SPARSE_GIB=10 (0 leaves a figure out), SCALE_ROUNDS=3
#   --record also writes the run, with the machine's cores and file system, to bench/RESULTS.md.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$here/build-bench}
rounds=${ROUNDS:-5}

if [ "${1:-}" = "--record" ]; then
    output=$(mktemp "${BENCH_TMP:-/tmp}/rendal-bench-run.XXXXXX")
    trap 'rm -f "$output"' EXIT
    status=0
    bash "$0" 2>&1 | tee "$output" || status=$?
    {
        echo "# Benchmark results"
        echo
        echo "Recorded by \`bench/run.sh --record\` on $(date -u '+%Y-%m-%d %H:%M UTC'), $rounds rounds."
        echo
        echo "- cores (\`nproc\`): $(nproc)"
        echo "- file system of the data (\`df -T ${BENCH_TMP:-/tmp}\`):"
        echo
        echo '```'
        df -T "${BENCH_TMP:-/tmp}"
        echo '```'
        echo
        echo "Output:"
        echo
        echo '```'
        cat "$output"
        echo '```'
    } >"$here/bench/RESULTS.md"
    exit "$status"
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# The console and viewer benches start the window over the installation copy of the data, which rendal_app_data makes.
cmake --build "$build" -j "$(nproc)" --target bench_copy bench_tick bench_console bench_viewer bench_exchange rendal_app_data \
    >/dev/null
drv=$build/bench/bench_copy

work=$(mktemp -d "${BENCH_TMP:-/tmp}/rendal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "bench: $*" >&2
    exit 1
}
# Reads every file below the given paths, so that each side starts with its source in the page cache.
prime() { find "$@" -type f -print0 | xargs -0 cat >/dev/null; }
# timed <array> <prepare> <check> <command...>: prepare, sync, time the command, check; appends microseconds.
timed() {
    local -n into=$1
    local prepare=$2 check=$3
    shift 3
    eval "$prepare"
    sync
    local t0 t1
    t0=$(date +%s%N)
    "$@" >"$work/stdout" 2>"$work/stderr" || { cat "$work/stderr" >&2; fail "failed: $*"; }
    t1=$(date +%s%N)
    eval "$check" || fail "wrong result after: $*"
    into+=($(((t1 - t0) / 1000)))
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
seconds() { awk -v u="$1" 'BEGIN { printf "%.3f", u / 1e6 }'; }
# figure <name> <ours µs> <peer name> <peer µs> <target ratio>
figure() {
    awk -v name="$1" -v ours="$2" -v peer="$3" -v theirs="$4" -v target="$5" 'BEGIN {
        r = ours / theirs
        printf "%-46s ours %7.3f s   %-13s %7.3f s   ratio %.2f   target <= %.2f   %s\n",
            name, ours / 1e6, peer, theirs / 1e6, r, target, (r <= target ? "met" : "MISSED")
    }'
}
# pair <ours array> <peer array> <prepare> <check ours> <check peer> <ours command> -- <peer command>: one
# run of each per round, the first side alternating.
pair() {
    local -n pa=$1 pb=$2
    local prepare=$3 check_a=$4 check_b=$5
    shift 5
    local a=() b=()
    while [ "$1" != "--" ]; do
        a+=("$1")
        shift
    done
    shift
    b=("$@")
    for ((i = 0; i < rounds; i++)); do
        if ((i % 2 == 0)); then
            timed pa "$prepare" "$check_a" "${a[@]}"
            timed pb "$prepare" "$check_b" "${b[@]}"
        else
            timed pb "$prepare" "$check_b" "${b[@]}"
            timed pa "$prepare" "$check_a" "${a[@]}"
        fi
    done
}

# The load of other work on the machine moves every figure; it is shown at the start and at the end.
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "Machine: $(nproc) cores, $(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }'), data in $work, load $(load)"
echo "Making the data ..."
"$drv" make-tree "$work/tree" 100 200 4096
mkdir -p "$work/big" "$work/equal" "$work/many"
head -c 1073741824 /dev/urandom >"$work/big/big.bin"
touch -d '2020-02-02 02:02:02.123456789' "$work/big/big.bin"
cp "$work/big/big.bin" "$work/equal/big.bin"
# Another time than the source's: only the comparison of content can find the two equal.
touch -d '2001-01-01 01:01:01' "$work/equal/big.bin"
for q in 0 1 2 3; do
    "$drv" make-tree "$work/many/q$q" 25 1000 4096 "q${q}d"
done
dst=$work/dst

# 1. First copy of 20,000 files of 4 KiB by a copy task, rsync -a and (for information) cp -a.
fresh='rm -rf "$dst"; sync; prime "$work/tree"'
tree_ok='"$drv" verify "$work/tree" "$dst"'
ours=() rs=() cpa=() unused=()
pair ours rs "$fresh" "$tree_ok" "$tree_ok" "$drv" task "$dst" "$work/tree" -- rsync -a "$work/tree/" "$dst/"
for ((i = 0; i < rounds; i++)); do timed cpa "$fresh" "$tree_ok" cp -a "$work/tree" "$dst"; done
t_ours=$(median "${ours[@]}") t_rs=$(median "${rs[@]}") t_cp=$(median "${cpa[@]}")
figure "first copy, 20,000 files of 4 KiB" "$t_ours" "rsync -a" "$t_rs" 0.8
echo "    (for information: cp -a $(seconds "$t_cp") s, ratio $(awk -v a="$t_ours" -v b="$t_cp" 'BEGIN { printf "%.2f", a / b }'))"

# 2. First copy of one 1 GiB file.
fresh_big='rm -rf "$dst"; mkdir "$dst"; sync; prime "$work/big"'
big_ok='"$drv" verify "$work/big" "$dst"'
ours=() cpb=()
pair ours cpb "$fresh_big" "$big_ok" "$big_ok" "$drv" task "$dst" "$work/big/big.bin" -- cp -a "$work/big/big.bin" "$dst/"
figure "first copy, one 1 GiB file" "$(median "${ours[@]}")" "cp -a" "$(median "${cpb[@]}")" 1.0
big1=$(median "${ours[@]}")

# 3. A run with nothing to do over the 20,000 files: the destination as rsync -a leaves it, which both sides find
#    equal by time and size; afterwards no file may have been written.
rm -rf "$dst"
rsync -a "$work/tree/" "$dst/"
"$drv" verify "$work/tree" "$dst"
[ -z "$(rsync -a --itemize-changes "$work/tree/" "$dst/")" ] || fail "rsync finds something to do"
"$drv" snapshot "$dst" >"$work/before"
same='prime "$work/tree"'
unchanged='"$drv" snapshot "$dst" | cmp -s - "$work/before"'
ours=() rn=()
pair ours rn "$same" "$unchanged" "$unchanged" "$drv" task "$dst" "$work/tree" -- rsync -a "$work/tree/" "$dst/"
"$drv" verify "$work/tree" "$dst"
figure "re-run with nothing changed, 20,000 files" "$(median "${ours[@]}")" "rsync -a" "$(median "${rn[@]}")" 0.6

# 4. A run with cmp_md5 over two equal 1 GiB files (times differ, so only the content keeps the copy) against
#    md5sum of both files one after the other.
"$drv" snapshot "$work/equal" >"$work/equal.before"
both='prime "$work/big" "$work/equal"'
kept='"$drv" snapshot "$work/equal" | cmp -s - "$work/equal.before"'
md5_ok='[ "$(cut -d" " -f1 "$work/stdout" | uniq | wc -l)" = 1 ]'
ours=() md=()
pair ours md "$both" "$kept" "$md5_ok" "$drv" task-md5 "$work/equal" "$work/big/big.bin" -- \
    md5sum "$work/big/big.bin" "$work/equal/big.bin"
figure "re-run with cmp_md5, two equal 1 GiB files" "$(median "${ours[@]}")" "md5sum a b" "$(median "${md[@]}")" 0.6

# 5. copyDir of the 20,000 files by a script task against cp -a.
ours=() cpd=()
pair ours cpd "$fresh" "$tree_ok" "$tree_ok" "$drv" script-copydir "$work/tree" "$dst" -- cp -a "$work/tree" "$dst"
figure "copyDir of 20,000 files by a script task" "$(median "${ours[@]}")" "cp -a" "$(median "${cpd[@]}")" 1.2
first_copydir=$(median "${ours[@]}")

# 5b. copyDir again over its own copy: every file is copied again, and the replacements of a folder reach the disk
#     with one sync before they take their places. Against the first copy of the same files.
again=()
rm -rf "$dst"
"$drv" script-copydir "$work/tree" "$dst" >/dev/null
for ((i = 0; i < rounds; i++)); do timed again 'prime "$work/tree"' "$tree_ok" "$drv" script-copydir "$work/tree" "$dst"; done
figure "copyDir again over its copy, 20,000 files" "$(median "${again[@]}")" "first copyDir" "$first_copydir" 1.5

# 6. Peak memory of a copy job over 25,000, 50,000 and 100,000 files (4 KiB each), above the idle driver.
growth=()
line=""
for n in 1 2 4; do
    sources=()
    for ((q = 0; q < n; q++)); do sources+=("$work/many/q$q"); done
    rm -rf "$dst"
    sync
    read -r idle peak < <("$drv" peak-memory "$dst" "${sources[@]}") || fail "the memory run failed"
    for s in "${sources[@]}"; do "$drv" verify-part "$s" "$dst" || fail "the memory run copied wrong"; done
    growth+=($((peak - idle)))
    line+="$((n * 25000)) files +$(awk -v k=$((peak - idle)) 'BEGIN { printf "%.1f", k / 1024 }') MB   "
done
rm -rf "$dst"
awk -v a="${growth[0]}" -v c="${growth[2]}" -v line="$line" 'BEGIN {
    # Flat: from 25,000 to 100,000 files the peak grows by less than 1 MB (about 13 bytes a file).
    met = c <= 10240 && c - a <= 1024
    printf "%-46s %s  target <= 10 MB, flat   %s\n", "peak memory of a copy job above the idle driver", line,
        (met ? "met" : "MISSED")
}'

# 7. A linked version with nothing changed over the 20,000 files: a copy task with dated sub-folders and linked
#    versions makes a new version beside a previous one that holds the same files, against rsync -a
#    --link-dest=<previous> into a new folder. Both must leave a complete copy whose every file is a second name of
#    the previous version's. The new space is what du counts for the new version when the previous one is counted
#    first (du -sk previous new, second figure: a file with a name in both is counted once), against the space of
#    the new version's folders themselves (find -type d, %k): with every file linked, the new space is its folders.
versions=$work/versions
rnew=$work/rsync-version
mkdir -p "$versions"
"$drv" task-version "$versions" 20260101000000 "$work/tree" >/dev/null
previous=$versions/2026-01-01_00-00-00
new=$versions/2026-01-02_00-00-00
"$drv" verify "$work/tree" "$previous"
fresh_version='rm -rf "$new" "$rnew"; prime "$work/tree"'
linked_ok='"$drv" verify "$work/tree" "$new" && "$drv" linked "$previous" "$new" 0'
rsync_linked_ok='"$drv" verify "$work/tree" "$rnew" && "$drv" linked "$previous" "$rnew" 0'
ours=() rl=()
pair ours rl "$fresh_version" "$linked_ok" "$rsync_linked_ok" "$drv" task-version "$versions" 20260102000000 \
    "$work/tree" -- rsync -a --link-dest="$previous" "$work/tree/" "$rnew/"
figure "a linked version, nothing changed, 20,000 files" "$(median "${ours[@]}")" "rsync link-dest" \
    "$(median "${rl[@]}")" 0.8
# new_space <previous> <new>: KiB du counts for <new> after <previous>; folder_space <folder>: KiB of its folders.
new_space() { du -sk "$1" "$2" | awk 'NR == 2 { print $1 }'; }
folder_space() { find "$1" -type d -printf '%k\n' | awk '{ s += $1 } END { print s + 0 }'; }
# Each timed run removed the other side's folder: both are made once more, untimed and checked, for du.
both_again() {
    eval "$fresh_version"
    "$drv" task-version "$versions" "$1" "$work/tree" >/dev/null
    rsync -a --link-dest="$previous" "$work/tree/" "$rnew/"
    eval "$linked_ok" && eval "$rsync_linked_ok" || fail "a version made for du is wrong"
}
both_again 20260102000000
ours_space=$(new_space "$previous" "$new") ours_folders=$(folder_space "$new")
rsync_space=$(new_space "$previous" "$rnew")
awk -v s="$ours_space" -v f="$ours_folders" -v r="$rsync_space" 'BEGIN {
    printf "%-46s ours %7d KiB   its folders %5d KiB   (rsync link-dest %d KiB)   target <= its folders   %s\n",
        "new space of that version (du after the previous)", s, f, r, (s <= f ? "met" : "MISSED")
}'

# 8. The same with 1 % of the files changed (new bytes, same size, a day later): the new space of the files, du's
#    figure as above less the new version's folders, against the bytes of the changed files. The time is shown
#    against rsync --link-dest for information.
rm -rf "$new" "$rnew"
changed=$("$drv" change-files "$work/tree" 100)
new=$versions/2026-01-03_00-00-00
fresh_version='rm -rf "$new" "$rnew"; prime "$work/tree"'
changed_files=$((20000 / 100))
linked_ok='"$drv" verify "$work/tree" "$new" && "$drv" linked "$previous" "$new" $changed_files'
rsync_linked_ok='"$drv" verify "$work/tree" "$rnew" && "$drv" linked "$previous" "$rnew" $changed_files'
ours=() rl=()
pair ours rl "$fresh_version" "$linked_ok" "$rsync_linked_ok" "$drv" task-version "$versions" 20260103000000 \
    "$work/tree" -- rsync -a --link-dest="$previous" "$work/tree/" "$rnew/"
both_again 20260103000000
ours_space=$(new_space "$previous" "$new") ours_folders=$(folder_space "$new")
awk -v s="$ours_space" -v f="$ours_folders" -v c="$changed" -v t="$(median "${ours[@]}")" \
    -v r="$(median "${rl[@]}")" 'BEGIN {
    files = (s - f) * 1024
    d = files > c ? files - c : c - files
    printf "%-46s files %6d KiB   changed %6d KiB   (+ folders %d KiB)   target within 5 %%   %s\n",
        "new space of a version with 1 % of files changed", files / 1024, c / 1024, f, (d <= 0.05 * c ? "met" : "MISSED")
    printf "    (for information: ours %.3f s, rsync link-dest %.3f s, ratio %.2f)\n", t / 1e6, r / 1e6, t / r
}'
rm -rf "$versions" "$rnew"

# 9. The same work at larger sizes, side by side with rsync -a: trees of COPY_SIZES files of 4 KiB (200 a folder),
#    one folder of WIDE_FILES files and a chain of DEEP_LEVELS folders (100 files each). At each: the first copy
#    (<= 0.8 x), a run with nothing changed (<= 0.6 x) and one after 1 % of the files changed (new bytes and a time a
#    day later, made anew before every timed run; <= 0.8 x). Each of the sizes' figures ends with the exponent of
#    its time against the number of files (least squares over log-log; above 1.1 grows faster than the work).
#    SCALE_ROUNDS rounds each (default 3). Then the peak memory of a first copy of the largest tree.
scale_rounds=${SCALE_ROUNDS:-3}
copy_sizes=${COPY_SIZES:-20000 200000}
wide_files=${WIDE_FILES:-200000}
deep_levels=${DEEP_LEVELS:-200}
# growth <name> <sizes> <microseconds...>: the exponent of the times against the sizes.
growth() {
    local name=$1 sizes=$2
    shift 2
    awk -v name="$name" -v sizes="$sizes" -v times="$*" 'BEGIN {
        n = split(sizes, x, " ")
        split(times, y, " ")
        if (n < 2) exit
        for (i = 1; i <= n; i++) { lx = log(x[i]); ly = log(y[i]); sx += lx; sy += ly; sxx += lx * lx; sxy += lx * ly }
        e = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        printf "%-46s exponent %.2f over %s to %s files   target <= 1.10   %s\n", "growth of " name, e, x[1], x[n],
            (e <= 1.1 ? "met" : "MISSED")
    }'
}
# scaled <label> <tree>: the three figures over one tree, its medians appended to the arrays first_t, same_t, some_t.
first_t=() same_t=() some_t=()
scaled() {
    local label=$1 tree=$2 saved=$rounds
    rounds=$scale_rounds
    local fresh_s="rm -rf \"\$dst\"; sync; prime \"$tree\""
    local ok_s="\"\$drv\" verify \"$tree\" \"\$dst\""
    local ours=() rs=()
    pair ours rs "$fresh_s" "$ok_s" "$ok_s" "$drv" task "$dst" "$tree" -- rsync -a "$tree/" "$dst/"
    figure "first copy, $label" "$(median "${ours[@]}")" "rsync -a" "$(median "${rs[@]}")" 0.8
    first_t+=("$(median "${ours[@]}")")
    rm -rf "$dst"
    rsync -a "$tree/" "$dst/"
    "$drv" snapshot "$dst" >"$work/before"
    ours=() rs=()
    pair ours rs "prime \"$tree\"" "$unchanged" "$unchanged" "$drv" task "$dst" "$tree" -- rsync -a "$tree/" "$dst/"
    "$drv" verify "$tree" "$dst" || fail "the re-run over $label left a wrong copy"
    figure "re-run with nothing changed, $label" "$(median "${ours[@]}")" "rsync -a" "$(median "${rs[@]}")" 0.6
    same_t+=("$(median "${ours[@]}")")
    ours=() rs=()
    pair ours rs "\"\$drv\" change-files \"$tree\" 100 >/dev/null; prime \"$tree\"" "$ok_s" "$ok_s" \
        "$drv" task "$dst" "$tree" -- rsync -a "$tree/" "$dst/"
    figure "re-run with 1 % changed, $label" "$(median "${ours[@]}")" "rsync -a" "$(median "${rs[@]}")" 0.8
    some_t+=("$(median "${ours[@]}")")
    rm -rf "$dst"
    rounds=$saved
}
scale_start=$(date +%s)
for n in $copy_sizes; do
    tree=$work/scale$n
    "$drv" make-tree "$tree" $((n / 200)) 200 4096
    scaled "$(printf "%'d" "$n") files" "$tree"
    largest=$tree
    [ "$n" = "${copy_sizes##* }" ] || rm -rf "$tree"
done
growth "the first copy" "$copy_sizes" "${first_t[@]}"
growth "the re-run with nothing changed" "$copy_sizes" "${same_t[@]}"
growth "the re-run with 1 % changed" "$copy_sizes" "${some_t[@]}"
rm -rf "$dst"
sync
read -r idle peak < <("$drv" peak-memory "$dst" "$largest") || fail "the memory run failed"
"$drv" verify "$largest" "$dst" || fail "the memory run copied wrong"
awk -v k=$((peak - idle)) -v n="${copy_sizes##* }" 'BEGIN {
    printf "%-46s +%.1f MB   target <= 10 MB   %s\n", "peak memory above idle, first copy of " n " files", k / 1024,
        (k <= 10240 ? "met" : "MISSED")
}'
rm -rf "$dst" "$largest"
if [ "$wide_files" -gt 0 ]; then
    "$drv" make-tree "$work/wide" 1 "$wide_files" 4096
    first_t=() same_t=() some_t=()
    scaled "one folder of $(printf "%'d" "$wide_files") files" "$work/wide"
    rm -rf "$work/wide"
fi
if [ "$deep_levels" -gt 0 ]; then
    "$drv" make-deep "$work/deep" "$deep_levels" 100 4096
    scaled "a tree $deep_levels levels deep" "$work/deep"
    rm -rf "$work/deep"
fi
echo "    (the larger trees took $(($(date +%s) - scale_start)) s with their making and checks)"

# 10. One dense file of DENSE_GIB GiB (default 10; it needs twice that on the disk) and one sparse file of SPARSE_GIB
#     GiB (default 10; 1 MiB of data every 64 MiB, the rest holes) against cp -a; 0 leaves either out. The sparse copy
#     may allocate at most 1.1 x its source. The dense figure's exponent is over 1 GiB (figure 2) and its size.
dense_gib=${DENSE_GIB:-10}
sparse_gib=${SPARSE_GIB:-10}
saved=$rounds
rounds=$scale_rounds
if [ "$dense_gib" -gt 0 ]; then
    mkdir -p "$work/huge"
    for ((i = 0; i < dense_gib; i++)); do cat "$work/big/big.bin"; done >"$work/huge/huge.bin"
    touch -d '2020-03-03 03:03:03.5' "$work/huge/huge.bin"
    rm -rf "$dst"
    fresh_huge='rm -rf "$dst"; mkdir "$dst"; sync; prime "$work/huge"'
    huge_ok='"$drv" verify "$work/huge" "$dst"'
    ours=() cph=()
    pair ours cph "$fresh_huge" "$huge_ok" "$huge_ok" "$drv" task "$dst" "$work/huge/huge.bin" -- \
        cp -a "$work/huge/huge.bin" "$dst/"
    figure "first copy, one $dense_gib GiB file" "$(median "${ours[@]}")" "cp -a" "$(median "${cph[@]}")" 1.0
    awk -v a="$big1" -v b="$(median "${ours[@]}")" -v g="$dense_gib" 'BEGIN {
        e = log(b / a) / log(g)
        printf "%-46s exponent %.2f over 1 to %d GiB   target <= 1.10   %s\n", "growth of the copy of one file", e, g,
            (e <= 1.1 ? "met" : "MISSED")
    }'
    rm -rf "$dst" "$work/huge"
fi
if [ "$sparse_gib" -gt 0 ]; then
    mkdir -p "$work/holes"
    truncate -s "${sparse_gib}G" "$work/holes/sparse.bin"
    for ((i = 0; i < sparse_gib * 16; i++)); do
        dd if="$work/big/big.bin" of="$work/holes/sparse.bin" bs=1M count=1 skip="$i" seek=$((i * 64)) conv=notrunc \
            status=none
    done
    touch -d '2020-04-04 04:04:04.25' "$work/holes/sparse.bin"
    source_blocks=$(stat -c %b "$work/holes/sparse.bin")
    fresh_holes='rm -rf "$dst"; mkdir "$dst"; sync; prime "$work/holes"'
    holes_ok='"$drv" verify "$work/holes" "$dst" && [ "$(stat -c %b "$dst/sparse.bin")" -le $((source_blocks * 11 / 10)) ]'
    ours=() cps=()
    pair ours cps "$fresh_holes" "$holes_ok" "$holes_ok" "$drv" task "$dst" "$work/holes/sparse.bin" -- \
        cp -a "$work/holes/sparse.bin" "$dst/"
    figure "first copy, one sparse $sparse_gib GiB file" "$(median "${ours[@]}")" "cp -a" "$(median "${cps[@]}")" 1.0
    # The last timed copy may be cp's: ours is made once more for its blocks.
    rm -rf "$dst"
    mkdir "$dst"
    "$drv" task "$dst" "$work/holes/sparse.bin" >/dev/null
    awk -v s="$source_blocks" -v c="$(stat -c %b "$dst/sparse.bin")" 'BEGIN {
        printf "%-46s ours %7.1f MiB   source %7.1f MiB   ratio %.2f   target <= 1.10   %s\n",
            "disk taken by the sparse copy", c / 2048, s / 2048, c / s, (c <= 1.1 * s ? "met" : "MISSED")
    }'
    rm -rf "$dst" "$work/holes"
fi
rounds=$saved

echo "Load at the end of the copy figures: $(load)"

# The scheduler tick (embedded database and the server on 127.0.0.1) at 1000, 10,000 and 50,000 tasks, then the GUI
# figures where they exist.
# tick <target ms> <sizes...> [--server]: bench_tick's own lines, each size with the target and whether its median
# meets it, and the growth exponent against its limit of 1.1.
tick() {
    local target=$1
    shift
    "$build/bench/bench_tick" "$@" | awk -v target="$target" '/growth/ {
        e = $0
        sub(/.*exponent /, "", e)
        printf "%s   target <= 1.10   %s\n", $0, (e + 0 <= 1.1 ? "met" : "MISSED")
        next
    }
    {
        median = $0
        sub(/.*median /, "", median)
        sub(/ ms.*/, "", median)
        printf "%s   target <= %d ms   %s\n", $0, target, (median + 0 <= target ? "met" : "MISSED")
    }' || echo "bench_tick $* failed"
}
tick 10 1000 10000 50000
# The server figure needs the local Firebird server; it is started here where it is not running (as root).
bash "$here/scripts/firebird-server.sh" start >/dev/null 2>&1 || echo "no Firebird server on 127.0.0.1:3050"
tick 10 1000 10000 50000 --server
# The console under a flood of "log all events" lines: the longest the window stops answering, target 100 ms.
for lines in 20000 200000; do
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_console" "$lines" 3 batched 2>/dev/null | awk '{
        printf "console %s   target stall <= 100 ms   %s\n", $0, ($5 + 0 <= 100 ? "met" : "MISSED")
    }' || echo "bench_console $lines failed"
done
# Export and import of 1000 and 10,000 tasks through the task file (embedded database): milliseconds per task both
# ways against 0.2, and the growth exponent of each against 1.1.
"$build/bench/bench_exchange" 1000 10000 | awk '/growth/ {
    i = $0; sub(/.*exponent /, "", i); e = $0; sub(/.*\(import\), /, "", e)
    printf "%s   target <= 1.10   %s\n", $0, (i + 0 <= 1.1 && e + 0 <= 1.1 ? "met" : "MISSED")
    next
}
{
    printf "%s   target <= 0.2 ms per task   %s\n", $0, ($7 + 0 <= 0.2 && $14 + 0 <= 0.2 ? "met" : "MISSED")
}' || echo "bench_exchange failed"
# The event viewer's opening: 100 kept runs of 10,000 lines, then runs of 1, 10 and 50 MB with the memory held and
# the growth exponent; each line carries its own target and verdict.
QT_QPA_PLATFORM=offscreen "$build/bench/bench_viewer" 5 2>/dev/null || echo "bench_viewer failed"
# Start-up to the shown window and the idle private memory at 1000, 10,000 and 50,000 tasks (about a minute and a
# half): each size with its figures, the target at 50,000 tasks and the growth exponents.
BENCH_BUILD=$build ROUNDS=$rounds bash "$here/bench/startup_bench.sh" 1000 10000 50000 || echo "startup_bench failed"
if [ -f "$here/bench/gui_bench.sh" ] && [ "${BENCH_GUI:-1}" != 0 ]; then
    bash "$here/bench/gui_bench.sh"
fi
