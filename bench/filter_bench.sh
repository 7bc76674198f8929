#!/usr/bin/env bash
# Filter throughput over the mail corpus, against a well-known peer on the same files.
#
#   bench/filter_bench.sh [BUILD-DIR]     (default: build; needs root, dnsmasq, iproute2, bogofilter)
#
# (a) filter_bench with no DNSBL zones: 1,000 entries in each list, the delivered word lists, stores,
#     file moves, log and statistics included.
# (b) the same with three zones answered by dnsmasq in a network namespace through the system
#     resolver: bl-a.test lists 10/8 and 127/8, bl-b.test lists 10/8, bl-c.test lists 192.168/16;
#     the threshold is 60 (two zones of three). Every other name gets NXDOMAIN at once.
# Peer: bogofilter, its database trained on every other ham and spam message, classifying every
#     corpus message in bulk mode (it stores nothing).
# Prints messages per second for each, the ratios and the peak memory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
corpus=${OSTRELA_CORPUS:-$root/../shared/corpus}
bench=$build/bin/filter_bench

command -v bogofilter >/dev/null || { echo "bogofilter is missing (tools/install-deps.sh)" >&2; exit 1; }
cmake --build "$build" --target filter_bench ostrela_data >/dev/null
[[ -x $bench ]] || { echo "filter_bench was not built (is libbenchmark-dev installed?)" >&2; exit 1; }

name=ostrela-filter-bench-$$
work=$(mktemp -d)
cleanup() {
    "$root/tools/netns-dns.sh" stop "$name" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

figure() { # OUTPUT KEY -> the first number after "KEY:"
    sed -n "s|^$2: \([0-9.]*\).*|\1|p" <<<"$1" | head -n 1
}

echo "== (a) no DNSBL zones"
out_a=$("$bench")
echo "$out_a"

echo
echo "== (b) three DNSBL zones served by dnsmasq in a network namespace"
"$root/tools/netns-dns.sh" start "$name" \
    --address=/10.bl-a.test/127.0.0.2 --address=/127.bl-a.test/127.0.0.2 \
    --address=/10.bl-b.test/127.0.0.2 \
    --address=/168.192.bl-c.test/127.0.0.2
out_b=$("$root/tools/netns-dns.sh" run "$name" "$bench" --zones bl-a.test,bl-b.test,bl-c.test --threshold 60)
echo "$out_b"

echo
echo "== peer: bogofilter over the same messages"
mapfile -t ham < <(find "$corpus/ham" -type f | sort)
mapfile -t spam < <(find "$corpus/spam" -type f | sort)
mapfile -t all < <(find "$corpus/ham" "$corpus/spam" "$corpus/tricky" -type f | sort)
train_ham=()
train_spam=()
for ((i = 0; i < ${#ham[@]}; i += 2)); do train_ham+=("${ham[i]}"); done
for ((i = 0; i < ${#spam[@]}; i += 2)); do train_spam+=("${spam[i]}"); done
bogofilter -d "$work" -n -B "${train_ham[@]}"
bogofilter -d "$work" -s -B "${train_spam[@]}"
# Its exit status is the verdict of the last message (0 spam, 1 ham, 2 unsure); 3 is an error.
status=0
start=$(date +%s.%N)
/usr/bin/time -f "%M" -o "$work/peak" bogofilter -d "$work" -t -B "${all[@]}" >"$work/verdicts" || status=$?
end=$(date +%s.%N)
((status <= 2)) || { echo "bogofilter failed" >&2; exit 1; }
bogo_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
bogo_rate=$(awk -v n="${#all[@]}" -v t="$bogo_seconds" 'BEGIN { printf "%.0f", n / t }')
bogo_peak=$(tail -n 1 "$work/peak" | awk '{ printf "%.1f", $1 / 1024 }')
verdicts() { awk -v v="$1" '$1 == v { n++ } END { print n + 0 }' "$work/verdicts"; }
echo "trained on ${#train_ham[@]} ham and ${#train_spam[@]} spam; classified ${#all[@]} messages:" \
    "$(verdicts S) spam, $(verdicts H) ham, $(verdicts U) unsure"
echo "seconds: $bogo_seconds"
echo "messages/s: $bogo_rate"
echo "peak MiB: $bogo_peak"

rate_a=$(figure "$out_a" "messages/s")
rate_b=$(figure "$out_b" "messages/s")
peak_a=$(figure "$out_a" "peak MiB")
peak_b=$(figure "$out_b" "peak MiB")
echo
echo "== summary (goals: (a) >= 1000 msg/s with peak < 30 MiB, (b) >= 200 msg/s)"
printf '%-34s %10s %10s %14s\n' "" "msg/s" "peak MiB" "vs bogofilter"
printf '%-34s %10s %10s %13sx\n' "ostrela (a) no zones" "$rate_a" "$peak_a" \
    "$(awk -v a="$rate_a" -v b="$bogo_rate" 'BEGIN { printf "%.2f", a / b }')"
printf '%-34s %10s %10s %13sx\n' "ostrela (b) three zones, dnsmasq" "$rate_b" "$peak_b" \
    "$(awk -v a="$rate_b" -v b="$bogo_rate" 'BEGIN { printf "%.2f", a / b }')"
printf '%-34s %10s %10s %14s\n' "bogofilter (classifies only)" "$bogo_rate" "$bogo_peak" "1.00x"
