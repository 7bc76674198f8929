#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ostrela {

class TextPane;

// The monitor's "From Downstream" pane (Form1.Text2) as the local POP3 server and the SMTP relay
// write it. Each writer has its own bound, so the pane never grows without limit however much mail
// passes. Bytes are shown one character per byte.

inline constexpr qsizetype pop3EchoLimit = 20000;   // appended up to this total
inline constexpr qsizetype pop3EchoClear = 40000;   // from this total the pane is cleared
inline constexpr qsizetype relayEchoLimit = 28000;
inline constexpr qsizetype relayEchoClear = 56000;
inline constexpr char tooLargeNote[] = "Data segment too large to display.\r\n";

QString paneText(QByteArrayView bytes);

// A line the POP3 server sends (with its CR LF). With T the pane's length plus the line's:
// T <= 20,000 appends it; T >= 40,000 leaves only the note "Data segment too large to display."
// in the pane; otherwise the pane's first 19,999 characters are dropped and the line appended.
void echoSentLine(TextPane &pane, QByteArrayView line);

// A command line the POP3 server received (a PASS line already masked): appended as it is; the
// reply that follows brings the pane back within its bound.
void echoReceivedLine(TextPane &pane, QByteArrayView line);

// A block of lines from the mail program to the SMTP relay. With T the pane's length plus the
// block's: T <= 28,000 appends it; T >= 56,000 leaves only the note; otherwise the pane's first
// 27,999 characters are dropped and the block is not shown.
void echoRelayBlock(TextPane &pane, QByteArrayView block);

// What echoSentLine's rule does with a line of `lineLength` characters, given the pane's length.
enum class EchoStep { Append, TrimThenAppend, Note };
EchoStep pop3EchoStep(qsizetype paneLength, qsizetype lineLength);

// The lines of a reply that streams through the POP3 server (RETR, TOP), each echoed by
// echoSentLine's rule, whatever pieces they come in. The rule is run over the lines' lengths, and
// only what stays in the pane at the end of a piece is copied into it, so a large message costs
// little more than finding its line ends. A line is held only up to the length at which the rule
// would clear the pane anyway; beyond that only its length counts.
class StreamEcho {
public:
    explicit StreamEcho(TextPane &pane) : m_pane(pane) {}
    void feed(QByteArrayView bytes);
    // The reply has ended: echoes an unfinished last line.
    void finish();

private:
    TextPane &m_pane;
    QByteArray m_line;  // the start of a line whose LF has not come yet
    bool m_huge = false;
};

} // namespace ostrela
