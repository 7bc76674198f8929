/*
 * Implements the whois window's forward and reverse IPv4 look-ups over askSystemResolver with the
 * object's own time-out, together with the host-name clean-up that both use.
 */
#include "research/NameLookups.h"

#include "mail/Resolver.h"

#include <QHostAddress>

namespace ostrela {

QString cleanHostName(const QString &name)
{
    const qsizetype nul = name.indexOf(QChar(0));
    // The 255-character cut comes before trimming, so leading spaces count toward the limit.
    return (nul >= 0 ? name.left(nul) : name).left(255).trimmed();
}

SystemNameLookups::SystemNameLookups(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
}

QCoro::Task<QString> SystemNameLookups::lookupAddress(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return QString();
    const auto info = co_await askSystemResolver(trimmed, m_timeout);
    if (!info)
        co_return QString();
    // Addresses are tried in the resolver's order. The first one that converts to IPv4 wins, and
    // rebuilding it from the 32-bit value gives plain dotted text.
    for (const QHostAddress &address : info->addresses()) {
        bool isIPv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIPv4);
        if (isIPv4)
            co_return QHostAddress(ipv4).toString();
    }
    co_return QString();
}

QCoro::Task<QString> SystemNameLookups::lookupName(QString address)
{
    const QString trimmed = address.trimmed();
    QHostAddress parsed;
    // Only IPv4 text is taken; IPv6 or other text gives empty text without asking the resolver.
    if (!parsed.setAddress(trimmed) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        co_return QString();
    // This normalised form is both the text that is looked up and the text the answer is compared
    // with at the end.
    const QString dotted = parsed.toString();
    const auto info = co_await askSystemResolver(dotted, m_timeout);
    if (!info)
        co_return QString();
    // Without a name the system gives the address itself back.
    const QString name = cleanHostName(info->hostName());
    co_return name == dotted ? QString() : name;
}

} // namespace ostrela
