#!/usr/bin/env bash
# Installs what is missing, builds Ostrela with its tests and runs every test (unit tests, the
# tests against real peers on loopback, the window tests offscreen). Needs root: some tests make
# network namespaces and start servers; each test removes what it made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j2 "$@"
