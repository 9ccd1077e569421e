#!/usr/bin/env bash
# Copy engine against the system's tools, on the same files in one run:
#   one 1 GiB file (cp -a), 20,000 files of 4 KiB in 100 folders (rsync -a), MD5 of two equal 1 GiB files
#   (md5sum). Each command runs RUNS times on a warm page cache; the median is compared.
# Usage: bench/copy_bench.sh [work folder (default /tmp/rendal-bench)] [build folder (default ./build)]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/rendal-bench}
build=${2:-$here/build}
runs=${RUNS:-5}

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

echo "Preparing files in $work ..."
head -c 1073741824 /dev/urandom >"$work/big.bin"
cp "$work/big.bin" "$work/big2.bin"
mkdir -p "$work/tree"
for ((d = 0; d < 100; d++)); do
    mkdir -p "$work/tree/d$d"
    for ((f = 0; f < 200; f++)); do
        head -c 4096 /dev/urandom >"$work/tree/d$d/f$f.dat"
    done
done
cat "$work/big.bin" "$work/big2.bin" >/dev/null
mkdir -p "$work/out"

# The tools take turns in every round, so that background write-back and discards hit them alike.
fresh='rm -rf "$work/out"; mkdir -p "$work/out"'
echo "1 GiB file"
cp_r=(); us_r=(); uq_r=(); rb_r=(); rk_r=()
for ((i = 0; i < runs; i++)); do
    timed cp_r "$fresh" cp -a "$work/big.bin" "$work/out/"
    timed us_r "$fresh" "$bench" file "$work/big.bin" "$work/out"
    timed uq_r "$fresh" "$bench" file-quiet "$work/big.bin" "$work/out"
    timed rb_r "$fresh" "$bench" raw-buffer "$work/big.bin" "$work/out/big.bin"
    timed rk_r "$fresh" "$bench" raw-kernel "$work/big.bin" "$work/out/big.bin"
done
timed us_r "$fresh" "$bench" file "$work/big.bin" "$work/out"
cmp "$work/big.bin" "$work/out/big.bin"
unset 'us_r[-1]'
cp_t=$(median "${cp_r[@]}"); us_t=$(median "${us_r[@]}"); uq_t=$(median "${uq_r[@]}")
rb_t=$(median "${rb_r[@]}"); rk_t=$(median "${rk_r[@]}")
echo "  cp -a                   $cp_t s"
echo "  copySingleFile          $us_t s   ratio $(ratio "$us_t" "$cp_t") (target <= 1.3)"
echo "  same, no percent signal $uq_t s   ratio $(ratio "$uq_t" "$cp_t")"
echo "  read/write 64 KiB       $rb_t s   ratio $(ratio "$rb_t" "$cp_t")"
echo "  copy_file_range 64 KiB  $rk_t s   ratio $(ratio "$rk_t" "$cp_t")"

echo "20,000 files of 4 KiB in 100 folders"
rs_r=(); tr_r=()
for ((i = 0; i < runs; i++)); do
    timed rs_r 'rm -rf "$work/out"' rsync -a "$work/tree/" "$work/out/"
    timed tr_r 'rm -rf "$work/out"' "$bench" tree "$work/tree" "$work/out"
done
diff -r "$work/tree" "$work/out"
rm -rf "$work/out"
rs_t=$(median "${rs_r[@]}"); tr_t=$(median "${tr_r[@]}")
echo "  rsync -a                $rs_t s"
echo "  copyTree                $tr_t s   ratio $(ratio "$tr_t" "$rs_t") (target <= 1.0)"

echo "MD5 of two equal 1 GiB files"
md_r=(); mu_r=()
for ((i = 0; i < runs; i++)); do
    timed md_r ':' md5sum "$work/big.bin" "$work/big2.bin"
    timed mu_r ':' "$bench" md5 "$work/big.bin" "$work/big2.bin"
done
md_t=$(median "${md_r[@]}"); mu_t=$(median "${mu_r[@]}")
echo "  md5sum a b              $md_t s"
echo "  filesEqualByMd5         $mu_t s   ratio $(ratio "$mu_t" "$md_t") (target <= 1.2)"
