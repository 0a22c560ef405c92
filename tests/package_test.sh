#!/usr/bin/env bash
# What an operator gets: the manual pages as built, the programs as installed from the
# build directory, and the Debian package, each tried in a scratch directory the way an
# operator would use it.
#   package_test.sh manual|install|deb|lintian|units BUILD_DIR SOURCE_DIR VERSION WORLD_BUILT
# Exits 0 when the case passes, 77 when a tool it needs is missing, 1 on a failure.
set -uo pipefail
case_name=$1 build=$2 src=$3 version=$4 world_built=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
skip() {
    echo "SKIP: $*"
    exit 77
}
need() {
    command -v "$1" >/dev/null || skip "$1 is not installed (tests/run.sh installs it)"
}

completion="Init Completed Successfully!! Good Luck!"
prompt="Do you wish to Re-Initialize (Y/N): "

# The installed or unpacked programs under ROOT (which holds bin/ and share/), run the
# way an operator runs them, in a game directory of their own made from the example
# town list that is installed beside them.
run_programs() {
    local root=$1 where=$2 game out status
    game=$(mktemp -d "$scratch/game.XXXXXX")
    cp "$root/share/doc/sagebrush-init/MAP.LST" "$game/" || {
        fail "$where: no example MAP.LST"
        return
    }

    # N touches nothing, and --help is no option: the question is asked all the same.
    out=$(cd "$game" && printf n | "$root/bin/sagebrush-init" --help)
    status=$?
    [ "$status" -eq 0 ] || fail "$where: sagebrush-init answered n exited $status"
    grep -qF "${prompt}no" <<<"$out" || fail "$where: the question and its answer are not shown: $out"
    [ "$(ls "$game")" = "MAP.LST" ] || fail "$where: an answer of n left files: $(ls "$game")"

    out=$(cd "$game" && printf y | "$root/bin/sagebrush-init")
    status=$?
    [ "$status" -eq 0 ] || fail "$where: sagebrush-init answered y exited $status: $out"
    grep -qF "$completion" <<<"$out" || fail "$where: no completion message: $out"
    [ "$(stat -c %s "$game/MAP.DAT" 2>/dev/null)" = 8585 ] || fail "$where: MAP.DAT is not 8585 bytes"
    [ "$(cat "$game/DUSTY.DAT" 2>/dev/null)" = $'50000\r' ] || fail "$where: DUSTY.DAT is not 50000 CR LF"

    if [ "$world_built" != 1 ]; then
        echo "$where: sagebrush-world is not built here; only sagebrush-init was run"
        return
    fi
    out=$("$root/bin/sagebrush-world" --version)
    status=$?
    [ "$status" -eq 0 ] || fail "$where: sagebrush-world --version exited $status"
    grep -qF "$version" <<<"$out" || fail "$where: sagebrush-world --version does not say $version: $out"
    out=$("$root/bin/sagebrush-world" lint "$game/MAP.LST" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$where: sagebrush-world lint of the example list exited $status: $out"
    out=$("$root/bin/sagebrush-world" check "$game" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$where: sagebrush-world check of the world just made exited $status: $out"

    # The reset is the world tool by another name, a link beside it, and finds
    # sagebrush-init beside the file it runs, with no PATH to it.
    [ "$(readlink "$root/bin/sagebrush-reset")" = sagebrush-world ] ||
        fail "$where: sagebrush-reset is not a link to sagebrush-world: $(ls -l "$root/bin/sagebrush-reset")"
    out=$(PATH=/usr/bin:/bin "$root/bin/sagebrush-reset" --keep 1 "$game" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$where: sagebrush-reset exited $status: $out"
    [ "$(find "$game/snapshots" -name 'sagebrush-*.tar.gz' | wc -l)" = 1 ] || fail "$where: sagebrush-reset left no snapshot: $out"
    out=$("$root/bin/sagebrush-reset" --version)
    grep -qxF "sagebrush-reset $version" <<<"$out" || fail "$where: sagebrush-reset --version says: $out"
}

# The files that an install puts under its prefix, one per line, sorted.
expected_files() {
    local progs=(sagebrush-init)
    [ "$world_built" = 1 ] && progs+=(sagebrush-world sagebrush-reset)
    {
        for p in "${progs[@]}"; do
            echo "bin/$p"
            echo "share/man/man1/$p.1.gz"
        done
        if [ "$world_built" = 1 ]; then
            echo "lib/systemd/system/sagebrush-reset@.service"
            echo "lib/systemd/system/sagebrush-reset@.timer"
        fi
        for d in MAP.LST README.md changelog.gz copyright; do
            echo "share/doc/sagebrush-init/$d"
        done
    } | LC_ALL=C sort
}

listed_files() {
    (cd "$1" && find . -mindepth 1 ! -type d -printf '%P\n') | LC_ALL=C sort
}

# The package, made from the build directory into the scratch directory: its temporary
# tree goes there too, so that two cases can make one at the same time.
make_deb() {
    need dpkg-deb
    need dpkg-shlibdeps
    (cd "$build" && cpack -G DEB -B "$scratch/pkg") >"$scratch/cpack.log" 2>&1 || {
        cat "$scratch/cpack.log"
        fail "cpack -G DEB failed"
        exit 1
    }
    deb="$scratch/pkg/sagebrush-init_${version}_$(dpkg --print-architecture).deb"
    [ -f "$deb" ] || {
        ls "$scratch/pkg"
        fail "no package named $(basename "$deb")"
        exit 1
    }
}

case $case_name in
manual)
    need mandoc
    need groff
    for page in sagebrush-init sagebrush-world sagebrush-reset; do
        file="$build/man/$page.1"
        # Style notes are not warnings: mandoc also notes that the footer names this
        # package, and that pages it cannot find are referred to.
        out=$(mandoc -Tlint -Wwarning "$file" 2>&1) || fail "mandoc: $out"
        [ -z "$out" ] || fail "mandoc: $out"
        out=$(groff -ww -z -mandoc "$file" 2>&1) || fail "groff: $out"
        [ -z "$out" ] || fail "groff: $out"
        footer=$(mandoc -Tascii "$file" | tail -n 1)
        grep -qF "sagebrush-init $version" <<<"$footer" || fail "$page(1): the footer does not name version $version: $footer"
        cmp -s <(gzip -dc "$file.gz") "$file" || fail "$page.1.gz is not the page as configured"
    done
    ;;

install)
    # To a prefix, and staged under DESTDIR as a packager does: the same files either way.
    cmake --install "$build" --prefix "$scratch/prefix/usr/local" >"$scratch/install.log" 2>&1 ||
        fail "cmake --install --prefix: $(cat "$scratch/install.log")"
    DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1 ||
        fail "cmake --install with DESTDIR: $(cat "$scratch/install.log")"
    want=$(expected_files)
    for root in "$scratch/prefix" "$scratch/stage"; do
        got=$(listed_files "$root/usr/local")
        [ "$got" = "$want" ] || fail "installed under $root/usr/local:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
        [ -z "$(ls -A "$root" | grep -vx usr)" ] || fail "files outside the prefix in $root"
    done
    inst="$scratch/prefix/usr/local"
    cmp -s "$inst/share/doc/sagebrush-init/MAP.LST" "$src/demo/MAP.LST" || fail "the installed MAP.LST is not the example's"
    cmp -s "$inst/share/doc/sagebrush-init/README.md" "$src/README.md" || fail "the installed README is not the repository's"
    grep -qF "$(sed -n 3p "$src/LICENSE" | sed 's/^Copyright (c) //')" "$inst/share/doc/sagebrush-init/copyright" ||
        fail "the copyright file lacks the copyright line of LICENSE"
    run_programs "$inst" "installed"
    ;;

deb)
    make_deb
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = sagebrush-init ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    for f in Maintainer Section Description; do
        [ -n "$(field "$f")" ] || fail "no $f field"
    done
    # The static sagebrush-init needs no library: any dependency comes from
    # sagebrush-world, computed from what it links (libc, the C++ library being linked
    # in) and named for what it loads when a command needs it.
    depends=$(field Depends)
    if [ "$world_built" = 1 ]; then
        names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
        for lib in libc6 libarchive13 zlib1g; do
            grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
        done
    else
        [ -z "$depends" ] || fail "sagebrush-init alone depends on nothing, but Depends: $depends"
    fi

    listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c failed"
    files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sed 's|^\./usr/||' | grep -v '^share/lintian/' | LC_ALL=C sort)
    [ "$files" = "$(expected_files)" ] || fail "the package holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$(expected_files)"
    grep -q ' root/root ' <<<"$listing" || fail "files not owned by root: $listing"

    dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
    for p in "$scratch"/root/usr/bin/*; do
        readelf -S "$p" | grep -qE '\.(symtab|debug_info) ' && fail "$(basename "$p") is not stripped"
    done
    # No name or time in a gzip header, so that a rebuild gives the same package.
    while IFS= read -r gz; do
        [ "$(od -An -tu1 -j3 -N5 "$gz" | tr -s ' ')" = " 0 0 0 0 0" ] || fail "${gz#"$scratch/root/"} holds a name or a time"
    done < <(find "$scratch/root" -name '*.gz')
    run_programs "$scratch/root/usr" "unpacked"
    ;;

lintian)
    need lintian
    make_deb
    # Root gets a warning of its own on standard error; it says nothing of the package.
    out=$(lintian --info --pedantic "$deb" 2>&1 | grep -v '^running with root privileges')
    echo "$out"
    grep -q '^E: ' <<<"$out" && fail "lintian found errors"
    ;;

units)
    # The units as installed, checked by systemd itself: their syntax, that the
    # service's command exists and runs, and that their manual page is found.
    [ "$world_built" = 1 ] || skip "sagebrush-world is not built, so neither is the reset"
    need systemd-analyze
    need man
    cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.log" 2>&1 ||
        fail "cmake --install: $(cat "$scratch/install.log")"
    units="$scratch/usr/lib/systemd/system"
    grep -qxF "ExecStart=$scratch/usr/bin/sagebrush-reset /%I" "$units/sagebrush-reset@.service" ||
        fail "the service does not run the installed script: $(grep ExecStart "$units/sagebrush-reset@.service")"
    grep -qxF "Persistent=true" "$units/sagebrush-reset@.timer" || fail "the timer is not persistent"
    # An instance of each, named by a game directory as the README says to name it.
    game=$(mktemp -d "$scratch/game.XXXXXX")
    instance=$(systemd-escape --path "$game")
    mkdir "$scratch/verify"
    cp "$units/sagebrush-reset@.service" "$scratch/verify/sagebrush-reset@$instance.service"
    cp "$units/sagebrush-reset@.timer" "$scratch/verify/sagebrush-reset@$instance.timer"
    out=$(cd "$scratch/verify" && MANPATH="$scratch/usr/share/man" systemd-analyze verify \
        "sagebrush-reset@$instance.service" "sagebrush-reset@$instance.timer" 2>&1)
    status=$?
    # Without a running systemd some versions cannot load units at all: that is the
    # sandbox, not the units.
    if [ "$status" -ne 0 ] && grep -qiE 'Failed to (initialize manager|connect to bus|setup working directory)|Operation not permitted' <<<"$out"; then
        skip "systemd-analyze verify cannot run here: $out"
    fi
    [ "$status" -eq 0 ] || fail "systemd-analyze verify exited $status: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    ;;

*)
    echo "unknown case: $case_name"
    exit 2
    ;;
esac

[ "$failed" -eq 0 ]
