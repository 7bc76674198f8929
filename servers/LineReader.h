#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <optional>

namespace ostrela {

// Splits a peer's byte stream into lines, each ending in LF, however the bytes were cut into reads.
// Memory stays bounded whatever the peer sends: a line longer than maxLine bytes keeps only its
// first maxLine bytes, the rest of it is dropped up to its LF, and it comes out once, marked
// overlong. Callers feed only while hasLine() is false, so at most one read's worth of lines queues.
class LineReader {
public:
    struct Line {
        QByteArray bytes;      // the line with its line end (for an overlong line: its first bytes)
        bool overlong = false;
    };

    explicit LineReader(qsizetype maxLine) : m_maxLine(maxLine) {}

    void feed(QByteArrayView data);
    std::optional<Line> next();
    bool hasLine() const { return !m_lines.empty(); }
    // Bytes of a line whose LF has not come yet.
    qsizetype partialSize() const { return m_partial.size(); }

private:
    void endLine();

    qsizetype m_maxLine;
    QByteArray m_partial;
    bool m_overlong = false;
    std::deque<Line> m_lines;
};

} // namespace ostrela
