#!/usr/bin/env bash
# Builds the program and the benchmark, then runs it: bash bench/run.sh [rounds]
# Exits 1 when the program is over its budget; SB_BENCH_RATIO and SB_BENCH_KIB set
# the ratio to /bin/true and the resident memory allowed (1.5 and 2048 KiB).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ensure-packages.sh"
ensure_packages g++ cmake ninja-build strace libcli11-dev nlohmann-json3-dev libarchive-dev zlib1g-dev nettle-dev
cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSB_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" --target sagebrush-init sagebrush-world sb_bench
"$top/build-bench/bench/sb_bench" "$@"
