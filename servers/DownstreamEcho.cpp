#include "servers/DownstreamEcho.h"

#include "shell/TextPane.h"

#include <cstring>

namespace ostrela {

QString paneText(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}

namespace {

void showNote(TextPane &pane)
{
    pane.setText(QString::fromLatin1(tooLargeNote));
}

} // namespace

void echoSentLine(TextPane &pane, QByteArrayView line)
{
    const qsizetype total = pane.length() + line.size();
    if (total <= pop3EchoLimit) {
        pane.append(paneText(line));
    } else if (total >= pop3EchoClear) {
        showNote(pane);
    } else {
        pane.keepFrom(pop3EchoLimit);
        pane.append(paneText(line));
    }
}

void echoReceivedLine(TextPane &pane, QByteArrayView line)
{
    pane.append(paneText(line));
}

void echoRelayBlock(TextPane &pane, QByteArrayView block)
{
    const qsizetype total = pane.length() + block.size();
    if (total <= relayEchoLimit)
        pane.append(paneText(block));
    else if (total >= relayEchoClear)
        showNote(pane);
    else
        pane.keepFrom(relayEchoLimit);
}

void StreamEcho::feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = lf ? lf + 1 : end;
        if (!m_huge) {
            if (m_line.size() + (stop - p) >= pop3EchoClear) {
                m_huge = true;
                m_line.clear();
            } else {
                m_line.append(p, stop - p);
            }
        }
        p = stop;
        if (lf)
            endLine();
    }
}

void StreamEcho::finish()
{
    if (m_huge || !m_line.isEmpty())
        endLine();
}

void StreamEcho::endLine()
{
    if (m_huge)
        showNote(m_pane);
    else
        echoSentLine(m_pane, m_line);
    m_line.clear();
    m_huge = false;
}

} // namespace ostrela
