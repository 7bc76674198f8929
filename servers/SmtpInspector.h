#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace ostrela {

// What the SMTP relay reads in the conversation it passes on unchanged. Fed the mail program's
// bytes and the real server's bytes in the order they pass, in pieces of any size; holds at most
// one command line (bounded) of either side.
//
// Every command line of the mail program is inspected, also when several come in one piece
// (PIPELINING). A line beginning "QUIT" (upper case) reports the end of the session; "MAIL FROM:"
// (any case) turns the monitor echo on; "RCPT TO:" (any case) reports its receiver (the rest of
// the line, line end removed, blanks trimmed) and turns the echo off after showing that line.
// Never inspected or echoed: the message text after the server's 354 up to the lone "." line,
// the bytes of a BDAT chunk, and everything after a STARTTLS the server accepted with 220 (the
// conversation is encrypted from there). A line beginning "AUTH" (any case), and each line the
// mail program sends in answer to the server's 334 challenge, is shown as "AUTH **PRIVATE**".
class SmtpInspector {
public:
    enum class Mode { Command, Data, Bdat, Encrypted };

    struct Found {
        QByteArray echo;             // lines for the monitor, in order
        QList<QByteArray> receivers; // each RCPT TO receiver, in order
        bool quit = false;
    };

    static constexpr qsizetype maxCommandLine = 4096;
    static constexpr char maskedAuthLine[] = "AUTH **PRIVATE**\r\n";

    void feedClient(QByteArrayView data, Found &found);
    void feedServer(QByteArrayView data);

    Mode mode() const { return m_mode; }
    bool echoSuppressed() const { return m_echoSuppressed; }

private:
    const char *commandBytes(const char *p, const char *end, Found &found);
    const char *dataBytes(const char *p, const char *end);
    void commandLine(Found &found);
    void serverLine();

    Mode m_mode = Mode::Command;
    bool m_echoSuppressed = false;
    bool m_authChallenge = false;   // the server's last reply was 334
    bool m_startTlsAsked = false;

    QByteArray m_line;              // a command line being collected
    bool m_lineOverlong = false;
    enum class DataHead { LineStart, Dot, DotCr };
    DataHead m_dataHead = DataHead::LineStart; // the first bytes of a message-text line, while they may be the lone "."
    bool m_dataInLine = false;      // inside a message-text line that is not the lone "."
    qint64 m_bdatLeft = 0;

    QByteArray m_serverHead;        // the first bytes of a reply line
    bool m_serverInLine = false;
};

} // namespace ostrela
