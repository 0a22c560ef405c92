#!/usr/bin/env bash
# What an operator gets: the manual pages as built, the programs as installed from the
# build directory, and the Debian package, each tried in a scratch directory the way an
# operator would use it.
#   package_test.sh manual|install|deb|lintian|purge|completion|units BUILD_DIR SOURCE_DIR VERSION WORLD_BUILT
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
            echo "share/bash-completion/completions/sagebrush-reset"
            echo "share/bash-completion/completions/sagebrush-world"
            echo "share/sagebrush-init/sagebrush-world.schema.json"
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
    grep -qE "^[EW]: " <<<"$out" && fail "lintian found errors or warnings"
    ;;

purge)
    # The package's life in a root of its own, its scripts run as dpkg runs them there
    # (DPKG_ROOT names the root; no systemd runs in it): installed, an instance enabled
    # as the README says, removed, purged. No link and no file of ours may be left, and
    # the game directory with its snapshots is as it was.
    [ "$world_built" = 1 ] || skip "sagebrush-world is not built, so the package has no units"
    need dpkg
    need systemctl
    make_deb
    root="$scratch/sysroot"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log" "$root/srv/sagebrush/snapshots"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    # The scripts never ask the running systemd about a root that it does not run:
    # these stand-ins tell of any call.
    mkdir "$scratch/fakebin"
    for tool in systemctl deb-systemd-invoke; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$scratch/calls.log" >"$scratch/fakebin/$tool"
        chmod 755 "$scratch/fakebin/$tool"
    done
    dpkg_in() {
        PATH="$scratch/fakebin:$PATH" dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null \
            "$@" >"$scratch/dpkg.log" 2>&1 || fail "dpkg $*: $(cat "$scratch/dpkg.log")"
    }
    # Files, not folders: folders that systemctl or dpkg made are the system's.
    files_in() { (cd "$root" && find . ! -type d -printf '%P\n' | grep -Ev '^(var/lib/dpkg|srv)/' | LC_ALL=C sort); }
    game_state() { (cd "$root/srv" && find . -printf '%P %s %m\n' | LC_ALL=C sort); }
    before=$(files_in)
    cp "$src/demo/MAP.LST" "$root/srv/sagebrush/"
    echo snapshot >"$root/srv/sagebrush/snapshots/sagebrush-20260101T043000Z.tar.gz"
    game=$(game_state)

    dpkg_in -i "$deb"
    unit="sagebrush-reset@$(systemd-escape --path /srv/sagebrush).timer"
    systemctl --root="$root" enable "$unit" >"$scratch/enable.log" 2>&1 || fail "systemctl enable: $(cat "$scratch/enable.log")"
    link="$root/etc/systemd/system/timers.target.wants/$unit"
    [ -L "$link" ] || fail "systemctl enable made no link $link"
    # The timer's record of its last run, as systemd keeps it for a persistent timer.
    mkdir -p "$root/var/lib/systemd/timers"
    touch "$root/var/lib/systemd/timers/stamp-$unit"

    dpkg_in -r sagebrush-init
    [ ! -e "$link" ] && [ ! -L "$link" ] || fail "dpkg -r left the enabled instance's link $link"
    [ -z "$(find "$root/usr" ! -type d 2>/dev/null)" ] || fail "dpkg -r left: $(find "$root/usr" ! -type d)"
    dpkg_in --purge sagebrush-init
    left=$(comm -13 <(echo "$before") <(files_in))
    [ -z "$left" ] || fail "after dpkg --purge, files are left:"$'\n'"$left"
    [ "$(game_state)" = "$game" ] || fail "the game directory changed:"$'\n'"$(game_state)"
    [ ! -s "$scratch/calls.log" ] || fail "the scripts called systemd for a root it does not run: $(cat "$scratch/calls.log")"
    ;;

