#!/usr/bin/env bash
# Fails on an include that runs upward or sideways between the modules, directly or
# through another module's header: calls run downwards only, and the includes say so.
# Fails too on a folder of sources that the graph does not name.
#   bash tests/layers.sh SOURCE_DIR GRAPH
# GRAPH is the file that CMake writes from the sb_layer lines of CMakeLists.txt
# (build/layers.txt): "layer NAME BELOW..." for each module, "free FOLDER..." for the
# folders that may include anything (the tests and the benchmark).
set -euo pipefail
graph=$(realpath "$2")
cd "$1"

# What each module may include besides its own headers.
declare -A below
free=()
while read -r kind name rest; do
    case $kind in
    layer) below[$name]=$rest ;;
    free) free=($name $rest) ;;
    esac
done <"$graph"
if [ ${#below[@]} -eq 0 ]; then
    echo "$graph: no layer in it"
    exit 1
fi

# A folder of C or C++ sources that is neither a module nor free would go unchecked.
# Build trees, which hold CMake's own probe sources, are not the project's.
bad=0
while IFS= read -r d; do
    [ ! -f "$d/CMakeCache.txt" ] || continue
    if [ -z "${below[$d]+set}" ] && [[ " ${free[*]} " != *" $d "* ]]; then
        echo "$d/ holds sources but is no layer: declare it with sb_layer in CMakeLists.txt"
        bad=1
    fi
done < <(find . -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
    -not -path './build*' -not -path './.*' | cut -d/ -f2 | sort -u)

mapfile -t files < <(find "${!below[@]}" "${free[@]}" -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)

# Each file's own includes, resolved as the compiler does for a quoted name: beside
# the including file first, then from the top of the tree. Names found in neither
# place are the system's.
declare -A direct
for f in "${files[@]}"; do
    deps=()
    while IFS= read -r inc; do
        here=$(dirname "$f")/$inc
        if [ -f "$here" ]; then
            deps+=("$(realpath -m --relative-to=. "$here")")
        elif [ -f "$inc" ]; then
            deps+=("$(realpath -m --relative-to=. "$inc")")
        fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$f")
    direct[$f]="${deps[*]:-}"
done

module_of() { echo "${1%%/*}"; }

for f in "${files[@]}"; do
    m=$(module_of "$f")
    [ -n "${below[$m]+set}" ] || continue
    # Breadth first through the headers this file reaches, with how each was reached.
    declare -A via=([$f]="")
    queue=("$f")
    while [ ${#queue[@]} -gt 0 ]; do
        cur=${queue[0]}
        queue=("${queue[@]:1}")
        for dep in ${direct[$cur]:-}; do
            [ -z "${via[$dep]+set}" ] || continue
            via[$dep]=$cur
            dm=$(module_of "$dep")
            if [ "$dm" = "$m" ] || [[ " ${below[$m]} " == *" $dm "* ]]; then
                queue+=("$dep")
                continue
            fi
            chain=$dep
            at=$cur
            while [ "$at" != "$f" ]; do
                chain="$at -> $chain"
                at=${via[$at]}
            done
            may=""
            for x in ${below[$m]}; do
                may+="$x/ "
            done
            may=${may% }
            echo "$f: includes $chain; $m/ may include ${may:-none of the others}"
            bad=1
        done
    done
    unset via
done
if [ "$bad" -eq 0 ]; then
    echo "includes run downwards in ${#files[@]} files"
fi
exit "$bad"
