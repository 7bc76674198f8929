#pragma once

#include <QByteArrayView>

namespace ostrela {

// Walks the lines of a message held in memory, without copying.
//
// CrLf (stored messages): a line ends at CR LF and nowhere else; a bare LF or a bare CR is part of
// its line, so a crafted bare LF cannot start a header line the mail program would not see.
// Lf (word lists and other text files): a line ends at LF, and one CR right before that LF belongs
// to the line end; a CR anywhere else stays in the line.
// Text after the last line end is a last line when it is not empty (a file that lacks its final
// line end).
class MessageLines {
public:
    enum class LineEnd { CrLf, Lf };

    explicit MessageLines(QByteArrayView bytes, LineEnd ends = LineEnd::CrLf) : m_bytes(bytes), m_ends(ends) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // The next line without its line end. Only call when !atEnd().
    QByteArrayView next()
    {
        const qsizetype start = m_pos;
        if (m_ends == LineEnd::CrLf) {
            const qsizetype crlf = m_bytes.indexOf("\r\n", start);
            const qsizetype end = crlf < 0 ? m_bytes.size() : crlf;
            m_pos = crlf < 0 ? m_bytes.size() : crlf + 2;
            return m_bytes.sliced(start, end - start);
        }
        const qsizetype lf = m_bytes.indexOf('\n', start);
        qsizetype end = lf < 0 ? m_bytes.size() : lf;
        m_pos = lf < 0 ? m_bytes.size() : lf + 1;
        if (lf >= 0 && end > start && m_bytes[end - 1] == '\r')
            --end;
        return m_bytes.sliced(start, end - start);
    }

    // Offset of the first byte not yet read.
    qsizetype position() const { return m_pos; }

private:
    QByteArrayView m_bytes;
    LineEnd m_ends;
    qsizetype m_pos = 0;
};

} // namespace ostrela
