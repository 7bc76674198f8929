#!/usr/bin/env bash
# Local servers benchmark. The same POP3 client (localservers_bench retr: blocking socket, large
# reads) fetches, with RETR and nothing deleted,
#   - 1,000 corpus messages, and
#   - one message of 50 MB,
# once from a real Dovecot and once from Ostrela's local POP3 server serving the replies Dovecot
# gave for the same messages. Then 1,000 corpus messages are sent in one SMTP session straight to a
# small sink, through a bare byte copier and through Ostrela's relay to the same sink. Prints
# messages and bytes per second, the ratios, and the serving process's peak memory (VmHWM) and, for
# the 50 MB message, its growth over the memory it had before (VmRSS after start-up).
#
# usage: bench/localservers_bench.sh [BUILD_BIN_DIR]   (default: build/bin beside this folder)
#        BENCH_MESSAGES=N changes the number of messages (default 1000); BENCH_ROUNDS=N the number
#        of runs of each measurement, of which the best counts (default 3). BENCH_CPUS=LIST runs
#        the SMTP sink, copier, relay and client on those processors only (taskset -c LIST; "0"
#        puts them all on one, where no hop waits for another processor to be woken).
# Needs dovecot-pop3d and python3 (tools/install-deps.sh). Everything runs on 127.0.0.1 in a
# temporary folder that is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin=${1:-$root/build/bin}
tool=$bin/localservers_bench
corpus=${OSTRELA_CORPUS:-$root/../shared/corpus}
count=${BENCH_MESSAGES:-1000}
rounds=${BENCH_ROUNDS:-3}
user=bench
password=bench-secret

[ -x "$tool" ] || { echo "no localservers_bench at $tool (build it first)" >&2; exit 1; }
[ -d "$corpus/ham" ] || { echo "no corpus at $corpus" >&2; exit 1; }

work=$(mktemp -d /tmp/ostrela-servers-bench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_ready() { for _ in $(seq 300); do grep -q ready "$1" && return 0; sleep 0.05; done; cat "$1" >&2; return 1; }
kib() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$1/status"; }

# A Dovecot serving the Maildir $1 on a new port; sets dovecot_port. Not run in a subshell (no
# $(...)): the server's process must be recorded in this shell's pids, or the cleanup would not
# stop it.
start_dovecot() {
    local maildir=$1
    dovecot_port=$(free_port)
    "$root/tools/dovecot-test.sh" "$dovecot_port" "$maildir" "$user" "$password" > "$maildir.out" 2>&1 &
    pids+=($!)
    wait_ready "$maildir.out" >&2
}

# Files into Maildir $1/new: the messages listed in $2, in order.
deliver() {
    python3 - "$1" "$2" <<'PY'
import os, sys
maildir, listing = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(maildir, "tmp"), exist_ok=True)
os.makedirs(os.path.join(maildir, "new"), exist_ok=True)
st = os.stat(os.path.join(maildir, "new"))
for i, path in enumerate(open(listing).read().split("\n")):
    if not path:
        continue
    tmp = os.path.join(maildir, "tmp", "m%05d" % i)
    with open(path, "rb") as src, open(tmp, "wb") as dst:
        dst.write(src.read())
    os.chown(tmp, st.st_uid, st.st_gid)
    os.rename(tmp, os.path.join(maildir, "new", "1700000000.m%05d.localhost" % i))
PY
}

# The best of $rounds runs of: localservers_bench retr PORT; prints "messages bytes seconds".
best_retr() {
    local port=$1 best=
    for _ in $(seq "$rounds"); do
        line=$("$tool" retr "$port" "$user" "$password")
        s=$(cut -d' ' -f3 <<< "$line")
        if [ -z "$best" ] || awk -v a="$s" -v b="$(cut -d' ' -f3 <<< "$best")" 'BEGIN { exit !(a < b) }'; then best=$line; fi
    done
    echo "$best"
}

