#!/usr/bin/env python3
"""A mail program built on Python's poplib: logs in, lists, fetches every message with RETR and its
header with TOP n 0, optionally deletes them, and quits. Each message is written as poplib hands it
over (dot-stuffing undone), its lines joined with CR LF, to <out>/<n>.eml; the TOP reply to <n>.top;
the UIDL listing to uidl.txt; the STAT reply and the LIST listing to list.txt.

With "drop" it deletes every message and then drops the connection without QUIT, as a mail
program does that crashes or loses its connection after DELE.

usage: localpop3_poplib.py HOST PORT USER PASSWORD OUTDIR keep|delete|drop
"""
import os
import poplib
import sys

# Real mail has lines far longer than poplib's default bound.
poplib._MAXLINE = 1 << 26


def joined(lines):
    return b"".join(line + b"\r\n" for line in lines)


def main():
    host, port, user, password, out, mode = sys.argv[1:7]
    pop = poplib.POP3(host, int(port), timeout=60)
    pop.user(user)
    pop.pass_(password)
    count, size = pop.stat()
    listed = pop.list()[1]
    with open(os.path.join(out, "list.txt"), "wb") as f:
        f.write(b"%d %d\r\n" % (count, size) + joined(listed))
    uidl = pop.uidl()[1]
    with open(os.path.join(out, "uidl.txt"), "wb") as f:
        f.write(joined(uidl))
    if len(listed) > count:
        raise SystemExit("LIST gave more lines than STAT counts")
    for n in range(1, count + 1):
        _, lines, _ = pop.retr(n)
        with open(os.path.join(out, "%d.eml" % n), "wb") as f:
            f.write(joined(lines))
        _, lines, _ = pop.top(n, 0)
        with open(os.path.join(out, "%d.top" % n), "wb") as f:
            f.write(joined(lines))
        if mode in ("delete", "drop"):
            pop.dele(n)
    if mode == "drop":
        pop.sock.close()
        print(count)
        return
    pop.quit()
    print(count)


if __name__ == "__main__":
    main()
