#!/usr/bin/env bash
# Each program's exit codes stand once, in its manual page's EXIT STATUS: every code
# its source names has an entry there, and the README and HACKING.md hold no table of
# codes of their own, which would drift from the page.
#   exit_status.sh SOURCE_DIR
set -uo pipefail
src=$1
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# The codes a header names, as "constexpr int PREFIX_NAME = N;", one a line.
codes() {
    sed -n "s/^constexpr int $2_[A-Z_]* = \([0-9]*\);.*/\1/p" "$src/$1" | sort -un
}

# The tags of the EXIT STATUS list of a page: ".It 0", ".It 2, 3, 4, 5, 101, 150 and up".
tags() {
    sed -n '/^\.Sh EXIT STATUS/,/^\.Sh /p' "$src/man/$1.1.in" | sed -n 's/^\.It //p'
}

check_page() {
    local page=$1 header=$2 prefix=$3 list
    list=$(codes "$header" "$prefix")
    [ -n "$list" ] || fail "$header names no ${prefix}_ code"
    for code in $list; do
        tags "$page" | grep -qE "^($code|$code,.*)\$" || fail "$page(1): exit code $code of $header has no entry in EXIT STATUS"
    done
}

check_page sagebrush-init console/con.h EXIT
check_page sagebrush-world world/findings.h EXIT
check_page sagebrush-reset world/reset.h RESET

for doc in README.md HACKING.md; do
    if grep -nE '^\| *(Exit code|Code|Exit) *\|' "$src/$doc"; then
        fail "$doc repeats a table of exit codes: point to the manual page's EXIT STATUS instead"
    fi
done
exit $failed
