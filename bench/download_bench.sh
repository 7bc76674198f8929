#!/usr/bin/env bash
# Whole-program download benchmark: 2,000 corpus messages fetched from a local Dovecot by
# `ostrela --headless --check-once`, and the same mailbox fetched by fetchmail with an MDA that writes
# each message to a file. Prints messages per second of both, their ratio, the CPU time each used
# (steadier than wall time on a busy machine) and Ostrela's peak memory. Ostrela's "download" figure
# ends with its POP3 session (every message stored, synced and deleted); its "whole run" also holds
# start-up, the filtering of every message and the exit.
#
# usage: bench/download_bench.sh [BUILD_BIN_DIR]   (default: build/bin beside this folder)
#        BENCH_MESSAGES=N changes the number of messages (default 2000).
# Needs dovecot-pop3d, fetchmail, python3 and GNU time (tools/install-deps.sh). Everything runs on
# 127.0.0.1 in a temporary folder that is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin=${1:-$root/build/bin}
ostrela=$bin/ostrela
corpus=${OSTRELA_CORPUS:-$root/../shared/corpus}
count=${BENCH_MESSAGES:-2000}

[ -x "$ostrela" ] || { echo "no ostrela at $ostrela (build it first)" >&2; exit 1; }
[ -d "$corpus/ham" ] || { echo "no corpus at $corpus" >&2; exit 1; }
for tool in dovecot fetchmail python3 /usr/bin/time "$root/tools/dovecot-test.sh"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (run tools/install-deps.sh)" >&2; exit 1; }
done

# The clients write to disk under $work. The server keeps its mailbox in memory (/dev/shm when there
# is one): a real server sits on another machine, and its deletions at QUIT must not queue behind
# the clients' own writes on the same disk.
work=$(mktemp -d /tmp/ostrela-bench.XXXXXX)
server_root=/dev/shm
[ -d "$server_root" ] && [ -w "$server_root" ] || server_root=/tmp
server=$(mktemp -d "$server_root/ostrela-bench-server.XXXXXX")
dovecot_pid=
ostrela_pid=
# Stops what this script started, also when it fails half-way: the program in the background (under
# /usr/bin/time, which passes no signal on, so the program is stopped by its parent's pid) and Dovecot.
cleanup() {
    if [ -n "$ostrela_pid" ] && kill -0 "$ostrela_pid" 2>/dev/null; then
        pkill -TERM -P "$ostrela_pid" 2>/dev/null || true
        wait "$ostrela_pid" 2>/dev/null || true
    fi
    if [ -n "$dovecot_pid" ]; then
        kill "$dovecot_pid" 2>/dev/null && wait "$dovecot_pid" 2>/dev/null
    fi
    rm -rf "$work" "$server"
}
trap cleanup EXIT

# --- a throw-away Dovecot on a free loopback port (it syncs nothing of its own) ----------------------
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=bench
password=bench-secret
chmod 755 "$server"
DOVECOT_TEST_LOG=$work/dovecot.log TMPDIR=$server "$root/tools/dovecot-test.sh" "$port" "$server/Maildir" \
    "$user" "$password" > "$work/dovecot.out" 2>&1 &
dovecot_pid=$!
for _ in $(seq 200); do
    grep -q ready "$work/dovecot.out" && break
    kill -0 "$dovecot_pid" 2>/dev/null || { cat "$work/dovecot.out" >&2; exit 1; }
    sleep 0.1
done
grep -q ready "$work/dovecot.out" || { echo "Dovecot did not start" >&2; exit 1; }
mail_uid=$(stat -c %u "$server/Maildir/new")
mail_gid=$(stat -c %g "$server/Maildir/new")

# The same 2,000 messages for both: taken evenly from ham and spam, in a fixed order.
# (sed reads its whole input: head would end the pipe early, which pipefail reports as a failure)
ls "$corpus/ham" | sed -n "1,$(( (count + 1) / 2 ))s|^|$corpus/ham/|p" > "$work/list"
ls "$corpus/spam" | sed -n "1,$(( count / 2 ))s|^|$corpus/spam/|p" >> "$work/list"
deliver() {
    python3 - "$work" "$server" "$mail_uid" "$mail_gid" <<'PY'
import os, sys, time
work, server, uid, gid = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
stamp = int(time.time())
with open(os.path.join(work, "list")) as listing:
    paths = listing.read().split("\n")
for i, path in enumerate(paths):
    if not path:
        continue
    tmp = os.path.join(server, "Maildir", "tmp", "bench.%d" % i)
    with open(path, "rb") as src, open(tmp, "wb") as dst:
        dst.write(src.read())
    os.chown(tmp, uid, gid)
    os.rename(tmp, os.path.join(server, "Maildir", "new", "%d.bench%05d.localhost" % (stamp, i)))
PY
}
mailbox_count() {
    python3 - "$port" "$user" "$password" <<'PY'
import poplib, sys
p = poplib.POP3("127.0.0.1", int(sys.argv[1]))
p.user(sys.argv[2]); p.pass_(sys.argv[3])
print(p.stat()[0]); p.quit()
PY
}
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<< "$1"; }
field() { sed -n "s/^[[:space:]]*$1: //p" "$2"; }

