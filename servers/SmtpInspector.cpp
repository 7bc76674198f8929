#include "servers/SmtpInspector.h"

#include <algorithm>
#include <cstring>

namespace ostrela {

namespace {

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

const char *findLf(const char *p, const char *end)
{
    return static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
}

} // namespace

void SmtpInspector::feedClient(QByteArrayView data, Found &found)
{
    const char *p = data.data();
    const char *end = p + data.size();
    while (p < end) {
        switch (m_mode) {
        case Mode::Command:
            p = commandBytes(p, end, found);
            break;
        case Mode::Data:
            p = dataBytes(p, end);
            break;
        case Mode::Bdat: {
            const qint64 take = std::min<qint64>(m_bdatLeft, end - p);
            p += take;
            m_bdatLeft -= take;
            if (m_bdatLeft == 0)
                m_mode = Mode::Command;
            break;
        }
        case Mode::Encrypted:
            return;
        }
    }
}

const char *SmtpInspector::commandBytes(const char *p, const char *end, Found &found)
{
    const char *lf = findLf(p, end);
    const char *stop = lf ? lf + 1 : end;
    const qsizetype room = std::max<qsizetype>(maxCommandLine - m_line.size(), 0);
    if (stop - p > room)
        m_lineOverlong = true;
    m_line.append(p, std::min<qsizetype>(stop - p, room));
    if (lf) {
        commandLine(found);
        m_line.truncate(0); // keeps its memory for the next line
        m_lineOverlong = false;
    }
    return stop;
}

void SmtpInspector::commandLine(Found &found)
{
    const bool secret = m_authChallenge || startsWithNoCase(m_line, "AUTH");
    m_authChallenge = false;
    if (!m_echoSuppressed)
        found.echo.append(secret ? QByteArrayView(maskedAuthLine) : QByteArrayView(m_line));
    if (secret || m_lineOverlong)
        return;
    if (m_line.startsWith("QUIT")) {
        found.quit = true;
    } else if (startsWithNoCase(m_line, "MAIL FROM:")) {
        m_echoSuppressed = false;
    } else if (startsWithNoCase(m_line, "RCPT TO:")) {
        found.receivers.append(trimmedBlanks(withoutLineEnd(m_line).sliced(8)).toByteArray());
        m_echoSuppressed = true;
    } else if (trimmedBlanks(withoutLineEnd(m_line)).compare("STARTTLS", Qt::CaseInsensitive) == 0) {
        m_startTlsAsked = true;
    } else if (startsWithNoCase(m_line, "BDAT ")) {
        // The chunk's bytes follow the line at once, whatever they hold.
        QByteArrayView size = trimmedBlanks(withoutLineEnd(m_line).sliced(5));
        qsizetype digits = 0;
        while (digits < size.size() && size[digits] >= '0' && size[digits] <= '9')
            ++digits;
        bool ok = digits > 0 && digits <= 18;
        const qint64 n = ok ? size.first(digits).toLongLong(&ok) : 0;
        if (ok && n > 0) {
            m_bdatLeft = n;
            m_mode = Mode::Bdat;
        }
    }
}

// Message text: skipped line by line, watching each line's first bytes for the lone ".".
const char *SmtpInspector::dataBytes(const char *p, const char *end)
{
    while (p < end) {
        if (m_dataInLine) {
            const char *lf = findLf(p, end);
            if (!lf)
                return end;
            p = lf + 1;
            m_dataInLine = false;
            continue;
        }
        const char c = *p++;
        if (c == '\n') {
            const bool lone = m_dataHead != DataHead::LineStart;
            m_dataHead = DataHead::LineStart;
            if (lone) { // "." or ".\r", then the line end
                m_mode = Mode::Command;
                return p;
            }
        } else if (m_dataHead == DataHead::LineStart && c == '.') {
            m_dataHead = DataHead::Dot;
        } else if (m_dataHead == DataHead::Dot && c == '\r') {
            m_dataHead = DataHead::DotCr;
        } else {
            m_dataHead = DataHead::LineStart;
            m_dataInLine = true;
        }
    }
    return p;
}

void SmtpInspector::feedServer(QByteArrayView data)
{
    if (m_mode == Mode::Encrypted)
        return;
    const char *p = data.data();
    const char *end = p + data.size();
    while (p < end) {
        if (!m_serverInLine) {
            const char c = *p++;
            m_serverHead.append(c);
            if (c == '\n') {
                serverLine();
            } else if (m_serverHead.size() == 4) {
                m_serverInLine = true;
            }
            continue;
        }
        const char *lf = findLf(p, end);
        if (!lf)
            return;
        p = lf + 1;
        serverLine();
    }
}

void SmtpInspector::serverLine()
{
    const QByteArrayView head = m_serverHead;
    const bool lastLine = head.size() < 4 || head[3] != '-';
    const bool coded = head.size() >= 3 && std::all_of(head.begin(), head.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    const int code = coded ? (head[0] - '0') * 100 + (head[1] - '0') * 10 + (head[2] - '0') : 0;
    m_serverHead.truncate(0); // keeps its memory for the next line
    m_serverInLine = false;
    if (!coded || !lastLine)
        return;
    m_authChallenge = code == 334;
    if (code == 354 && m_mode == Mode::Command) {
        m_mode = Mode::Data;
        m_dataHead = DataHead::LineStart;
        m_dataInLine = false;
    }
    if (m_startTlsAsked) {
        if (code == 220)
            m_mode = Mode::Encrypted;
        else if (code >= 400)
            m_startTlsAsked = false;
    }
}

} // namespace ostrela
