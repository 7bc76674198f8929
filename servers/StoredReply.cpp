#include "servers/StoredReply.h"

#include <QFile>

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
            m_head[m_headLength++] = *p++;
            p = headBytes(p, out);
        } else if (m_mode == Mode::Whole && m_phase == Phase::Header) {
            p = messageLines(p, end, out);
        } else {
            p = restOfLine(p, end, out);
        }
    }
}

// A line's first bytes have grown by one: once they tell its kind, the line starts.
const char *StoredReply::headBytes(const char *p, QByteArray &out)
{
    const QByteArrayView head(m_head, m_headLength);
    const Kind kind = classify(head);
    if (kind == Kind::Undecided)
        return p;
    m_atLineStart = false;
    startLine(kind);
    const bool ended = head.endsWith('\n');
    if (m_sendingLine) {
        out.append(head);
        m_lineOpen = !ended;
    }
    m_headLength = 0;
    if (ended)
        endLine();
    return p;
}

const char *StoredReply::restOfLine(const char *p, const char *end, QByteArray &out)
{
    const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    const char *stop = lf ? lf + 1 : end;
    if (m_sendingLine) {
        out.append(p, stop - p);
        m_lineOpen = !lf;
    }
    if (lf)
        endLine();
    return stop;
}

// RETR's message lines all go out as they are up to the line that may be the lone ".": runs of
// lines are passed on whole, and only a line that begins with "." is looked at more closely.
const char *StoredReply::messageLines(const char *p, const char *end, QByteArray &out)
{
    const char *q = p;
    while (true) {
        const auto *lf = static_cast<const char *>(std::memchr(q, '\n', size_t(end - q)));
        if (!lf) {
            out.append(p, end - p);
            m_lineOpen = true;
            return end;
        }
        q = lf + 1;
        if (q == end || *q == '.') {
            out.append(p, q - p);
            endLine();
            return q;
        }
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
    const QByteArrayView head(m_head, m_headLength);
    // A file cut off inside its last line: "." or ".\r" can only be the lone "." missing its end.
    const bool cutDot = head == "." || head == ".\r";
    if (!head.isEmpty() && !cutDot) {
        m_atLineStart = false;
        startLine(Kind::Text);
        if (m_sendingLine) {
            out.append(head);
            m_lineOpen = true;
        }
    }
    m_headLength = 0;
    if (m_lineOpen)
        out.append("\r\n");
    if (m_mode == Mode::Whole) {
        out.append(".\r\n");
        m_repaired = true;
    }
    m_phase = Phase::Done;
}

} // namespace ostrela

namespace ostrela {

void StoredOctets::feed(QByteArrayView piece)
{
    for (const char c : piece) {
        switch (m_phase) {
        case Phase::Done:
            return;
        case Phase::Status:
            if (c == '\n')
                m_phase = Phase::LineStart;
            continue;
        case Phase::LineStart:
            m_lineBytes = 0;
            m_pendingCr = false;
            if (c == '.') {
                m_phase = Phase::Dot; // a stuffing dot, or the lone "." when the line ends here
                continue;
            }
            m_phase = Phase::Text;
            break;
        case Phase::Dot:
            if (c == '\n') {
                m_phase = Phase::Done;
                continue;
            }
            if (c == '\r') {
                m_phase = Phase::DotCr;
                continue;
            }
            m_phase = Phase::Text;
            break;
        case Phase::DotCr:
            if (c == '\n') {
                m_phase = Phase::Done;
                continue;
            }
            // ".\r" and more: the CR was text after a stuffing dot.
            m_phase = Phase::Text;
            m_lineBytes = 1;
            break;
        case Phase::Text:
            break;
        }
        // A byte of a line in Text.
        if (c == '\n') {
            m_count += m_lineBytes + 2;
            m_phase = Phase::LineStart;
            continue;
        }
        if (m_pendingCr)
            ++m_lineBytes;
        m_pendingCr = c == '\r';
        if (!m_pendingCr)
            ++m_lineBytes;
    }
}

qint64 StoredOctets::count() const
{
    switch (m_phase) {
    case Phase::Text:
        // An unfinished last line: the replay ends it with CR LF.
        return m_count + m_lineBytes + (m_pendingCr ? 1 : 0) + 2;
    case Phase::DotCr:
        return m_count;
    default:
        return m_count;
    }
}

std::optional<qint64> storedOctetsOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    StoredOctets octets;
    constexpr qint64 piece = 64 * 1024;
    QByteArray buffer(piece, Qt::Uninitialized);
    while (!octets.done()) {
        const qint64 n = file.read(buffer.data(), piece);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        octets.feed(QByteArrayView(buffer.constData(), n));
    }
    return octets.count();
}

} // namespace ostrela
