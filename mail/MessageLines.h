#pragma once

#include <QByteArrayView>

namespace ostrela {

// Walks the lines of a message held in memory, without copying. Stored messages end their lines
// in CR LF; a line ends at LF and one CR right before that LF belongs to the line end, so files
// with bare LF line ends read the same way. A CR anywhere else stays in the line. Text after the
// last LF is a last line when it is not empty (a file that lacks its final line end).
class MessageLines {
public:
    explicit MessageLines(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // The next line without its line end. Only call when !atEnd().
    QByteArrayView next()
    {
        const qsizetype start = m_pos;
        qsizetype lf = m_bytes.indexOf('\n', start);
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
    qsizetype m_pos = 0;
};

} // namespace ostrela
