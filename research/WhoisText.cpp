#include "research/WhoisText.h"

#include "base/Cp1252.h"

#include <QStringDecoder>
#include <QUrlQuery>

#include <utility>

namespace ostrela {

QString firstLineTrimmed(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return text.left(end).trimmed();
}

QString shownQuery(const QString &query)
{
    return query.startsWith(u'=') ? query.mid(1) : query;
}

bool isAddressQuery(const QString &query)
{
    for (const QChar c : query)
        if (c != u'.' && (c < u'0' || c > u'9'))
            return false;
    return true;
}

QString lastTwoLabels(const QString &name)
{
    const qsizetype last = name.lastIndexOf(u'.');
    if (last <= 0)
        return name;
    const qsizetype second = name.lastIndexOf(u'.', last - 1);
    return second < 0 ? name : name.mid(second + 1);
}

QUrl abuseContactPage(const QString &domain)
{
    QUrl page(QStringLiteral("https://lookup.icann.org/en/lookup"));
    QUrlQuery query;
    // Fully encoded, so that "&", "#" or "+" in a selection stay part of the name.
    query.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(domain)));
    page.setQuery(query);
    return page;
}

QString abuseContactTitle()
{
    return QStringLiteral("ICANN Abuse Contact Lookup");
}

QString whoisLineText(const QByteArray &line)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (utf8.hasError())
        text = fromCp1252(line);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7f || (u >= 0x80 && u < 0xa0))
            c = QChar(0xfffd);
    }
    return text;
}

QString WhoisTextDecoder::feed(const QByteArray &bytes)
{
    // Only the new bytes are searched: an answer that trickles in without line ends costs no more
    // than one that comes at once.
    qsizetype lf = bytes.indexOf('\n');
    if (lf >= 0)
        lf += m_partial.size();
    m_partial += bytes;
    QString text;
    qsizetype start = 0;
    for (; lf >= 0; lf = m_partial.indexOf('\n', start)) {
        qsizetype end = lf;
        if (end > start && m_partial[end - 1] == '\r')
            --end;
        text += whoisLineText(m_partial.mid(start, end - start)) + QStringLiteral("\r\n");
        start = lf + 1;
    }
    m_partial.remove(0, start);
    return text;
}

QString WhoisTextDecoder::finish()
{
    if (m_partial.isEmpty())
        return QString();
    QByteArray last = std::exchange(m_partial, QByteArray());
    if (last.endsWith('\r'))
        last.chop(1);
    return whoisLineText(last) + QStringLiteral("\r\n");
}

} // namespace ostrela
