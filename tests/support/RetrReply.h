#pragma once

#include <QByteArray>

namespace ostrela::test {

// A raw message (any line ends) as a POP3 server sends it for RETR, and so as the retrieval client
// stores it: bare LF becomes CR LF, a lone CR stays, lines starting with "." are stuffed, a last
// line without its end gets one, the status line "+OK n octets" comes first and "." last.
inline QByteArray storedFromRaw(const QByteArray &raw)
{
    QByteArray out = "+OK " + QByteArray::number(raw.size()) + " octets\r\n";
    out.reserve(raw.size() + raw.size() / 16 + 64);
    qsizetype start = 0;
    while (start < raw.size()) {
        const qsizetype lf = raw.indexOf('\n', start);
        qsizetype end = lf < 0 ? raw.size() : lf;
        const qsizetype next = lf < 0 ? raw.size() : lf + 1;
        if (end > start && raw[end - 1] == '\r')
            --end;
        if (raw[start] == '.')
            out += '.';
        out.append(raw.constData() + start, end - start);
        out += "\r\n";
        start = next;
    }
    return out + ".\r\n";
}

} // namespace ostrela::test
