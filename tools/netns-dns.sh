#!/usr/bin/env bash
# A network namespace with a DNS server of its own, so that a program run inside it uses the system
# resolver unchanged and gets chosen answers. For tests and benchmarks; needs root, iproute2 and
# dnsmasq (Debian: dnsmasq-base).
#
#   tools/netns-dns.sh start NAME [DNSMASQ-OPTION...]
#       Creates the network namespace NAME: loopback up with the extra address 10.99.0.1/32 (glibc's
#       AI_ADDRCONFIG asks for IPv4 answers only when a non-loopback IPv4 address exists), and
#       /etc/netns/NAME/resolv.conf pointing at 127.0.0.1. Starts dnsmasq inside on 127.0.0.1:53 with
#       the given options and returns once it answers. dnsmasq knows only what the options say, e.g.
#         --host-record=2.0.0.127.bl.test,127.0.0.2   one name, one address
#         --address=/10.bl.test/127.0.0.2             a name and every name under it
#         --server=/slow.test/10.99.1.2               forward a domain (to an address that never answers)
#       and answers NXDOMAIN for every other name. A namespace of the same name left over from an
#       earlier run is removed first. The start fails (and leaves nothing behind) when dnsmasq does.
#   tools/netns-dns.sh stop NAME
#       Stops that dnsmasq and removes the namespace, /etc/netns/NAME and the script's state folder.
#       Safe when nothing, or only part, is there. Every start must be paired with a stop, e.g.
#         trap 'tools/netns-dns.sh stop mytest' EXIT
#   tools/netns-dns.sh run NAME COMMAND [ARG...]
#       Runs COMMAND inside the namespace (ip netns exec).
#
# NAME: letters, digits, "_", "-" and "." (at most 40). Put the process id in it when runs may overlap.
# State (dnsmasq's pid file and log) lives in ${OSTRELA_NETNS_STATE:-/run/ostrela-netns}/NAME.
set -euo pipefail

STATE_ROOT=${OSTRELA_NETNS_STATE:-/run/ostrela-netns}

die() {
    echo "netns-dns: $*" >&2
    exit 1
}

check_name() {
    [[ $1 =~ ^[A-Za-z0-9_.-]{1,40}$ && $1 != . && $1 != .. ]] || die "bad namespace name: '$1'"
}

stop_ns() {
    local name=$1
    local state=$STATE_ROOT/$name
    if [[ -f $state/dnsmasq.pid ]]; then
        local pid
        pid=$(<"$state/dnsmasq.pid")
        # Only the dnsmasq this script started: the pid must still belong to a dnsmasq.
        if [[ $pid =~ ^[0-9]+$ ]] && [[ $(cat "/proc/$pid/comm" 2>/dev/null) == dnsmasq ]]; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do
                [[ -d /proc/$pid ]] || break
                sleep 0.1
            done
            [[ -d /proc/$pid ]] && kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    if [[ -e /run/netns/$name ]]; then
        ip netns del "$name" 2>/dev/null || true
    fi
    rm -rf "/etc/netns/$name" "$state"
}

start_ns() {
    local name=$1
    shift
    local state=$STATE_ROOT/$name
    stop_ns "$name"
    mkdir -p "$state" "/etc/netns/$name"
    echo "nameserver 127.0.0.1" >"/etc/netns/$name/resolv.conf"
    if ! ip netns add "$name"; then
        stop_ns "$name"
        die "cannot create namespace $name"
    fi
    ip -n "$name" link set lo up
    ip -n "$name" addr add 10.99.0.1/32 dev lo
    # dnsmasq goes to the background only after its sockets are bound and it is ready to answer;
    # until then its first process waits and reports a failure in its exit status.
    if ! ip netns exec "$name" dnsmasq --conf-file=/dev/null --pid-file="$state/dnsmasq.pid" \
        --log-facility="$state/dnsmasq.log" --user=root --no-resolv --no-hosts \
        --listen-address=127.0.0.1 --bind-interfaces --port=53 --local=/#/ "$@"; then
        cat "$state/dnsmasq.log" >&2 2>/dev/null || true
        stop_ns "$name"
        die "dnsmasq did not start in namespace $name"
    fi
}

(($# >= 2)) || die "usage: $0 start NAME [DNSMASQ-OPTION...] | stop NAME | run NAME COMMAND [ARG...]"
command=$1
name=$2
shift 2
check_name "$name"
[[ $(id -u) -eq 0 ]] || die "needs root"
case $command in
start) start_ns "$name" "$@" ;;
stop) stop_ns "$name" ;;
run)
    (($# >= 1)) || die "run: no command"
    exec ip netns exec "$name" "$@"
    ;;
*) die "unknown command '$command'" ;;
esac
