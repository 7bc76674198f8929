/*
 * Reads nameserver entries from resolv.conf-style files and picks the servers to use. When the
 * main file lists only systemd-resolved's local stub, it reads the upstream file instead.
 * nameserversIn parses the entries, isResolvedStub tells the stub apart, and dnsServers and
 * getDnsServer combine them.
 */
#include "research/DnsServers.h"

#include "base/FileReplace.h"

#include <QHostAddress>
#include <QList>

#include <algorithm>

namespace ostrela {

QStringList nameserversIn(const QByteArray &resolvConf)
{
    QStringList servers;
    for (const QByteArray &rawLine : resolvConf.split('\n')) {
        const QList<QByteArray> words = rawLine.simplified().split(' ');
        if (words.size() < 2 || words[0] != "nameserver")
            continue;
        // An IPv6 server may carry its interface ("fe80::1%eth0").
        const QString text = QString::fromLatin1(words[1]);
        // Only the part before '%' is checked as an address, but the stored text keeps the zone.
        if (QHostAddress(text.section(u'%', 0, 0)).isNull())
            continue;
        servers.append(text);
    }
    return servers;
}

bool isResolvedStub(const QString &address)
{
    return address == QLatin1String("127.0.0.53") || address == QLatin1String("127.0.0.54");
}

QStringList dnsServers(const QString &resolvConf, const QString &upstreamConf)
{
    QByteArray bytes;
    QString error;
    if (!readWholeFile(resolvConf, &bytes, &error))
        return {};
    const QStringList servers = nameserversIn(bytes);
    // A list that holds any server other than the stub is returned as it is.
    if (servers.isEmpty() || !std::all_of(servers.cbegin(), servers.cend(), isResolvedStub))
        return servers;
    QByteArray upstream;
    if (!readWholeFile(upstreamConf, &upstream, &error))
        return servers;
    QStringList upstreamServers = nameserversIn(upstream);
    upstreamServers.removeIf(isResolvedStub);
    return upstreamServers.isEmpty() ? servers : upstreamServers;
}

QString getDnsServer(const QString &resolvConf, const QString &upstreamConf)
{
    const QStringList servers = dnsServers(resolvConf, upstreamConf);
    return servers.isEmpty() ? QString() : servers.first();
}

} // namespace ostrela