# serve FOLDER; starts the local servers on FOLDER, relaying to the sink; sets serve_pid, pop3_port, smtp_port.
serve() {
    pop3_port=$(free_port)
    smtp_port=$(free_port)
    "$tool" serve "$1" "$pop3_port" "$smtp_port" "$sink_port" "$user" "$password" > "$1.serve.out" 2>&1 &
    serve_pid=$!
    pids+=($serve_pid)
    wait_ready "$1.serve.out"
}

report() { # label dovecot-line ostrela-line
    awk -v label="$1" -v d="$2" -v o="$3" 'BEGIN {
        split(d, D, " "); split(o, O, " ")
        dm = D[1] / D[3]; db = D[2] / D[3] / 1048576; om = O[1] / O[3]; ob = O[2] / O[3] / 1048576
        printf "%s\n", label
        printf "  dovecot: %5d messages, %9.1f MiB in %7.3f s: %9.1f messages/s %8.1f MiB/s\n", D[1], D[2] / 1048576, D[3], dm, db
        printf "  ostrela: %5d messages, %9.1f MiB in %7.3f s: %9.1f messages/s %8.1f MiB/s\n", O[1], O[2] / 1048576, O[3], om, ob
        printf "  ratio ostrela/dovecot: %.2f x messages/s, %.2f x bytes/s   goal: at least 1 x\n", om / dm, ob / db
    }'
}

sink_port=$(free_port)
"$tool" sink "$sink_port" > "$work/sink.out" 2>&1 &
sink_pid=$!
pids+=($sink_pid)
wait_ready "$work/sink.out"

# --- 1,000 messages --------------------------------------------------------------------------------
ls "$corpus/ham" | sed -n "1,$(( (count + 1) / 2 ))s|^|$corpus/ham/|p" > "$work/list"
ls "$corpus/spam" | sed -n "1,$(( count / 2 ))s|^|$corpus/spam/|p" >> "$work/list"
mkdir -p "$work/many/new"
start_dovecot "$work/many"
dovecot_many=$dovecot_port
deliver "$work/many" "$work/list"
"$tool" file "$work/ostrela-many" "$dovecot_many" "$user" "$password" > /dev/null
serve "$work/ostrela-many"
many_pid=$serve_pid
many_pop3=$pop3_port
many_smtp=$smtp_port
rss_before=$(kib "$many_pid" VmRSS)
d=$(best_retr "$dovecot_many")
o=$(best_retr "$many_pop3")
report "RETR of $count corpus messages (best of $rounds runs)" "$d" "$o"
awk -v b="$rss_before" -v p="$(kib "$many_pid" VmHWM)" 'BEGIN {
    printf "  ostrela memory: %.1f MiB after start-up, %.1f MiB at its peak\n", b / 1024, p / 1024 }'

# --- one 50 MB message -----------------------------------------------------------------------------
mkdir -p "$work/big/new"
python3 - "$work/big-message" <<'PY'
import sys
line = bytes(48 + j % 75 for j in range(76)) + b"\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(b"From: big@example.com\r\nTo: you@example.com\r\nSubject: fifty megabytes\r\n\r\n")
    written = 0
    i = 0
    while written < 50 * 1024 * 1024:
        body = (b"%08d " % i) + line[9:]
        if body.startswith(b"."):
            body = b"x" + body[1:]
        f.write(body)
        written += len(body)
        i += 1
PY
echo "$work/big-message" > "$work/biglist"
start_dovecot "$work/big"
dovecot_big=$dovecot_port
deliver "$work/big" "$work/biglist"
"$tool" file "$work/ostrela-big" "$dovecot_big" "$user" "$password" > /dev/null
serve "$work/ostrela-big"
big_pid=$serve_pid
big_before=$(kib "$big_pid" VmRSS)
d=$(best_retr "$dovecot_big")
o=$(best_retr "$pop3_port")
report "RETR of one message of $(( $(stat -c %s "$work/big-message") / 1048576 )) MiB (best of $rounds runs)" "$d" "$o"
big_peak=$(kib "$big_pid" VmHWM)
awk -v b="$big_before" -v p="$big_peak" 'BEGIN {
    printf "  ostrela memory: %.1f MiB after start-up, %.1f MiB at its peak: %.1f MiB extra   goal: under 10 MiB\n",
           b / 1024, p / 1024, (p - b) / 1024 }'

