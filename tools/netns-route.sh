#!/usr/bin/env bash
# A small routed network of network namespaces behind an existing one, for route-trace tests. Needs
# root and iproute2.
#
#   tools/netns-route.sh start NAME
#       NAME must exist (tools/netns-dns.sh start NAME makes it, with a DNS server of its own). Adds
#       three routers NAME-r1, NAME-r2, NAME-r3 (forwarding on) and the target NAME-t in a line:
#
#         NAME 10.77.1.1 -- 10.77.1.2 r1 10.77.2.1 -- 10.77.2.2 r2 10.77.3.1 -- 10.77.3.2 r3 10.77.4.1 -- 10.77.4.2 t
#
#       Each router answers a probe whose time-to-live runs out with "time exceeded" from the address
#       that faces NAME; the target answers pings and UDP probes. ICMP rate limits are off in the
#       routers and the target, so that tests may trace again and again.
#   tools/netns-route.sh silence NAME N on|off
#       Router rN stops (on) or starts again (off) sending ICMP messages of its own; it still forwards.
#   tools/netns-route.sh stop NAME
#       Removes what start added (NAME itself stays: stop it with tools/netns-dns.sh stop NAME). Safe
#       when nothing, or only part, is there.
set -euo pipefail

die() {
    echo "netns-route: $*" >&2
    exit 1
}

check_name() {
    [[ $1 =~ ^[A-Za-z0-9_.-]{1,36}$ && $1 != . && $1 != .. ]] || die "bad namespace name: '$1'"
}

stop_route() {
    local name=$1
    for ns in "$name-r1" "$name-r2" "$name-r3" "$name-t"; do
        [[ -e /run/netns/$ns ]] && ip netns del "$ns" 2>/dev/null || true
    done
    # The host's end of the first link goes with r1's end; remove it in case r1 was never made.
    [[ -e /run/netns/$name ]] && ip -n "$name" link del up0 2>/dev/null || true
}

# link LEFT-NS LEFT-ADDR RIGHT-NS RIGHT-ADDR: a veth pair "up0" (left) -- "dn0" (right), /24 each.
link() {
    ip -n "$1" link add up0 type veth peer name dn0 netns "$3"
    ip -n "$1" addr add "$2/24" dev up0
    ip -n "$3" addr add "$4/24" dev dn0
    ip -n "$1" link set up0 up
    ip -n "$3" link set dn0 up
}

start_route() {
    local name=$1
    [[ -e /run/netns/$name ]] || die "namespace $name does not exist"
    stop_route "$name"
    local r1=$name-r1 r2=$name-r2 r3=$name-r3 t=$name-t
    for ns in "$r1" "$r2" "$r3" "$t"; do
        ip netns add "$ns"
        ip -n "$ns" link set lo up
        ip netns exec "$ns" sysctl -qw net.ipv4.icmp_ratelimit=0
    done
    for ns in "$r1" "$r2" "$r3"; do
        ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1
    done
    link "$name" 10.77.1.1 "$r1" 10.77.1.2
    link "$r1" 10.77.2.1 "$r2" 10.77.2.2
    link "$r2" 10.77.3.1 "$r3" 10.77.3.2
    link "$r3" 10.77.4.1 "$t" 10.77.4.2
    ip -n "$name" route add 10.77.0.0/16 via 10.77.1.2
    ip -n "$r1" route add 10.77.0.0/16 via 10.77.2.2
    ip -n "$r2" route add 10.77.4.0/24 via 10.77.3.2
    ip -n "$r2" route add 10.77.1.0/24 via 10.77.2.1
    ip -n "$r3" route add 10.77.0.0/16 via 10.77.3.1
    ip -n "$t" route add default via 10.77.4.1
}

silence() {
    local ns=$1-r$2
    [[ $2 =~ ^[123]$ ]] || die "no router r$2"
    # The router's own ICMP messages leave through the local interface: a rule for them alone.
    if [[ $3 == on ]]; then
        ip -n "$ns" rule add pref 10 iif lo ipproto icmp blackhole
    else
        ip -n "$ns" rule del pref 10 2>/dev/null || true
    fi
}

(($# >= 2)) || die "usage: $0 start NAME | silence NAME N on|off | stop NAME"
command=$1
name=$2
shift 2
check_name "$name"
[[ $(id -u) -eq 0 ]] || die "needs root"
case $command in
start)
    trap 'stop_route "$name"; echo "netns-route: cannot build the routed network behind $name" >&2' ERR
    start_route "$name"
    ;;
silence)
    (($# == 2)) || die "usage: $0 silence NAME N on|off"
    silence "$name" "$1" "$2"
    ;;
stop) stop_route "$name" ;;
*) die "unknown command '$command'" ;;
esac
