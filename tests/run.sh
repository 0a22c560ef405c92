#!/usr/bin/env bash
# Builds everything and runs every test and check; exits non-zero when one fails.
#
#   bash tests/run.sh            the full check, as CI runs it:
#     1. the format check (clang-format) and the lint (clang-tidy) of every source;
#     2. the test suite, built as shipped, with memcheck over the real program;
#     3. the test suite again, built with AddressSanitizer and UBSan (no recovery);
#     4. every fuzz target at once, each for a bounded time from its committed seed corpus
#        (sagebrush-world's readers among them).
#   bash tests/run.sh --quick [CTEST ARGUMENTS]
#     for daily work: builds as shipped and runs the test suite alone (no format check,
#     lint, memcheck, sanitizers or fuzzing); what follows --quick goes to ctest, such as
#     -R Banner for the tests whose names match.
#
# SB_FUZZ_SECONDS sets the time per fuzz target (default 30; 0 skips fuzzing).
# SB_JOBS sets how many jobs builds and test runs use (default: one per processor).
# Each step is a function below; the steps of each mode are listed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ensure-packages.sh"
# libclang-rt-dev is the fuzzers' run-time of whichever clang is the release's default.
ensure_packages g++ cmake ninja-build libgtest-dev valgrind clang clang-format clang-tidy libclang-rt-dev mandoc groff-base lintian dpkg-dev libcli11-dev nlohmann-json3-dev xvfb xterm rxvt-unicode xdotool screen x11-apps libarchive-dev zlib1g-dev nettle-dev systemd man-db faketime python3-jsonschema

quick=0
if [ "${1:-}" = --quick ]; then
    quick=1
    shift
fi
ctest_args=("$@")
if [ "$quick" -eq 0 ] && [ ${#ctest_args[@]} -gt 0 ]; then
    echo "usage: bash tests/run.sh [--quick [ctest arguments]]" >&2
    exit 2
fi
jobs=${SB_JOBS:-$(nproc)}
fuzz_seconds=${SB_FUZZ_SECONDS:-30}
case $fuzz_seconds in
'' | *[!0-9]*)
    echo "SB_FUZZ_SECONDS must be a whole number of seconds" >&2
    exit 2
    ;;
esac
cd "$top"

# The run's own scratch space and the fuzzers it started go, however the run ends.
scratch=$(mktemp -d)
fuzz_pids=()
cleanup() {
    for pid in "${fuzz_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The folders the format check and the lint read, searched without git so that a
# source tree unpacked from a release checks the same.
source_dirs=(app console data dosfile platform random world tests bench)
product_dirs=(app console data dosfile platform random world)
sources() { find "${source_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort; }
product_sources() { find "${product_dirs[@]}" -type f -name '*.cpp' | sort; }

total=0
skipped=0
step() { printf '\n=== %s\n' "$*"; }

# Runs ctest in a build folder with the given arguments and counts what it passed.
run_ctest() {
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") | tee "$dir/ctest.log"
    local ran skips
    ran=$(grep -Eo 'tests passed, 0 tests failed out of [0-9]+' "$dir/ctest.log" | grep -Eo '[0-9]+$')
    skips=$(grep -c '(Skipped)$' "$dir/ctest.log" || true)
    total=$((total + ran - skips))
    skipped=$((skipped + skips))
}

step_format() {
    step "format check"
    sources | xargs clang-format --dry-run --Werror
    total=$((total + 1))
}

step_build() {
    step "build as shipped"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSB_TESTS=ON -DSB_SANITIZE=OFF -DSB_FUZZ=OFF >/dev/null
    cmake --build build -j "$jobs"
}

step_lint() {
    step "lint"
    product_sources | xargs -P "$jobs" -n 4 clang-tidy -p build --quiet 2>/dev/null
    total=$((total + 1))
}

step_tests() {
    step "tests"
    run_ctest build
}

step_quick_tests() {
    step "tests (without memcheck)"
    run_ctest build -LE memcheck "${ctest_args[@]}"
}

step_asan() {
    step "tests under AddressSanitizer and UBSan"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSB_TESTS=ON -DSB_SANITIZE=ON -DSB_FUZZ=OFF >/dev/null
    cmake --build build-asan -j "$jobs"
    # The tests preload a clock shim into the program, ahead of the sanitizer's run-time.
    export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_ctest build-asan
    unset ASAN_OPTIONS UBSAN_OPTIONS
}

step_fuzz() {
    if [ "$fuzz_seconds" -eq 0 ]; then
        step "fuzzing skipped (SB_FUZZ_SECONDS=0)"
        return
    fi
    step "fuzzing, ${fuzz_seconds}s, every target at once"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSB_FUZZ=ON >/dev/null
    cmake --build build-fuzz -j "$jobs"
    local names=() target name work max_len
    for target in build-fuzz/tests/fuzz/fuzz_*; do
        if [ ! -f "$target" ] || [ ! -x "$target" ]; then
            continue
        fi
        name=$(basename "$target")
        # A copy of the seed corpus, which the fuzzer adds to, and a TMPDIR of its own.
        work=$scratch/$name
        mkdir -p "$work/corpus" "$work/tmp"
        cp -r "$top/tests/fuzz/corpus/$name/." "$work/corpus/"
        # The world checker's inputs hold a whole world, of about 23 KB; the town list's
        # a list of 600 lines and more, of about 10 KB.
        case $name in
        fuzz_world) max_len=32768 ;;
        fuzz_townlist) max_len=16384 ;;
        *) max_len=4096 ;;
        esac
        TMPDIR=$work/tmp "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
            -artifact_prefix="$top/build-fuzz/$name-" "$work/corpus" >"build-fuzz/$name.log" 2>&1 &
        fuzz_pids+=($!)
        names+=("$name")
    done
    local failed=0 i
    for i in "${!names[@]}"; do
        name=${names[$i]}
        if wait "${fuzz_pids[$i]}"; then
            echo "$name: $(grep -E '^Done' "build-fuzz/$name.log")"
            total=$((total + 1))
        else
            echo "$name: FAILED (input kept as build-fuzz/$name-*)"
            tail -n 40 "build-fuzz/$name.log"
            failed=1
        fi
    done
    fuzz_pids=()
    [ "$failed" -eq 0 ]
}

if [ "$quick" -eq 1 ]; then
    steps=(build quick_tests)
else
    steps=(format build lint tests asan fuzz)
fi
for s in "${steps[@]}"; do
    "step_$s"
done

step "all checks passed in ${SECONDS}s"
echo "checks: $total passed, $skipped skipped, 0 failed"
