#!/usr/bin/env bash
# Builds the two programs and runs sagebrush-init in demo/game, a game directory made
# afresh from the example town list demo/MAP.LST; then sagebrush-world checks the result.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/ensure-packages.sh"
ensure_packages g++ cmake ninja-build libcli11-dev nlohmann-json3-dev libarchive-dev zlib1g-dev nettle-dev
cmake -S "$top" -B "$top/build-demo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSB_TESTS=OFF >/dev/null
cmake --build "$top/build-demo" --target sagebrush-init sagebrush-world
rm -rf "$top/demo/game"
mkdir -p "$top/demo/game"
cp "$top/demo/MAP.LST" "$top/demo/game/MAP.LST"
cd "$top/demo/game"
status=0
"$top/build-demo/sagebrush-init" || status=$?
echo "(exit code $status; the game directory is $top/demo/game)"
if [ -s MAP.DAT ]; then
    "$top/build-demo/world/sagebrush-world" check || true
    echo "(more: $top/build-demo/world/sagebrush-world show | lint | --help)"
fi
exit $status
