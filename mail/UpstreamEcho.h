#pragma once

#include <QString>

namespace ostrela {

class TextPane;

// The echo of the retrieval conversation into the monitor's "From Upstream" pane, which holds at
// most about 28,000 characters.
class UpstreamEcho {
public:
    explicit UpstreamEcho(TextPane &pane) : m_pane(pane) {}

    // A command sent: while the command and the pane together pass 28,000 characters the pane keeps
    // its text from the 5,000th character on; then the command is appended, or "**PRIVATE**" CR LF
    // in its place when the private flag is set (the flag is then cleared).
    void command(const QString &text);
    // Received text: nothing while receiving; a text of 24,000 characters or more clears the pane
    // and is not shown; otherwise, while text and pane together pass 24,000 characters and the pane
    // holds at least 4,000, the pane keeps its text from the 4,000th character on; then the text is
    // appended.
    void received(const QString &text);

    // Set just before the password command is echoed.
    void setPrivateNext() { m_privateNext = true; }
    bool privateNext() const { return m_privateNext; }
    // True while a RETR reply is being received.
    void setReceiving(bool on) { m_receiving = on; }
    bool receiving() const { return m_receiving; }

    static constexpr qsizetype CommandLimit = 28000;
    static constexpr qsizetype CommandKeepFrom = 5000;
    static constexpr qsizetype ReceivedLimit = 24000;
    static constexpr qsizetype ReceivedKeepFrom = 4000;

private:
    TextPane &m_pane;
    bool m_privateNext = false;
    bool m_receiving = false;
};

} // namespace ostrela
