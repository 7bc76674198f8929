// The DNS servers this computer uses, from resolv.conf, and past systemd-resolved's local stub.
#include "research/DnsServers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace ostrela;

namespace {

// nameserversIn takes the value after each "nameserver" keyword, trimmed of spaces and CR, and
// keeps IPv6 values with a zone suffix. It skips lines that are commented with # or ; (even after
// leading spaces), have no value, or whose value is no address. Empty input gives an empty list.
TEST(DnsServers, NameserverLines)
{
    const struct {
        QByteArray conf;
        QStringList servers;
    } cases[] = {
        {"nameserver 192.0.2.53\n", {QStringLiteral("192.0.2.53")}},
        {"# comment\nsearch example.com\nnameserver   10.0.0.1 \r\noptions edns0\nnameserver 2001:db8::1\n",
         {QStringLiteral("10.0.0.1"), QStringLiteral("2001:db8::1")}},
        {"nameserver fe80::1%eth0\n", {QStringLiteral("fe80::1%eth0")}},
        {"nameserver\nnameserver not-an-address\n#nameserver 192.0.2.1\n ; nameserver 192.0.2.2\n", {}},
        {"", {}},
    };
    // On a failure, the case's configuration text is printed.
    for (const auto &c : cases)
        EXPECT_EQ(nameserversIn(c.conf), c.servers) << c.conf.toStdString();
}

// Paths in a temporary directory. Neither file exists until write is called, so tests can use the
// paths of missing files as they are.
struct Files {
    QTemporaryDir dir;
    QString conf = dir.filePath(QStringLiteral("resolv.conf"));
    QString upstream = dir.filePath(QStringLiteral("upstream.conf"));
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // ASSERT here returns from write only; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// When resolv.conf names only the local stub, the servers come from the upstream file, and
// getDnsServer takes its first one.
TEST(DnsServers, StubOfSystemdResolvedGivesItsUpstreamServers)
{
    Files f;
    f.write(f.conf, "nameserver 127.0.0.53\noptions edns0 trust-ad\n");
    f.write(f.upstream, "# This is /run/systemd/resolve/resolv.conf\nnameserver 192.0.2.1\nnameserver 192.0.2.2\n");
    EXPECT_EQ(dnsServers(f.conf, f.upstream), (QStringList{QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2")}));
    EXPECT_EQ(getDnsServer(f.conf, f.upstream), QStringLiteral("192.0.2.1"));
}

// Without an upstream file, or with one that names no server, the stub address itself is returned.
TEST(DnsServers, StubWithoutUpstreamFileStaysTheStub)
{
    Files f;
    f.write(f.conf, "nameserver 127.0.0.53\n");
    EXPECT_EQ(getDnsServer(f.conf, f.upstream), QStringLiteral("127.0.0.53"));
    f.write(f.upstream, "# no servers known yet\n");
    EXPECT_EQ(getDnsServer(f.conf, f.upstream), QStringLiteral("127.0.0.53"));
}

// A missing resolv.conf gives an empty result. When its first server is not the stub, it is
// returned and the upstream file is never consulted.
TEST(DnsServers, PlainConfigurationAndMissingFile)
{
    Files f;
    EXPECT_TRUE(getDnsServer(f.conf, f.upstream).isEmpty());
    f.write(f.conf, "nameserver 192.0.2.9\nnameserver 127.0.0.53\n");
    f.write(f.upstream, "nameserver 192.0.2.1\n");
    EXPECT_EQ(getDnsServer(f.conf, f.upstream), QStringLiteral("192.0.2.9")) << "a real server beside the stub wins";
}

} // namespace
