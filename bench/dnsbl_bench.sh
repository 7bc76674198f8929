#!/usr/bin/env bash
# DNSBL checks per second: every header of the mail corpus through the DNSBL check, with three
# zones answered by dnsmasq in a network namespace through the system resolver, and a loopback
# stand-in for the SMTP server (one connection per check, as in the program).
#
#   bench/dnsbl_bench.sh [BUILD-DIR]     (default: build; needs root, dnsmasq, iproute2)
#
# The zones list private ranges, so that some scans end early: bl-a.test lists 10/8 and 127/8,
# bl-b.test lists 10/8, bl-c.test lists 192.168/16; the threshold is 60 (two zones of three).
# Every other name gets NXDOMAIN at once. Prints Google Benchmark's table; the figure is checks/s.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
bench=$build/bin/dnsbl_bench

cmake --build "$build" --target dnsbl_bench >/dev/null
[[ -x $bench ]] || { echo "dnsbl_bench was not built (is libbenchmark-dev installed?)" >&2; exit 1; }

name=ostrela-dnsbl-bench-$$
trap '"$root/tools/netns-dns.sh" stop "$name"' EXIT
"$root/tools/netns-dns.sh" start "$name" \
    --address=/10.bl-a.test/127.0.0.2 --address=/127.bl-a.test/127.0.0.2 \
    --address=/10.bl-b.test/127.0.0.2 \
    --address=/168.192.bl-c.test/127.0.0.2

OSTRELA_DNSBL_BENCH_NAMESPACE=$name "$root/tools/netns-dns.sh" run "$name" "$bench" "${@:2}"
