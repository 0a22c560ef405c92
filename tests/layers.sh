#!/usr/bin/env bash
# Fails on an include that runs upward or sideways between the modules, directly or
# through another module's header: calls run downwards only, and the includes say so.
#   bash tests/layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# What each module may include besides its own headers. The tests and the benchmark
# may include anything.
declare -A below=(
    [platform]=""
    [data]=""
    [console]="platform data"
    [random]="platform"
    [dosfile]="console platform data"
    [app]="dosfile random console data"
    [world]="data platform"
)
mapfile -t files < <(find app console data dosfile platform random world tests bench -type f \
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

bad=0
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
