#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ostrela {

// Reads a stored message file (the real server's RETR reply: status line, dot-stuffed message lines,
// the lone "." line) as it streams from disk in pieces of any size, and gives the bytes the local
// server sends for it. A line is never held whole, so a file of any size, with lines of any length,
// passes through in bounded memory.
//
// Whole (RETR): every byte as stored, up to and including the lone "." line; bytes after that line
// are not part of the reply and are not sent. When the file ends without that line, finish() ends
// the reply itself (a CR LF when the last line is unfinished, then "." CR LF), so the mail program
// never waits for an end that will not come; repaired() tells.
//
// Top (TOP n k): the status line is skipped; the header lines, the empty line, and the first k body
// lines follow as stored; the caller sends "+OK" before and the final "." after. A message with no
// empty line sends all its lines (the header is the whole message). finish() ends an unfinished last
// line with CR LF.
//
// An empty line is CR LF or a bare LF; the lone "." line is "." CR LF or "." LF.
class StoredReply {
public:
    enum class Mode { Whole, Top };

    explicit StoredReply(Mode mode, qint64 bodyLines = 0);

    // Appends to `out` what this piece of the file adds to the reply.
    void feed(QByteArrayView piece, QByteArray &out);
    // The file has ended: appends what completes the reply (see above).
    void finish(QByteArray &out);
    // Nothing more of the file is needed.
    bool done() const { return m_phase == Phase::Done; }
    bool repaired() const { return m_repaired; }

private:
    enum class Phase { Status, Header, Body, Done };
    enum class Kind { Undecided, Empty, Dot, Text };

    static Kind classify(QByteArrayView head);
    void startLine(Kind kind);
    void endLine();
    const char *headBytes(const char *p, QByteArray &out);
    const char *restOfLine(const char *p, const char *end, QByteArray &out);
    const char *messageLines(const char *p, const char *end, QByteArray &out);

    Mode m_mode;
    qint64 m_bodyLines;
    Phase m_phase;
    qint64 m_bodySent = 0;
    char m_head[3] = {};        // the first bytes of a line whose kind is not known yet
    qsizetype m_headLength = 0;
    bool m_atLineStart = true;
    bool m_sendingLine = false; // the current line goes out
    bool m_lineOpen = false;    // bytes of an unfinished line went out
    bool m_lastWasDot = false;  // the current line is the lone "."
    bool m_lastWasEmpty = false; // the current line is the empty line after the header
    bool m_repaired = false;
};

} // namespace ostrela

namespace ostrela {

// The size of a stored message as RFC 1939 counts it for STAT and LIST: the octets of the message as
// the mail program keeps it, every line ended by CR LF, without the status line, the byte-stuffing
// dots and the lone "." line. Lines stored with a bare LF count as ended by CR LF; a last line cut
// off without its end counts with the CR LF the replay adds. Fed in pieces of any size.
class StoredOctets {
public:
    void feed(QByteArrayView piece);
    // The count so far; after the whole file, the message's size.
    qint64 count() const;
    // The lone "." line has come: nothing after it belongs to the message.
    bool done() const { return m_phase == Phase::Done; }

private:
    enum class Phase { Status, LineStart, Dot, DotCr, Text, Done };

    Phase m_phase = Phase::Status;
    qint64 m_count = 0;
    qint64 m_lineBytes = 0;   // bytes of the current line so far, a stuffing dot and line end left out
    bool m_pendingCr = false; // the line's last byte was a CR: a line end if LF follows
};

// The RFC 1939 size of the stored message file at `path`, read in pieces; nothing when it cannot be read.
std::optional<qint64> storedOctetsOfFile(const QString &path);

} // namespace ostrela
