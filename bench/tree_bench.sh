#!/usr/bin/env bash
# A whole copy task (the run sequence with its tree copy) against rsync -a, on 20,000 files of 4 KiB in
# 100 folders: a fresh copy into an empty destination, and a run that finds every destination file equal by
# time and size and so has nothing to do. Each command runs RUNS times on a warm page cache; medians are compared.
# Usage: bench/tree_bench.sh [work folder (default /tmp/rendal-tree-bench)] [build folder (default ./build)]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/rendal-tree-bench}
build=${2:-$here/build}
runs=${RUNS:-7}

# shellcheck source=bench/common.sh
. "$here/bench/common.sh"

echo "Preparing 20,000 files in $work ..."
make_small_tree

echo "Fresh copy of 20,000 files"
rs_r=(); tk_r=()
for ((i = 0; i < runs; i++)); do
    timed rs_r 'rm -rf "$work/out"' rsync -a "$work/tree/" "$work/out/"
    timed tk_r 'rm -rf "$work/out"' "$bench" task "$work/tree" "$work/out"
done
diff -r "$work/tree" "$work/out"
rs_t=$(median "${rs_r[@]}"); tk_t=$(median "${tk_r[@]}")
echo "  rsync -a                $rs_t s"
echo "  copy task               $tk_t s   ratio $(ratio "$tk_t" "$rs_t") (target <= 1.0)"

echo "No-change run over 20,000 files (every destination equal by time and size)"
# The destination made by the task itself, then checked by rsync: nothing may be left for either to do.
rm -rf "$work/out"
"$bench" task "$work/tree" "$work/out" 2>/dev/null
test -z "$(rsync -a --itemize-changes "$work/tree/" "$work/out/" | grep -v '^\.d' || true)"
find "$work/out" -type f -printf '%i %T@\n' | sort >"$work/before"
rn_r=(); tn_r=()
for ((i = 0; i < runs; i++)); do
    timed rn_r ':' rsync -a "$work/tree/" "$work/out/"
    timed tn_r ':' "$bench" task "$work/tree" "$work/out"
done
find "$work/out" -type f -printf '%i %T@\n' | sort >"$work/after"
cmp "$work/before" "$work/after"
rn_t=$(median "${rn_r[@]}"); tn_t=$(median "${tn_r[@]}")
echo "  rsync -a (nothing to do) $rn_t s"
echo "  copy task (nothing to do) $tn_t s   ratio $(ratio "$tn_t" "$rn_t") (target <= 1.0)"
