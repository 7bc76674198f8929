#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole code base) in a build folder of their own, and runs each
# target for a while. Seeds: tests/fuzz/seeds/<target>/ (every earlier crash is one of them, so each
# run first replays them all) and, for the targets that read mail, a sample of the corpus, linked
# from the build folder (the corpus is never copied). Inputs found to add coverage stay in the
# build folder for the next run.
#
#   tools/fuzz.sh [--build DIR] [--seconds N] [--jobs N] [--corpus DIR] [--no-build] [TARGET...]
#
# TARGET is a name from tests/fuzz (config, headers, lumora_skinini, ...); default all of them.
# A crash, a hang of one input (over 10 s), a leak or an allocation over 512 MiB fails the target;
# its input is kept as <build>/fuzz-run/<target>/crash-* (or timeout-*, leak-*, oom-*).
# Exit status: 0 when every target ran its time without a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="$root/build-fuzz"
seconds=20
jobs=$(nproc 2>/dev/null || echo 2)
corpus="${OSTRELA_CORPUS:-$root/../shared/corpus}"
do_build=1
targets=()
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

# --- build -----------------------------------------------------------------------------------
if ((do_build)); then
  command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (tools/install-deps.sh)" >&2; exit 1; }
  # clang 14 cannot emit the function-type check for coroutines ("Cannot represent a difference
  # across sections"), so that one check of UndefinedBehaviorSanitizer is left out.
  instrument="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
  instrument+=" -fno-sanitize=function -fno-sanitize-recover=all"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$instrument" -DCMAKE_CXX_FLAGS_DEBUG="" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DBUILD_TESTING=ON -DOSTRELA_FUZZ=ON -DOSTRELA_FUZZ_SCRIPT_BUILD=ON \
    -DOSTRELA_CORPUS="$corpus" >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log" >&2; exit 1; }
  build_targets=()
  for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
  cmake --build "$build" --target "${build_targets[@]}" -j"$jobs"
fi

# --- seeds from the corpus -------------------------------------------------------------------
# Targets whose input is a message, a stored message file or a peer's reply get mail seeds: every
# tricky message and every 25th of ham and spam (about 150 files), as links.
reads_mail() {
  case "$1" in
    headers|content|base64|words|dnsbl_text|stored_reply|pop3reply) return 0 ;;
    *) return 1 ;;
  esac
}
# Long enough for a body past the 28,000-character text limit where that matters; shorter inputs
# run faster everywhere else.
max_len_for() {
  case "$1" in
    content|words) echo 40000 ;;
    *) if reads_mail "$1"; then echo 16384; else echo 8192; fi ;;
  esac
}
link_mail_seeds() {
  local dir="$1" i=0
  mkdir -p "$dir"
  [ -d "$corpus" ] || return 0
  find "$dir" -maxdepth 1 -type l -delete
  while IFS= read -r f; do
    case "$f" in
      */tricky/*) ln -sf "$f" "$dir/" ;;
      *) if ((i++ % 25 == 0)); then ln -sf "$f" "$dir/"; fi ;;
    esac
  done < <(find "$corpus/tricky" "$corpus/ham" "$corpus/spam" -type f 2>/dev/null | sort)
}

# --- runs ------------------------------------------------------------------------------------
run_dir="$build/fuzz-run"
mkdir -p "$run_dir"
# The targets' program folders live in memory where possible; a killed run leaves nothing behind.
tmp_root=$(mktemp -d /dev/shm/ostrela-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp_root"' EXIT
export TMPDIR="$tmp_root"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

run_target() {
  local name="$1" bin="$build/fuzz/fuzz_$1" dir="$run_dir/$1"
  mkdir -p "$dir/found"
  rm -f "$dir"/crash-* "$dir"/timeout-* "$dir"/leak-* "$dir"/oom-* "$dir"/slow-unit-*
  local seeds=("$root/tests/fuzz/seeds/$name")
  [ -d "${seeds[0]}" ] || seeds=()
  local dict=()
  [ -f "$root/tests/fuzz/dicts/$name.dict" ] && dict=(-dict="$root/tests/fuzz/dicts/$name.dict")
  if reads_mail "$name"; then
    link_mail_seeds "$dir/mail"
    seeds+=("$dir/mail")
  fi
  # The found inputs come first: libFuzzer adds new ones to the first folder.
  timeout --kill-after=30 $((seconds + 300)) "$bin" "$dir/found" "${seeds[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$(max_len_for "$name")" -artifact_prefix="$dir/" -print_final_stats=1 "${dict[@]}" \
    >"$dir.log" 2>&1
}

if [ ! -d "$corpus" ]; then
  echo "fuzz.sh: no corpus at $corpus; running with the committed seeds only"
fi

passed=0
failed=0
failures=()
declare -A pids=()
finish_one() {
  local pid name rc
  wait -n -p pid && rc=0 || rc=$?
  name="${pids[$pid]}"
  unset "pids[$pid]"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run_dir/$name.log" | grep -o '[0-9]*$' || true)
  if ((rc == 0)); then
    passed=$((passed + 1))
    echo "fuzz_$name: ok, ${runs:-?} inputs in ${seconds}s"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "fuzz_$name: FAILED (exit $rc); log $run_dir/$name.log"
    grep -E 'ERROR: |runtime error|SUMMARY|Test unit written' "$run_dir/$name.log" | head -20 || true
  fi
}
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "fuzz_$name: not built"
    failed=$((failed + 1))
    failures+=("$name")
    continue
  fi
  while ((${#pids[@]} >= jobs)); do finish_one; done
  run_target "$name" &
  pids[$!]="$name"
done
while ((${#pids[@]} > 0)); do finish_one; done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
