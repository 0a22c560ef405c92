#!/usr/bin/env bash
# Memcheck over the real program: one good run and two failing ones. Any error, or any
# block lost or left allocated at the end, fails. Usage: memcheck.sh PROGRAM MAP.LST
set -u
prog=$(realpath "$1")
maplst=$(realpath "$2")
status=0
run() { # what, expected exit code, set-up
    local what=$1 want=$2 setup=$3
    local dir
    dir=$(mktemp -d)
    cp "$maplst" "$dir/MAP.LST"
    (cd "$dir" && eval "$setup")
    local log="$dir.vg"
    (cd "$dir" && printf y | valgrind --quiet --error-exitcode=97 --leak-check=full \
        --show-leak-kinds=all --errors-for-leak-kinds=all --log-file="$log" "$prog" >/dev/null)
    local got=$?
    if [ "$got" -ne "$want" ] || [ -s "$log" ]; then
        echo "memcheck: $what: exit $got (wanted $want)"
        cat "$log"
        status=1
    else
        echo "memcheck: $what: clean"
    fi
    rm -rf "$dir" "$log"
}
run "good run" 0 ":"
run "missing town list" 2 "rm MAP.LST"
run "MAP.DAT on a full disk" 1 "ln -s /dev/full MAP.DAT"
exit $status
