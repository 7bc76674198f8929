#!/usr/bin/env python3
"""A small SMTP server that stands in for the user's real SMTP server. It serves `sessions`
connections one after the other and keeps, for session n, every byte the client sent in
<out>/<n>.client and every byte it answered in <out>/<n>.server. It offers PIPELINING, 8BITMIME and
AUTH LOGIN/PLAIN (any credentials), and answers pipelined commands in order.

usage: smtprelay_sink.py PORT OUTDIR SESSIONS
"""
import os
import socket
import sys


def serve(conn, out, n):
    sent = bytearray()
    got = bytearray()
    buf = bytearray()

    def say(text):
        data = text.encode() + b"\r\n"
        sent.extend(data)
        conn.sendall(data)

    def line():
        while b"\n" not in buf:
            chunk = conn.recv(65536)
            if not chunk:
                return None
            got.extend(chunk)
            buf.extend(chunk)
        i = buf.index(b"\n") + 1
        text = bytes(buf[:i])
        del buf[:i]
        return text

    say("220 sink.test ESMTP")
    while True:
        raw = line()
        if raw is None:
            break
        cmd = raw.rstrip(b"\r\n").decode("latin-1")
        word = cmd.split(" ")[0].upper()
        if word == "EHLO":
            for text in ("250-sink.test", "250-PIPELINING", "250-8BITMIME", "250 AUTH LOGIN PLAIN"):
                say(text)
        elif word in ("HELO", "MAIL", "RCPT", "RSET", "NOOP"):
            say("250 ok")
        elif word == "AUTH":
            parts = cmd.split(" ")
            if parts[1].upper() == "LOGIN":
                say("334 VXNlcm5hbWU6")
                line()
                say("334 UGFzc3dvcmQ6")
                line()
            elif len(parts) < 3:
                say("334 ")
                line()
            say("235 2.7.0 accepted")
        elif word == "DATA":
            say("354 go ahead")
            while True:
                text = line()
                if text is None or text in (b".\r\n", b".\n"):
                    break
            say("250 queued")
        elif word == "QUIT":
            say("221 bye")
            break
        else:
            say("500 unknown")
    conn.close()
    # Each file appears whole (renamed into place), the client's last: a reader that sees it sees both.
    for name, data in (("%d.server" % n, sent), ("%d.client" % n, got)):
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.rename(tmp, os.path.join(out, name))


def main():
    port, out, sessions = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(5)
    print("ready", flush=True)
    for n in range(1, sessions + 1):
        conn, _ = server.accept()
        conn.settimeout(60)
        serve(conn, out, n)


if __name__ == "__main__":
    main()
