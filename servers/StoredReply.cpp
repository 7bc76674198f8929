#include "servers/StoredReply.h"

#include <cstring>

namespace ostrela {

StoredReply::StoredReply(Mode mode, qint64 bodyLines)
    : m_mode(mode), m_bodyLines(bodyLines), m_phase(Phase::Status)
{
}

StoredReply::Kind StoredReply::classify(QByteArrayView head)
{
    if (head == "\n" || head == "\r\n")
        return Kind::Empty;
    if (head == ".\n" || head == ".\r\n")
        return Kind::Dot;
    if (head == "\r" || head == "." || head == ".\r")
        return Kind::Undecided;
    return Kind::Text;
}

void StoredReply::feed(QByteArrayView piece, QByteArray &out)
{
    const char *p = piece.data();
    const char *end = p + piece.size();
    while (p < end && !done()) {
        if (m_atLineStart) {
            m_head.append(*p++);
            const Kind kind = classify(m_head);
            if (kind == Kind::Undecided)
                continue;
            m_atLineStart = false;
            startLine(kind);
            if (m_sendingLine) {
                out.append(m_head);
                m_lineOpen = !m_head.endsWith('\n');
            }
            const bool ended = m_head.endsWith('\n');
            m_head.clear();
            if (ended)
                endLine();
            continue;
        }
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = lf ? lf + 1 : end;
        if (m_sendingLine) {
            out.append(p, stop - p);
            m_lineOpen = !lf;
        }
        p = stop;
        if (lf)
            endLine();
    }
}

// Decides, at the start of a line, whether it goes out and whether the reply ends before it.
void StoredReply::startLine(Kind kind)
{
    m_sendingLine = false;
    switch (m_phase) {
    case Phase::Status:
        m_sendingLine = m_mode == Mode::Whole;
        break;
    case Phase::Header:
        if (m_mode == Mode::Whole) {
            m_sendingLine = true;
            m_lastWasDot = kind == Kind::Dot;
        } else if (kind == Kind::Dot) {
            m_phase = Phase::Done;
        } else {
            m_sendingLine = true;
            m_lastWasEmpty = kind == Kind::Empty;
        }
        break;
    case Phase::Body:
        if (kind == Kind::Dot || m_bodySent >= m_bodyLines) {
            m_phase = Phase::Done;
        } else {
            m_sendingLine = true;
            ++m_bodySent;
        }
        break;
    case Phase::Done:
        break;
    }
}

void StoredReply::endLine()
{
    m_atLineStart = true;
    m_lineOpen = false;
    switch (m_phase) {
    case Phase::Status:
        m_phase = Phase::Header;
        break;
    case Phase::Header:
        if (m_mode == Mode::Whole && m_lastWasDot)
            m_phase = Phase::Done;
        else if (m_mode == Mode::Top && m_lastWasEmpty)
            m_phase = m_bodyLines > 0 ? Phase::Body : Phase::Done;
        break;
    case Phase::Body:
        if (m_bodySent >= m_bodyLines)
            m_phase = Phase::Done;
        break;
    case Phase::Done:
        break;
    }
}

void StoredReply::finish(QByteArray &out)
{
    if (done())
        return;
    // A file cut off inside its last line: "." or ".\r" can only be the lone "." missing its end.
    const bool cutDot = m_head == "." || m_head == ".\r";
    if (!m_head.isEmpty() && !cutDot) {
        m_atLineStart = false;
        startLine(Kind::Text);
        if (m_sendingLine) {
            out.append(m_head);
            m_lineOpen = true;
        }
    }
    m_head.clear();
    if (m_lineOpen)
        out.append("\r\n");
    if (m_mode == Mode::Whole) {
        out.append(".\r\n");
        m_repaired = true;
    }
    m_phase = Phase::Done;
}

} // namespace ostrela
