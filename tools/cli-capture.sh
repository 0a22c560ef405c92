#!/bin/bash
# Prints what sagebrush-world and sagebrush-reset answer to a long list of command
# lines: every command's help, no command, unknown commands and options, missing and
# extra operands, each option's missing, repeated and wrong values, each with --json
# too. A change to the command line's code is checked by diffing this output before
# and after it:  bash tools/cli-capture.sh build/world >before.txt
# The runs are made in scratch directories; no reset can happen (its init is a stand-in
# that refuses), and the dates and times of a run are masked.
set -u
bin=$(cd "${1:?usage: cli-capture.sh DIR-OF-sagebrush-world}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/empty" "$scratch/world" "$scratch/bin" "$scratch/nobin"
cp "$here/demo/MAP.LST" "$scratch/world/MAP.LST"
: >"$scratch/world/afile"
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/sagebrush-init"
chmod 755 "$scratch/bin/sagebrush-init"

# One run: the words, its exit code, standard output and standard error, in dir $where
# with sagebrush-init found or not ($path).
where=empty path=nobin
run() {
    local prog=$1
    shift
    printf '### %s [%s] in %s, init %s\n' "$prog" "$*" "$where" "$path"
    local out err
    out=$(cd "$scratch/$where" && PATH="$scratch/$path" "$bin/$prog" "$@" </dev/null 2>"$scratch/err"; echo "rc=$?")
    err=$(cat "$scratch/err")
    printf '%s\n--- stderr\n%s\n' "$out" "$err" |
        sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/<TIME>/g' \
            -e 's/[0-9]{8}T[0-9]{6}Z/<STAMP>/g' -e "s#$scratch#<SCRATCH>#g"
}
# Each run as given, and again with --json first and last.
runj() {
    run "$@"
    local prog=$1
    shift
    run "$prog" --json "$@"
    run "$prog" "$@" --json
}

world() { runj sagebrush-world "$@"; }
reset_both() {
    runj sagebrush-reset "$@"
    runj sagebrush-world reset "$@"
}

# ---- the whole tool
world
world --
world -- --
world --help
world -h
world --version
world --version bogus
world -- --version
world --help --version
world --version --help
world --fail-on
world --fail-on note
world --fail-on=note
world --fail-on=
world --fail-on bogus
world --fail-on --json
world --fail-on reset
world bogus
world ''
world -
world -x
world --nope
world --nope check
world -- --nope
world -- bogus
world --help bogus
world --bogus --help
world lint -hx
world lint --he
world LINT

commands="lint show check snapshot snapshots restore diff reset"
for c in $commands; do
    world "$c" --help
    world "$c" -h
    world --help "$c"
    world -h "$c"
    world "$c" --help --bogus
    world "$c" --bogus --help
    world "$c" --version
    world "$c" --nope
    world "$c" -x
    world "$c" -
    world "$c" ''
    world "$c" --fail-on
    world "$c" --fail-on note
    world "$c" --fail-on=error
    world "$c" --fail-on bad
    world --fail-on note "$c"
    world --fail-on note "$c" --fail-on error
    world "$c" --fail-on note --fail-on note
    world "$c" --values
    world "$c" --town 3
    world "$c" --keep 2
    world "$c" --keep-days 2
    world "$c" --to x
    world "$c" --dry-run
    world "$c" --json=1
    world "$c" --json --json
    world "$c" a b c
    world "$c" -- -a
    world "$c" -- --help
    world "$c" a -- b
done

# ---- lint
where=world
world lint
world lint MAP.LST
world lint MAP.LST MAP.LST
world lint MAP.LST nowhere
world lint nowhere
world lint - a -
world lint - -
world lint --values
world lint --values MAP.LST MAP.LST
world lint --values --values
world lint --values=1
world lint --fail-on note MAP.LST
world lint --fail-on=warning MAP.LST
world lint --fail-on ERROR MAP.LST
world lint --fail-on= MAP.LST
world lint MAP.LST --fail-on
world lint --fail-on --values
world lint '' MAP.LST
world lint afile
world lint .
world -- lint --json
world lint -- -x

# ---- show and check
for c in show check; do
    world "$c" .
    world "$c" . .
    world "$c" nowhere
    world "$c" '' .
    world "$c" afile
done
world show --town
world show --town=
world show --town 1 --town 2
world show --town=1 --town=2
world show --town 0x3
world show --town 0
world show --town 101
world show --town 100
world show --town 010
world show --town 00000000000000000000000007
world show --town +5
world show --town ' 5'
world show --town '5 '
world show --town -1
world show --town --json
world show --town 3 .
world show . --town 3
world check --town 3

# ---- snapshot and snapshots
where=empty
for c in snapshot snapshots; do
    world "$c"
    world "$c" .
    world "$c" . .
    world "$c" nowhere
    world "$c" --to
    world "$c" --to=
    world "$c" --to ''
    world "$c" --to a --to b
    world "$c" --to=a --to=b
    world "$c" --to nowhere
done
for k in --keep --keep-days; do
    world snapshot "$k"
    world snapshot "$k="
    world snapshot "$k" 0
    world snapshot "$k" 0x3
    world snapshot "$k" 1000001
    world snapshot "$k" 1000000
    world snapshot "$k" 99999999999999999999999
    world snapshot "$k" -1
    world snapshot "$k" --json
    world snapshot "$k" 1 "$k" 2
    world snapshots "$k" 1
done

# ---- restore and diff
for c in restore diff; do
    world "$c"
    world "$c" a
    world "$c" a b
    world "$c" a b c
    world "$c" '' b
    world "$c" a ''
    world "$c" --dry-run
done
world restore latest
world restore latest --to nowhere
world restore latest --dry-run --dry-run
world restore --to
world restore x --to= d
world restore x d e
world diff . .
world diff . nowhere
world diff --dry-run . .

# ---- the reset, by either name
where=empty
reset_both
reset_both --
reset_both --help
reset_both -h
reset_both --version
reset_both --bogus --help
reset_both --help --bogus
reset_both -x
reset_both --nope
reset_both -
reset_both ''
reset_both nowhere
reset_both ../world/afile
reset_both . .
reset_both -- a b
reset_both -- -d
reset_both -- --help
reset_both . -- b
reset_both --json --json
reset_both --dry-run --dry-run
reset_both --fail-on note
reset_both --values
reset_both --to
reset_both --to=
reset_both --to ''
reset_both --to a --to b
reset_both --to=a --to=b
reset_both --to --json
for k in --keep --keep-days; do
    reset_both "$k"
    reset_both "$k="
    reset_both "$k" 0
    reset_both "$k" 0x3
    reset_both "$k" 2000000
    reset_both "$k" 1000000
    reset_both "$k" 99999999999999999999999
    reset_both "$k" -1
    reset_both "$k" ' 5'
    reset_both "$k" --json
    reset_both "$k" 1 "$k" 2
    reset_both "$k=1" "$k" 2
    reset_both "$k" 010
done
runj sagebrush-world --fail-on note reset
runj sagebrush-world --help reset
runj sagebrush-world --version reset
runj sagebrush-world -- reset
runj sagebrush-world -- reset --help
runj sagebrush-world reset -- reset
runj sagebrush-world lint reset
# Parsed whole, then stopped where the init is looked for, or run (the stand-in refuses).
reset_both ../world
reset_both --dry-run ../world
where=world path=bin
reset_both --dry-run
reset_both --dry-run --keep 2 --keep-days=3 --to snaps
reset_both --dry-run . --to=snaps
reset_both --dry-run -- .