# --- the relay -------------------------------------------------------------------------------------
# Each round sends one session straight to the sink, one through a relay that only copies bytes (what
# any relay costs here: every command and reply takes two more hops between processes) and one
# through Ostrela's relay, one after the other, so that a busy moment of the computer touches all
# three alike; the best of each counts.
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
    pin=(taskset -c "$BENCH_CPUS")
    for pid in "$sink_pid" "$many_pid"; do taskset -a -p -c "$BENCH_CPUS" "$pid" > /dev/null; done
fi
copy_port=$(free_port)
"${pin[@]}" "$tool" copy "$copy_port" "$sink_port" > "$work/copy.out" 2>&1 &
copy_pid=$!
pids+=($copy_pid)
wait_ready "$work/copy.out"
send_once() { # port; prints "messages bytes seconds"
    "${pin[@]}" "$tool" send "$1" "$count"
    sleep 0.2 # the relay listens again once the sink's close has passed through
}
# Nanoseconds a process (all its threads) has run on a processor: what passing bytes costs it,
# whatever else the computer does meanwhile.
ran() { local sum=0 t; for t in /proc/"$1"/task/*/schedstat; do sum=$(( sum + $(cut -d' ' -f1 "$t") )); done; echo "$sum"; }
faster() { awk -v a="$(cut -d' ' -f3 <<< "$1")" -v b="$(cut -d' ' -f3 <<< "$2")" 'BEGIN { exit !(b == "" || a < b) }'; }
direct= copied= relayed=
copy_ran=0 relay_ran=0
for _ in $(seq "$rounds"); do
    line=$(send_once "$sink_port"); if faster "$line" "$direct"; then direct=$line; fi
    before=$(ran "$copy_pid")
    line=$(send_once "$copy_port"); if faster "$line" "$copied"; then copied=$line; fi
    copy_ran=$(( copy_ran + $(ran "$copy_pid") - before ))
    before=$(ran "$many_pid")
    line=$(send_once "$many_smtp"); if faster "$line" "$relayed"; then relayed=$line; fi
    relay_ran=$(( relay_ran + $(ran "$many_pid") - before ))
done
awk -v d="$direct" -v c="$copied" -v r="$relayed" -v n="$rounds" -v cr="$copy_ran" -v rr="$relay_ran" -v cpus="${BENCH_CPUS:-any}" 'BEGIN {
    split(d, D, " "); split(c, C, " "); split(r, R, " ")
    printf "SMTP: %d corpus messages in one session (best of %d runs)\n", D[1], n
    printf "  straight to the sink:        %7.3f s: %8.1f messages/s %7.1f MiB/s\n", D[3], D[1] / D[3], D[2] / D[3] / 1048576
    printf "  through a bare byte copier:  %7.3f s: %8.1f messages/s %7.1f MiB/s\n", C[3], C[1] / C[3], C[2] / C[3] / 1048576
    printf "  through the relay:           %7.3f s: %8.1f messages/s %7.1f MiB/s\n", R[3], R[1] / R[3], R[2] / R[3] / 1048576
    printf "  relay time / direct time: %.2f x   goal: at most 1.2 x\n", R[3] / D[3]
    printf "  copier time / direct time: %.2f x (the least any relay costs here); relay time / copier time: %.2f x\n", C[3] / D[3], R[3] / C[3]
    printf "  processor time a session costs (mean of %d): copier %.1f ms, relay %.1f ms (%.2f x); processors: %s\n",
           n, cr / n / 1e6, rr / n / 1e6, rr / cr, cpus
}'
awk -v p="$(kib "$many_pid" VmHWM)" 'BEGIN { printf "  serving process peak memory over all of this: %.1f MiB\n", p / 1024 }'
