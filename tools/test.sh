#!/usr/bin/env bash
# Installs what is missing, builds Ostrela with its tests and runs every test (unit tests, the
# tests against real peers on loopback, the window tests offscreen, short fuzz runs). Then:
#   - the unit tests once more under a German locale (decimal comma, other date forms);
#   - the unit, window, desktop and integration tests once more in a build of their own (build-asan)
#     made with AddressSanitizer and UndefinedBehaviorSanitizer (tools/sanitizers.sh); not the fuzz
#     runs, the benchmarks or the package test.
# Needs root: some tests make network namespaces, users and servers; each test removes what it made.
# Arguments go to every ctest run (for example -R pop3 to run only some tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j2 "$@"
echo "== the unit tests under LC_ALL=de_DE.UTF-8"
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ctest --output-on-failure -j2 -LE 'integration|desktop' -E '^fuzz_' "$@"
"$root/tools/sanitizers.sh" "$@"
