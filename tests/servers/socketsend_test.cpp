// Sending at once on a connected loopback pair: the bytes arrive whole and in order whether the
// kernel takes them at once, Qt already holds unsent bytes, or the kernel's buffer is full; a
// connection the peer has closed ends in the socket's own error, not in a crash.

#include "servers/SocketSend.h"
#include "tests/support/TestSupport.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// A connected pair: `sender` (an accepted QTcpSocket, or a QSslSocket that connected without TLS)
// and `peer`.
struct Pair {
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> sender;
    std::unique_ptr<QTcpSocket> peer;

    explicit Pair(bool senderIsTlsSocket)
    {
        EXPECT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        std::unique_ptr<QTcpSocket> dialer;
        if (senderIsTlsSocket)
            dialer = std::make_unique<QSslSocket>();
        else
            dialer = std::make_unique<QTcpSocket>();
        dialer->connectToHost(QHostAddress::LocalHost, listener.serverPort());
        EXPECT_TRUE(waitUntil([&] {
            return dialer->state() == QAbstractSocket::ConnectedState && listener.hasPendingConnections();
        }, 5000));
        std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
        EXPECT_TRUE(accepted);
        if (accepted)
            accepted->setParent(nullptr);
        if (senderIsTlsSocket) {
            sender = std::move(dialer);
            peer = std::move(accepted);
        } else {
            sender = std::move(accepted);
            peer = std::move(dialer);
        }
    }

    // Everything the peer gets until it holds `size` bytes or the time-out passes.
    QByteArray receive(qsizetype size, int timeoutMs = 20000)
    {
        QByteArray got;
        waitUntil([&] {
            got += peer->readAll();
            return got.size() >= size;
        }, timeoutMs);
        return got;
    }
};

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(seed + i % 61);
    return out;
}

struct OrderCase {
    const char *name;
    bool senderIsTlsSocket;
    // Bytes handed to Qt's own write() (left unsent until the event loop runs) before the blocks.
    qsizetype heldByQt;
    std::vector<qsizetype> blocks;
};

class SendAtOnceOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SendAtOnceOrder, EveryByteArrivesOnceAndInOrder)
{
    const OrderCase &c = GetParam();
    Pair pair(c.senderIsTlsSocket);
    ASSERT_TRUE(pair.sender && pair.peer);
    QByteArray expected;
    if (c.heldByQt > 0) {
        const QByteArray held = pattern(c.heldByQt, 'a');
        pair.sender->write(held);
        expected += held;
        EXPECT_GT(pair.sender->bytesToWrite(), 0);
    }
    char seed = 'A';
    for (qsizetype size : c.blocks) {
        const QByteArray block = pattern(size, seed++);
        sendAtOnce(*pair.sender, block);
        expected += block;
    }
    const QByteArray got = pair.receive(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(waitUntil([&] { return pair.sender->bytesToWrite() == 0; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendAtOnceOrder,
    testing::Values(OrderCase{"OneCommandLine", false, 0, {29}},
                    OrderCase{"RepliesOneAfterAnother", false, 0, {8, 14, 12, 8, 1, 3}},
                    OrderCase{"BehindBytesQtStillHolds", false, 100, {8, 14}},
                    // More than a loopback connection's buffers take before the peer reads: the
                    // rest waits in the socket and follows the first part.
                    OrderCase{"LargerThanTheKernelTakes", false, 0, {24 * 1024 * 1024, 10, 3 * 1024 * 1024}},
                    OrderCase{"PlainTlsSocket", true, 0, {29, 8, 6 * 1024}},
                    OrderCase{"PlainTlsSocketBehindHeldBytes", true, 50, {29}},
                    OrderCase{"PlainTlsSocketLargerThanTheKernelTakes", true, 0, {24 * 1024 * 1024, 7}}),
    [](const testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.name); });

TEST(SendAtOnce, AConnectionThePeerClosedEndsInTheSocketsError)
{
    Pair pair(false);
    ASSERT_TRUE(pair.sender && pair.peer);
    bool reported = false;
    QObject::connect(pair.sender.get(), &QAbstractSocket::errorOccurred, [&] { reported = true; });
    pair.peer->abort();
    // The first bytes may still be taken by the kernel; the peer's reset makes a later send fail.
    EXPECT_TRUE(waitUntil([&] {
        if (pair.sender->state() == QAbstractSocket::ConnectedState)
            sendAtOnce(*pair.sender, "RCPT TO:<friend@there.example>\r\n");
        return reported;
    }, 5000));
    EXPECT_TRUE(waitUntil([&] { return pair.sender->state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST(SendAtOnce, NothingIsSentOnAClosedSocket)
{
    Pair pair(false);
    ASSERT_TRUE(pair.sender && pair.peer);
    pair.sender->abort();
    sendAtOnce(*pair.sender, "QUIT\r\n");
    EXPECT_EQ(pair.sender->bytesToWrite(), 0);
    EXPECT_TRUE(pair.receive(1, 300).isEmpty());
}

} // namespace
