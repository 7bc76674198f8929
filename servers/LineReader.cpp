/*
 * Collects bytes in m_partial until an LF, queues each finished line with its overlong mark, and
 * hands lines out in arrival order through next.
 */
#include "servers/LineReader.h"

#include <algorithm>
#include <cstring>

namespace ostrela {

void LineReader::feed(QByteArrayView data)
{
    const char *p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(left)));
        const qsizetype take = lf ? (lf - p) + 1 : left;
        // Room left before m_maxLine, never below zero. With maxLine 10, 8 bytes held and a 5-byte
        // piece ending in LF, only 2 bytes are kept, the line is marked overlong and ends at 10
        // bytes.
        const qsizetype room = std::max<qsizetype>(m_maxLine - m_partial.size(), 0);
        if (take > room)
            m_overlong = true;
        m_partial.append(p, std::min(take, room));
        p += take;
        left -= take;
        if (lf)
            endLine();
    }
}

void LineReader::endLine()
{
    m_lines.push_back(Line{std::move(m_partial), m_overlong});
    m_partial = QByteArray();
    m_overlong = false;
}

std::optional<LineReader::Line> LineReader::next()
{
    if (m_lines.empty())
        return std::nullopt;
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

} // namespace ostrela
