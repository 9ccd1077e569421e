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

# shellcheck source=bench/common.sh
. "$here/bench/common.sh"

echo "Preparing files in $work ..."
head -c 1073741824 /dev/urandom >"$work/big.bin"
cp "$work/big.bin" "$work/big2.bin"
make_small_tree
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
