#!/usr/bin/env bash
# Builds everything and runs every test and check; exits non-zero when one fails:
#   1. the format check (clang-format) and the lint (clang-tidy) of every source;
#   2. the test suite, built as shipped, with memcheck over the real program;
#   3. the test suite again, built with AddressSanitizer and UBSan (no recovery);
#   4. each fuzz target for a bounded time from its committed seed corpus.
# SB_FUZZ_SECONDS sets the time per fuzz target (default 30).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ensure-packages.sh"
ensure_packages g++ cmake ninja-build libgtest-dev valgrind clang clang-format clang-tidy libclang-rt-14-dev libcli11-dev nlohmann-json3-dev
jobs=$(nproc)
fuzz_seconds=${SB_FUZZ_SECONDS:-30}
cd "$top"

step() { printf '\n=== %s\n' "$*"; }

sources() {
    git ls-files -- 'app/*' 'console/*' 'data/*' 'dosfile/*' 'platform/*' 'random/*' 'world/*' 'tests/*' 'bench/*' |
        grep -E '\.(cpp|h|c)$'
}

step "format check"
sources | xargs clang-format --dry-run --Werror

step "build as shipped"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSB_TESTS=ON -DSB_SANITIZE=OFF -DSB_FUZZ=OFF >/dev/null
cmake --build build -j "$jobs"

step "lint"
git ls-files -- 'app/*.cpp' 'console/*.cpp' 'data/*.cpp' 'dosfile/*.cpp' 'platform/*.cpp' 'random/*.cpp' 'world/*.cpp' |
    xargs -P "$jobs" -n 4 clang-tidy -p build --quiet 2>/dev/null

# The number of tests a ctest run passed, from its summary line.
passed_in() { grep -Eo 'tests passed, 0 tests failed out of [0-9]+' "$1" | grep -Eo '[0-9]+$'; }

step "tests"
(cd build && ctest --output-on-failure -j "$jobs") | tee build/ctest.log
total=$(( $(passed_in build/ctest.log) + 2 ))

step "tests under AddressSanitizer and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSB_TESTS=ON -DSB_SANITIZE=ON -DSB_FUZZ=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# The tests preload a clock shim into the program, ahead of the sanitizer's run-time.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs") | tee build-asan/ctest.log
total=$(( total + $(passed_in build-asan/ctest.log) ))
unset ASAN_OPTIONS UBSAN_OPTIONS

step "fuzzing, ${fuzz_seconds}s a target"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSB_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
fuzz_failed=0
for target in build-fuzz/tests/fuzz/fuzz_*; do
    name=$(basename "$target")
    work=$(mktemp -d)
    cp -r "$top/tests/fuzz/corpus/$name/." "$work/"
    if "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$top/build-fuzz/$name-" "$work" >"$top/build-fuzz/$name.log" 2>&1; then
        echo "$name: $(grep -E '^Done' "$top/build-fuzz/$name.log")"
        total=$((total + 1))
    else
        echo "$name: FAILED (input kept as build-fuzz/$name-*)"
        tail -n 40 "$top/build-fuzz/$name.log"
        fuzz_failed=1
    fi
    rm -rf "$work"
done
[ "$fuzz_failed" -eq 0 ]

step "all checks passed"
echo "checks: $total passed, 0 failed"
