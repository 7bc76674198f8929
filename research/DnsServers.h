#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrela {

// The DNS servers this computer uses, read from the system's resolver configuration. Where that names
// only the local stub resolver of systemd-resolved (127.0.0.53 or 127.0.0.54), the servers that
// resolver itself asks are read from the file it keeps for them.

inline constexpr char kResolvConf[] = "/etc/resolv.conf";
inline constexpr char kResolvedUpstreamConf[] = "/run/systemd/resolve/resolv.conf";

// The "nameserver" addresses of a resolv.conf, in file order (comments and other options ignored;
// an entry that is not an address is left out).
QStringList nameserversIn(const QByteArray &resolvConf);

// Whether an address is the local stub of systemd-resolved.
bool isResolvedStub(const QString &address);

// The computer's DNS servers: those of `resolvConf`, or, when it names only resolved's stub, those
// of `upstreamConf` (the stub itself when that file names none or cannot be read). Empty when the
// configuration cannot be read or names none.
QStringList dnsServers(const QString &resolvConf = QString::fromLatin1(kResolvConf),
                       const QString &upstreamConf = QString::fromLatin1(kResolvedUpstreamConf));

// getDnsServer: the first of dnsServers(), or empty text.
QString getDnsServer(const QString &resolvConf = QString::fromLatin1(kResolvConf),
                     const QString &upstreamConf = QString::fromLatin1(kResolvedUpstreamConf));

} // namespace ostrela
