#!/usr/bin/env bash
# Checks the C++ files that a change touches against the committed .clang-format, as committed at HEAD, and fails
# on any difference (printed as a diff). The change is HEAD against where it left origin/main when HEAD is ahead of
# it (a branch); otherwise HEAD against its first parent (a fresh clone of main, where HEAD is origin/main's last
# commit). A base commit may be given as the first argument instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if ! command -v clang-format >/dev/null; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    # A fresh machine has empty package lists until the first update.
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-format \
        || { "${sudo_cmd[@]}" apt-get update -qq \
            && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
                clang-format; }
fi

# A shallow clone may lack the parent; one more commit of history is enough.
if ! git rev-parse -q --verify 'HEAD^1' >/dev/null && [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    git fetch -q --deepen=1 || true
fi

base=${1:-}
if [ -z "$base" ] && git rev-parse -q --verify origin/main >/dev/null; then
    fork=$(git merge-base HEAD origin/main || true)
    if [ -n "$fork" ] && [ "$fork" != "$(git rev-parse HEAD)" ]; then
        base=$fork
    fi
fi
if [ -z "$base" ]; then
    # The root commit is checked whole, against the empty tree.
    base=$(git rev-parse -q --verify 'HEAD^1' || git hash-object -t tree /dev/null)
fi

mapfile -t files < <(git diff --name-only --diff-filter=d "$base" HEAD -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.cxx')
echo "clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1): ${#files[@]} C++ file(s) changed since $(git rev-parse --short "$base")"
failed=0
for f in "${files[@]}"; do
    if ! diff -u --label "$f" --label "$f (clang-format)" <(git show "HEAD:$f") \
        <(git show "HEAD:$f" | clang-format --assume-filename="$f"); then
        failed=1
    fi
done
if [ $failed -ne 0 ]; then
    echo "Not formatted as .clang-format asks: run clang-format -i on the files above." >&2
    exit 1
fi
