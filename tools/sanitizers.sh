#!/usr/bin/env bash
# Builds Ostrela's tests with AddressSanitizer (with its leak check) and UndefinedBehaviorSanitizer
# in a build folder of their own (build-asan) and runs them there. Any report fails the run: one in a
# test program fails that test, and every report of every instrumented process (child processes
# included) is also written under build-asan/sanitizer-reports, which must stay empty. Reports that
# belong to system libraries are suppressed by tools/sanitizers/*.supp, each with its reason.
#
# The tests run are those of the libraries below the windows (`scope`); only they and what they link
# are built, so the skin engine, the windows and the web engine are not compiled a second time. Not
# run here yet: the fuzz runs (they have their own sanitizer build), the window, skin engine and
# browser tests, and the integration tests against real peers (they start the whole program).
# Arguments go to ctest (-R pop3, say).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
supp="$root/tools/sanitizers"

# Unoptimised, to keep the build short.
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DOSTRELA_FUZZ=OFF -DOSTRELA_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
scope='^(base|settings|mail|servers|manager|research|app)_'
mapfile -t targets < <(cd "$build" && ninja -t targets all | sed -n 's/^\([a-z0-9_]*_test\): phony$/\1/p' | grep -E "$scope")
cmake --build "$build" --target "${targets[@]}"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Some tests run processes as another user.
chmod 1777 "$reports"
common="log_path=$reports/report:log_exe_name=1:print_suppressions=0"
export ASAN_OPTIONS="$common:detect_leaks=1:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"

echo "== the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cd "$build"
status=0
ctest --output-on-failure -j2 -R "$scope" -LE 'fuzz|integration|desktop' "$@" || status=$?

shopt -s nullglob
found=("$reports"/report*)
if ((${#found[@]})); then
  echo "== sanitizer reports (${#found[@]} processes)"
  for f in "${found[@]}"; do
    echo "--- ${f##*/}"
    cat "$f"
  done
  status=1
fi
exit "$status"