completion)
    # The bash completion as installed, loaded as bash-completion loads it (the file of
    # the command's name) into a bash that is not interactive, and asked through
    # COMP_WORDS as bash asks it. Each case: the words typed, the last the one being
    # completed, then what must be offered, "|" after each.
    [ "$world_built" = 1 ] || skip "sagebrush-world is not built"
    cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.log" 2>&1 ||
        fail "cmake --install: $(cat "$scratch/install.log")"
    comps="$scratch/usr/share/bash-completion/completions"
    game="$scratch/game"
    mkdir -p "$game/snapshots" "$game/my dir" "$game/away"
    touch "$game/away/sagebrush-20260103T043000Z-00.tar.gz" "$game/snapshots/sagebrush-20260101T043000Z-00.tar.gz" "$game/snapshots/sagebrush-20260102T043000Z-00.tar.gz" \
        "$game/old world.tar.gz" "$game/MAP.LST"
    snap1=snapshots/sagebrush-20260101T043000Z-00.tar.gz snap2=snapshots/sagebrush-20260102T043000Z-00.tar.gz
    cases=(
        "sagebrush-world ''=>lint|show|check|snapshot|snapshots|restore|diff|reset|"
        "sagebrush-world re=>restore|reset|"
        "sagebrush-world --=>--help|--version|"
        "sagebrush-world --fail-on error s=>show|snapshot|snapshots|"
        "sagebrush-world show --fail-on ''=>error|warning|note|"
        "sagebrush-world restore --=>--dry-run|--help|--json|--to|"
        "sagebrush-world restore ''=>latest|$snap1|$snap2|old world.tar.gz|away|my dir|snapshots|"
        "sagebrush-world restore l=>latest|"
        "sagebrush-world restore --to snapshots ''=>latest|$snap1|$snap2|old world.tar.gz|away|my dir|snapshots|"
        "sagebrush-world restore --to = snapshots ''=>latest|$snap1|$snap2|old world.tar.gz|away|my dir|snapshots|"
        "sagebrush-world restore latest ''=>away|my dir|snapshots|"
        "sagebrush-world restore latest . ''=>"
        "sagebrush-world snapshot --=>--help|--json|--keep|--keep-days|--to|"
        "sagebrush-world snapshot --to ''=>away|my dir|snapshots|"
        "sagebrush-world snapshot --keep ''=>"
        "sagebrush-world snapshot --keep-days 3 ''=>away|my dir|snapshots|"
        "sagebrush-world restore --to away ''=>latest|away/sagebrush-20260103T043000Z-00.tar.gz|old world.tar.gz|away|my dir|snapshots|"
        "sagebrush-world snapshots ''=>away|my dir|snapshots|"
        "sagebrush-world diff ''=>$snap1|$snap2|old world.tar.gz|away|my dir|snapshots|"
        "sagebrush-world lint M=>MAP.LST|"
        "sagebrush-reset --=>--dry-run|--help|--json|--keep|--keep-days|--to|--version|"
        "sagebrush-reset m=>my dir|"
        "sagebrush-world reset --d=>--dry-run|"
    )
    script="$scratch/complete.sh"
    {
        echo "cd $(printf %q "$game") || exit 1"
        for name in sagebrush-world sagebrush-reset; do
            echo ". $(printf %q "$comps/$name") || exit 1"
            echo "complete -p $name"
        done
        # shellcheck disable=SC2016 # for the script's bash to expand
        echo 'ask() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); local f; f=$(complete -p "$1" | sed -n "s/.* -F \([^ ]*\) .*/\1/p"); "$f"; [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s|" "${COMPREPLY[@]}"; echo; }'
        for c in "${cases[@]}"; do
            echo "ask ${c%%=>*}"
        done
    } >"$script"
    out=$(bash --norc --noprofile "$script" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "bash exited $status: $out"
    mapfile -t got <<<"$out"
    for name in sagebrush-world sagebrush-reset; do
        grep -qx "complete -F _sagebrush_world $name" <<<"${got[0]}"$'\n'"${got[1]}" ||
            fail "no completion for $name: ${got[*]:0:2}"
    done
    # In any order: bash sorts what it shows.
    sorted() { tr '|' '\n' <<<"$1" | grep -v '^$' | LC_ALL=C sort | tr '\n' '|'; }
    for i in "${!cases[@]}"; do
        c=${cases[i]}
        want=$(sorted "${c#*=>}")
        [ "$(sorted "${got[i + 2]:-}")" = "$want" ] || fail "${c%%=>*}: offered '${got[i + 2]:-}', not '$want'"
    done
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
    # The sandbox, rated by systemd from the unit file alone: 10 is a service that may
    # do anything, 0 one that may do nothing.
    out=$(cd "$scratch/verify" && systemd-analyze security --offline=yes --no-pager \
        "sagebrush-reset@$instance.service" 2>&1)
    exposure=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\) .*$/\1/p' <<<"$out")
    echo "exposure: ${exposure:-none}"
    [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure: $out"
    [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' ||
        fail "the service's exposure is ${exposure:-unknown}, above 3.0:"$'\n'"$(grep '✗' <<<"$out")"
    ;;

*)
    echo "unknown case: $case_name"
    exit 2
    ;;
esac

[ "$failed" -eq 0 ]
