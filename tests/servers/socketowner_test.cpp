// Who owns the other end of a loopback connection: the kernel's TCP tables read as text, and a live
// connection looked up in this machine's own tables.

#include "servers/SocketOwner.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// The header line and rows as the kernel writes them on a little-endian machine.
const QByteArray kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0456 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1340 1\n"
    "   1: 0100007F:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000  1001        0 1341 1\n"
    "   2: 0100007F:0456 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 1342 1\n"
    "   3: 0200007F:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000  1002        0 1343 1\n";
const QByteArray kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:0456 01 00000000:00000000 "
    "00:00000000 00000000  1003        0 2001 1\n"
    "   1: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:0456 01 00000000:00000000 "
    "00:00000000 00000000  1004        0 2002 1\n";

Endpoint at(const char *address, quint16 port)
{
    return Endpoint{QHostAddress(QString::fromLatin1(address)), port};
}

struct OwnerCase {
    const char *name;
    const QByteArray *table;
    Endpoint local;
    Endpoint remote;
    std::optional<uint> owner;
};

TEST(SocketOwner, RowsOfTheTables)
{
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (!littleEndian)
        GTEST_SKIP() << "the sample rows are in little-endian form";
    const OwnerCase cases[] = {
        {"the client's end of a connection", &kTcp, at("127.0.0.1", 0xD431), at("127.0.0.1", 0x0456), 1001},
        {"the server's end is another row", &kTcp, at("127.0.0.1", 0x0456), at("127.0.0.1", 0xD431), 1000},
        {"another loopback address", &kTcp, at("127.0.0.2", 0xD431), at("127.0.0.1", 0x0456), 1002},
        {"the listener is no connection", &kTcp, at("127.0.0.1", 0x0456), at("0.0.0.0", 0), 1000},
        {"no such connection", &kTcp, at("127.0.0.1", 0xD432), at("127.0.0.1", 0x0456), std::nullopt},
        {"IPv6 loopback", &kTcp6, at("::1", 0x9C40), at("::1", 0x0456), 1003},
        {"an IPv4-mapped row found by its IPv4 form", &kTcp6, at("127.0.0.1", 0x9C41), at("127.0.0.1", 0x0456),
         1004},
    };
    for (const OwnerCase &c : cases)
        EXPECT_EQ(socketOwnerInTable(*c.table, c.local, c.remote), c.owner) << c.name;
}

TEST(SocketOwner, DamagedTablesFindNothingAndNeverFail)
{
    const Endpoint client = at("127.0.0.1", 0xD431);
    const Endpoint server = at("127.0.0.1", 0x0456);
    const QByteArray damaged[] = {
        "",
        "garbage",
        "   1: 0100007F:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000\n",      // no uid
        "   1: 0100007F:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000 x1 0\n", // uid not a number
        "   1: 0100007FD431 0100007F:0456 01 00000000:00000000 00:00000000 00000000 1001 0\n", // no colon
        "   1: 0100007F:D4310 0100007F:0456 01 00000000:00000000 00:00000000 00000000 1001\n", // port too large
        "   1: 100007F:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000 1001 0\n", // short address
        "   1: 0100007G:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000 1001 0\n", // not hex
        "1 0100007F:D431 0100007F:0456 01 00000000:00000000 00:00000000 00000000 1001 0\n",    // no row number
    };
    for (const QByteArray &text : damaged)
        EXPECT_EQ(socketOwnerInTable(text, client, server), std::nullopt) << text.toStdString();
}

TEST(SocketOwner, ALiveLoopbackConnectionBelongsToThisProcessesUser)
{
    for (const QHostAddress &loopback : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpServer server;
        if (!server.listen(loopback, 0)) {
            ADD_FAILURE() << "cannot listen on " << loopback.toString().toStdString();
            continue;
        }
        QTcpSocket client;
        client.connectToHost(loopback, server.serverPort());
        ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket *accepted = server.nextPendingConnection();
        const Endpoint peer{accepted->peerAddress(), accepted->peerPort()};
        const Endpoint ours{accepted->localAddress(), accepted->localPort()};
        EXPECT_EQ(peerSocketOwner(peer, ours), std::optional<uint>(::geteuid())) << loopback.toString().toStdString();
        // Our own end is ours too; a port nobody uses belongs to no one.
        EXPECT_EQ(peerSocketOwner(ours, peer), std::optional<uint>(::geteuid()));
        EXPECT_EQ(peerSocketOwner(Endpoint{peer.address, quint16(peer.port ^ 1)}, ours), std::nullopt);
    }
}

} // namespace