# --- Ostrela ---------------------------------------------------------------------------------------
load=$(cut -d' ' -f1-3 /proc/loadavg)
deliver
[ "$(mailbox_count)" -eq "$count" ] || { echo "the mailbox did not fill" >&2; exit 1; }
ostrela_dir=$work/ostrela
python3 "$here/download_config.py" "$ostrela_dir" 127.0.0.1 "$port" "$user" "$password"
# The POP3 session's end in Dovecot's log marks the end of the download; filtering follows it.
logged_out() { grep -c 'Disconnected: Logged out' "$work/dovecot.log" || true; }
sessions_before=$(logged_out)
start_ns=$(date +%s%N)
/usr/bin/time -v -o "$work/ostrela.time" "$ostrela" --headless --check-once --folder "$ostrela_dir" \
    < /dev/null 2> "$work/ostrela.err" &
ostrela_pid=$!
download_ns=
while kill -0 "$ostrela_pid" 2>/dev/null; do
    if [ -z "$download_ns" ] && [ "$(logged_out)" -gt "$sessions_before" ]; then download_ns=$(date +%s%N); fi
    sleep 0.01
done
wait "$ostrela_pid" || { cat "$work/ostrela.err" >&2; exit 1; }
[ -n "$download_ns" ] || download_ns=$(date +%s%N)
ostrela_left=$(mailbox_count)
ostrela_got=$((count - ostrela_left))
ostrela_s=$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$work/ostrela.time")")
ostrela_download_s=$(awk -v a="$start_ns" -v b="$download_ns" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
ostrela_rss=$(field 'Maximum resident set size (kbytes)' "$work/ostrela.time")
ostrela_cpu=$(awk -v u="$(field 'User time (seconds)' "$work/ostrela.time")" \
                  -v s="$(field 'System time (seconds)' "$work/ostrela.time")" 'BEGIN { print u + s }')

# --- fetchmail -------------------------------------------------------------------------------------
deliver
[ "$(mailbox_count)" -eq "$count" ] || { echo "the mailbox did not fill" >&2; exit 1; }
mkdir -p "$work/fetched"
cat > "$work/mda.sh" <<MDA
#!/bin/sh
exec cat > "\$(mktemp -p "$work/fetched" msg.XXXXXXXX)"
MDA
chmod 755 "$work/mda.sh"
cat > "$work/fetchmailrc" <<RC
set no bouncemail
poll 127.0.0.1 with proto POP3 port $port
    user "$user" there with password "$password" is "$(id -un)" here
    sslproto ""
    fetchall
    no keep
    mda "$work/mda.sh"
RC
chmod 600 "$work/fetchmailrc"
/usr/bin/time -v -o "$work/fetchmail.time" fetchmail -f "$work/fetchmailrc" -i "$work/fetchids" \
    --pidfile "$work/fetchmail.pid" --nosyslog -s < /dev/null > "$work/fetchmail.out" 2>&1 || true
fetchmail_left=$(mailbox_count)
fetchmail_got=$(ls "$work/fetched" | wc -l)
fetchmail_s=$(seconds "$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' "$work/fetchmail.time")")
# fetchmail's own CPU time and that of the MDA processes it started (GNU time counts waited-for children).
fetchmail_cpu=$(awk -v u="$(field 'User time (seconds)' "$work/fetchmail.time")" \
                    -v s="$(field 'System time (seconds)' "$work/fetchmail.time")" 'BEGIN { print u + s }')

# --- figures ---------------------------------------------------------------------------------------
awk -v n="$count" -v og="$ostrela_got" -v ol="$ostrela_left" -v os="$ostrela_s" -v od="$ostrela_download_s" \
    -v oc="$ostrela_cpu" -v orss="$ostrela_rss" -v fg="$fetchmail_got" -v fl="$fetchmail_left" -v fs="$fetchmail_s" \
    -v fc="$fetchmail_cpu" -v load="$load" 'BEGIN {
    orate = og / os; odrate = og / od; frate = fg / fs
    printf "messages delivered: %d (each run starts with the same mailbox); load average at start: %s\n", n, load
    printf "ostrela, whole run:   %5d fetched, %d left, %7.2f s, %8.1f messages/s (start, download, filtering, exit)\n",
           og, ol, os, orate
    printf "ostrela, download:    %5d fetched,         %7.2f s, %8.1f messages/s (start to the end of the POP3 session)\n",
           og, od, odrate
    printf "fetchmail:            %5d fetched, %d left, %7.2f s, %8.1f messages/s (one file per message)\n", fg, fl, fs, frate
    printf "ratio, whole run:     %.1f x\n", orate / frate
    printf "ratio, download:      %.1f x   goal: at least 10 x\n", odrate / frate
    printf "CPU seconds:          ostrela %.2f (%.0f messages per CPU second), fetchmail with its MDAs %.2f (%.0f)\n",
           oc, og / oc, fc, fg / fc
    printf "ostrela peak memory:  %.1f MiB   goal: under 30 MiB\n", orss / 1024
}'
[ "$ostrela_got" -eq "$count" ] && [ "$fetchmail_got" -eq "$count" ] || {
    echo "not every message arrived; see $work (kept)" >&2; trap - EXIT; exit 1; }
