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
# Runs "$@" RUNS times after `prepare`, prints the median wall time of the command alone.
median() {
    local prepare=$1; shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        sync
        local t0 t1
        t0=$(now)
        "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
        t1=$(now)
        times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}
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

echo "1 GiB file"
cp_t=$(median 'rm -rf "$work/out"; mkdir -p "$work/out"' cp -a "$work/big.bin" "$work/out/")
us_t=$(median 'rm -rf "$work/out"; mkdir -p "$work/out"' "$bench" file "$work/big.bin" "$work/out")
uq_t=$(median 'rm -rf "$work/out"; mkdir -p "$work/out"' "$bench" file-quiet "$work/big.bin" "$work/out")
rb_t=$(median 'rm -rf "$work/out"; mkdir -p "$work/out"' "$bench" raw-buffer "$work/big.bin" "$work/out/big.bin")
rk_t=$(median 'rm -rf "$work/out"; mkdir -p "$work/out"' "$bench" raw-kernel "$work/big.bin" "$work/out/big.bin")
cmp "$work/big.bin" "$work/out/big.bin"
echo "  cp -a                 $cp_t s"
echo "  copySingleFile        $us_t s   ratio $(ratio "$us_t" "$cp_t") (target <= 1.3)"
echo "  same, no percent signal $uq_t s   ratio $(ratio "$uq_t" "$cp_t")"
echo "  read/write 64 KiB     $rb_t s   ratio $(ratio "$rb_t" "$cp_t")"
echo "  copy_file_range 64KiB $rk_t s   ratio $(ratio "$rk_t" "$cp_t")"

echo "20,000 files of 4 KiB in 100 folders"
rs_t=$(median 'rm -rf "$work/out"' rsync -a "$work/tree/" "$work/out/")
tr_t=$(median 'rm -rf "$work/out"' "$bench" tree "$work/tree" "$work/out")
diff -r "$work/tree" "$work/out"
echo "  rsync -a              $rs_t s"
echo "  listing + copySingleFile $tr_t s   ratio $(ratio "$tr_t" "$rs_t") (target <= 1.0)"
rm -rf "$work/out"

echo "MD5 of two equal 1 GiB files"
md_t=$(median ':' md5sum "$work/big.bin" "$work/big2.bin")
mu_t=$(median ':' "$bench" md5 "$work/big.bin" "$work/big2.bin")
echo "  md5sum a b            $md_t s"
echo "  filesEqualByMd5       $mu_t s   ratio $(ratio "$mu_t" "$md_t") (target <= 1.2)"
