#!/usr/bin/env bash
# Builds the engine tests (those registered with ENGINE) with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs them once. Every memory or leak report of every process, the programs the tests start
# included, goes to a file of its own; the run fails when a test fails or when any report was written.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-asan"
supp="$here/cmake/sanitizers"
jobs=$(nproc)

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRENDAL_SANITIZE=ON >/dev/null
cmake --build "$build" --target engine_tests -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The reports are named after a prefix in /tmp: the runtime makes the folders of the prefix that are missing, and
# /tmp is there even inside the throwaway root of the chroot test, which must see its tree unchanged. Tests run
# the program as "nobody" too, which may write there as well.
prefix=/tmp/rendal-sanitize-$$
rm -f "$prefix".*
# Whole stacks (DWARF unwinding, 16 frames) for every allocation, because Qt and Firebird are built without frame
# pointers: the leak suppressions name frames in those libraries, and a cut stack would not show them.
common="print_stacktrace=1:fast_unwind_on_malloc=0:malloc_context_size=16:log_path=$prefix"
export ASAN_OPTIONS="$common:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="$common:suppressions=$supp/lsan.supp:print_suppressions=0"
# GCC's UBSan runtime beside ASan writes to stderr whatever log_path says; the build does not let it recover, so the
# process ends there and its test fails on its exit status.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# LeakSanitizer cannot run in a process traced with ptrace, and some tests run their probe under strace: strace
# is wrapped so that the traced probe skips the leak check alone, its memory and undefined-behaviour checks stay.
strace=$(command -v strace || true)
if [ -n "$strace" ]; then
    mkdir "$work/bin"
    printf '#!/bin/sh\nexec %s -E "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0" "$@"\n' "$strace" >"$work/bin/strace"
    chmod +x "$work/bin/strace"
    export PATH="$work/bin:$PATH"
fi

names=$(paste -sd '|' "$build/engine-tests.txt")
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" -R "^($names)\$" "$@") || status=$?

logs="$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
shopt -s nullglob
reports=("$prefix".*)
if [ ${#reports[@]} -gt 0 ]; then
    mv "${reports[@]}" "$logs/"
    echo "Sanitizer reports (kept in $logs): ${#reports[@]}"
    for r in "$logs"/*; do
        echo "==== $r"
        cat "$r"
    done
    status=1
fi
exit $status
