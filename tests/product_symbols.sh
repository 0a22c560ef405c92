#!/usr/bin/env bash
# Fails when a shipped program holds a symbol of the test machinery. What must not ship
# is read from the test-only libraries themselves (the platform hooks, the test support),
# so a hook under any name is found wherever it ends up.
#   bash tests/product_symbols.sh TEST_LIBRARY... -- PROGRAM...
set -euo pipefail
libs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    libs+=("$1")
    shift
done
if [ $# -lt 2 ] || [ ${#libs[@]} -eq 0 ]; then
    echo "usage: bash tests/product_symbols.sh TEST_LIBRARY... -- PROGRAM..." >&2
    exit 2
fi
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every symbol, local ones too, with the C++ names read back and the compiler's
# " [clone .cold]" parts folded into the function they belong to.
names() { nm -C "$@" 2>/dev/null | sed -E 's/ \[clone [^]]*\]$//'; }

# What the test code defines itself and hands to others: its functions and data of
# external linkage, the hooks among them. File-local names are left out, since a
# product file may have its own of the same name (a helper, a header's constant in an
# unoptimised build), and so are weak and inline definitions, which any program may
# hold as well; the file-local state of the test code never comes without them.
for lib in "${libs[@]}"; do
    names --defined-only "$lib" | awk 'match($0, /^[0-9a-f]+ [TDBRGS] /) { print substr($0, RLENGTH + 1) }' |
        grep -vE '^(std::|__gnu_cxx::|typeinfo|vtable)' >"$scratch/lib" || true
    if [ ! -s "$scratch/lib" ]; then
        echo "$lib: no symbol of its own read from it"
        exit 2
    fi
    cat "$scratch/lib" >>"$scratch/banned"
done
sort -u "$scratch/banned" -o "$scratch/banned"

status=0
for prog in "$@"; do
    names "$prog" | awk 'match($0, /^[0-9a-f ]* [A-Za-z] /) { print substr($0, RLENGTH + 1) }' |
        sort -u >"$scratch/prog"
    if found=$(comm -12 "$scratch/banned" "$scratch/prog") && [ -n "$found" ]; then
        echo "$prog holds test machinery (names the test-only libraries define):"
        echo "$found"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "no test machinery in: $* ($(wc -l <"$scratch/banned") names of the test-only libraries looked for)"
exit "$status"
