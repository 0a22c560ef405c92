#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when one fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ensure-packages.sh"
ensure_packages g++ cmake ninja-build libgtest-dev
jobs=$(nproc)

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs"
(cd "$top/build" && ctest --output-on-failure -j "$jobs")
