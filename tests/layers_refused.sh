#!/usr/bin/env bash
# The include check refuses what the graph forbids: a scratch copy of the tree with one
# upward include planted (world/ on platform/, which its layer line does not name)
# must fail it, naming the file and the include, while the same copy unplanted passes.
#   bash tests/layers_refused.sh SOURCE_DIR GRAPH
set -euo pipefail
src=$(realpath "$1")
graph=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The folders the graph names, and nothing else of the tree: a build folder holds
# CMake's probe sources, which the check would rightly call a folder of no layer.
folders=$(awk '$1 == "layer" { print $2 } $1 == "free" { for (i = 2; i <= NF; i++) print $i }' "$graph")
(cd "$src" && find $folders -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
    xargs -0 cp --parents -t "$scratch")

if ! out=$(bash "$src/tests/layers.sh" "$scratch" "$graph"); then
    echo "the unplanted copy fails the check:"
    echo "$out"
    exit 1
fi

planted=world/world.cpp
some_platform_header=$(cd "$scratch" && ls platform/*.h | head -1)
printf '#include "%s"\n' "$some_platform_header" >>"$scratch/$planted"
if out=$(bash "$src/tests/layers.sh" "$scratch" "$graph"); then
    echo "world/ including $some_platform_header passes the check:"
    echo "$out"
    exit 1
fi
if ! grep -q "^$planted: includes $some_platform_header; world/ may include data/\$" <<<"$out"; then
    echo "the check failed, but not on the planted include:"
    echo "$out"
    exit 1
fi
echo "world/ including $some_platform_header is refused"
