#!/usr/bin/env bash
# Builds Ostrela, its skin engine and its tests with AddressSanitizer (with its leak check) and
# UndefinedBehaviorSanitizer in a build folder of their own (build-asan) and runs the tests there:
# the unit tests, the window, skin engine and browser tests (offscreen), the desktop tests (the real
# program under Xvfb and Weston) and the integration tests against real peers (Dovecot, fetchmail,
# poplib, swaks, dnsmasq, network namespaces, the crash test), which start the instrumented program.
#
# Any report fails the run: one in a test program fails that test, and every report of every
# instrumented process (child processes included: the program, the skin engine's demo) is also
# written under build-asan/sanitizer-reports, which must stay empty. Reports whose stack lies in
# system libraries only are suppressed by tools/sanitizers/*.supp, each entry with its reason.
#
# Not run here:
#   - the fuzz runs: they have a sanitizer build of their own (tools/fuzz.sh);
#   - the benchmarks: they measure speed, which an instrumented build does not show;
#   - the tests that show the built-in browser on an Xvfb screen, one browser test and one desktop
#     test (see below);
#   - the package test (integration_package_test): it checks the Debian package that CPack makes from
#     the build, and a package of an instrumented debug build is not what is shipped (it would
#     depend on the sanitizer runtimes and hold unstripped debug programs); the program it starts
#     from the unpacked package is the same one the headless tests run here.
# Arguments go to ctest (-R pop3, say).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
supp="$root/tools/sanitizers"

# Unoptimised: the build is the larger part of this run's time, and -O1 lengthens it more than it
# shortens the tests, which mostly wait for peers, windows and time-outs.
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DOSTRELA_FUZZ=OFF -DOSTRELA_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Some tests run processes as another user.
chmod 1777 "$reports"
common="log_path=$reports/report:log_exe_name=1:print_suppressions=0"
asan="$common:detect_leaks=1:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
skip='^(fuzz_|integration_package_test$)'

cd "$build"
status=0
echo "== the unit, window and integration tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="$asan" ctest --output-on-failure -j2 -LE 'fuzz|desktop' -E "$skip|^browser_" "$@" || status=$?

# The web engine's Chromium deletes an object through a pointer to a smaller type inside
# libQt6WebEngineCore (see tools/sanitizers/asan.supp); that kind of report cannot be suppressed by
# library, so new_delete_type_mismatch is off for the processes that run the web engine (the
# browser tests, the program in the desktop tests); every other check stays on for them.
web="$asan:new_delete_type_mismatch=0"
# The browser tests run offscreen. Left out: BrowserScreen.HelpPageOnXvfb, which starts the test
# program again on an Xvfb screen with OpenGL: there Mesa's software driver (loaded and unloaded
# again) leaves reports that only the full unwinder tells apart (below), and with the full unwinder
# the web engine's own allocations make that process too slow to finish within the test's bound.
echo "== the browser tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="$web" GTEST_FILTER='-BrowserScreen.*' ctest --output-on-failure -R '^browser_' -E "$skip" "$@" ||
  status=$?
# On a desktop the program loads Mesa's software GL driver, which is unloaded again when the display
# closes; a leak inside it can be told apart only by the frames of the Mesa loaders below it, which
# the fast unwinder (frame pointers only) does not reach, so the desktop tests take the full one.
# Left out for the same reason as the browser's on-screen test: the one desktop test that shows
# help pages in the built-in browser, whose pages do not paint within its bounds there.
echo "== the desktop tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="$web:fast_unwind_on_malloc=0" GTEST_FILTER='-DesktopSmoke.ViewEmailEditResearchAndHelpInTheBuiltInBrowser' \
  ctest --output-on-failure -L desktop -E "$skip" "$@" || status=$?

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
