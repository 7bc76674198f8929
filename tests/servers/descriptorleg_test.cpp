// A relay leg on a connection's descriptor, against a Qt socket on loopback: bytes the socket had
// already read come first, sends larger than the kernel takes arrive whole and in order, at most
// the leg's capacity is held while nothing is taken, the peer's close and reset end the leg
// without a reported failure, and an orderly close sends what is unsent first.

#include "servers/DescriptorLeg.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <sys/socket.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

constexpr qint64 capacity = 64 * 1024;

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(seed + i % 251);
    return out;
}

// A loopback connection: `ours` (accepted, later handed to a leg) and `peer`.
struct Pair {
    QTcpServer listener;
    std::unique_ptr<QTcpSocket> ours;
    std::unique_ptr<QTcpSocket> peer = std::make_unique<QTcpSocket>();
    int failures = 0;

    Pair()
    {
        EXPECT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        peer->connectToHost(QHostAddress::LocalHost, listener.serverPort());
        EXPECT_TRUE(waitUntil([&] {
            return peer->state() == QAbstractSocket::ConnectedState && listener.hasPendingConnections();
        }, 5000));
        ours.reset(listener.nextPendingConnection());
        if (ours)
            ours->setParent(nullptr);
    }

    std::unique_ptr<DescriptorLeg> leg()
    {
        auto out = std::make_unique<DescriptorLeg>(*ours, capacity);
        QObject::connect(out.get(), &DescriptorLeg::failed, [this] { ++failures; });
        return out;
    }

    // What the peer gets until it holds `size` bytes or the time-out passes.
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

// Everything the leg brings in until it holds `size` bytes in all, taken as the relay takes them.
QByteArray takeAll(DescriptorLeg &leg, qsizetype size, int timeoutMs = 20000)
{
    QByteArray got;
    waitUntil([&] {
        got += leg.take(capacity).toByteArray();
        return got.size() >= size || leg.isDone();
    }, timeoutMs);
    return got;
}

TEST(DescriptorLeg, BytesTheSocketReadBeforeComeFirstAndBothWaysWork)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    pair.peer->write("EHLO early\r\n");
    ASSERT_TRUE(waitUntil([&] { return pair.ours->bytesAvailable() == 12; }, 5000));
    auto leg = pair.leg();
    EXPECT_EQ(pair.ours->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(leg->heldBytes(), "EHLO early\r\n");
    EXPECT_TRUE(leg->isConnected());
    pair.peer->write("MAIL FROM:<a@b.example>\r\n");
    EXPECT_EQ(takeAll(*leg, 37), "EHLO early\r\nMAIL FROM:<a@b.example>\r\n");
    leg->send("250 ok\r\n");
    EXPECT_EQ(pair.receive(8), "250 ok\r\n");
    EXPECT_EQ(pair.failures, 0);
}

TEST(DescriptorLeg, SendsLargerThanTheKernelTakesArriveWholeAndInOrder)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    auto leg = pair.leg();
    QByteArray expected;
    bool queued = false;
    char seed = 'a';
    for (qsizetype size : {qsizetype(29), qsizetype(24 * 1024 * 1024), qsizetype(10), qsizetype(3 * 1024 * 1024)}) {
        const QByteArray block = pattern(size, seed++);
        leg->send(block);
        expected += block;
        queued = queued || leg->unsent() > 0;
    }
    EXPECT_TRUE(queued) << "the kernel took everything at once: nothing was left to send later";
    const QByteArray got = pair.receive(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(waitUntil([&] { return leg->unsent() == 0; }, 5000));
}

TEST(DescriptorLeg, NoMoreThanItsCapacityIsHeldWhileNothingIsTaken)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    auto leg = pair.leg();
    const QByteArray sent = pattern(4 * 1024 * 1024, 'k');
    pair.peer->write(sent);
    ASSERT_TRUE(waitUntil([&] { return leg->held() == capacity; }, 5000));
    // The peer's bytes wait in the kernel and at the peer; the leg reads no more.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(leg->held(), capacity);
    const QByteArray got = takeAll(*leg, sent.size());
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST(DescriptorLeg, ThePeersCloseInTheMiddleOfTheDataKeepsWhatCameAndIsNoFailure)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    auto leg = pair.leg();
    int changes = 0;
    QObject::connect(leg.get(), &DescriptorLeg::changed, [&] { ++changes; });
    pair.peer->write("Subject: half\r\n\r\nthe first lines of a mess");
    pair.peer->flush();
    pair.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return leg->isClosed(); }, 5000));
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(leg->isConnected());
    EXPECT_FALSE(leg->isDone()) << "its last bytes are still to be taken";
    EXPECT_EQ(leg->take(capacity), "Subject: half\r\n\r\nthe first lines of a mess");
    EXPECT_TRUE(leg->isDone());
    leg->send("250 too late\r\n"); // nothing is sent on a closed leg, and nothing breaks
    EXPECT_EQ(leg->unsent(), 0);
    EXPECT_EQ(pair.failures, 0);
}

TEST(DescriptorLeg, APeersResetWhileSendingClosesTheLegWithoutAFailure)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    auto leg = pair.leg();
    leg->send("250 ok\r\n");
    ASSERT_TRUE(waitUntil([&] { return pair.peer->bytesAvailable() > 0; }, 5000));
    // A close with lingering off is a reset.
    const linger off{1, 0};
    ASSERT_EQ(::setsockopt(int(pair.peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off), 0);
    pair.peer->abort();
    const QByteArray block = pattern(64 * 1024, 'r');
    EXPECT_TRUE(waitUntil([&] {
        leg->send(block);
        return leg->isClosed();
    }, 5000));
    EXPECT_EQ(pair.failures, 0);
}

TEST(DescriptorLeg, AnOrderlyCloseSendsWhatIsUnsentFirst)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    auto leg = pair.leg();
    const QByteArray sent = pattern(16 * 1024 * 1024, 'c');
    leg->send(sent);
    ASSERT_GT(leg->unsent(), 0);
    leg->close();
    EXPECT_FALSE(leg->isConnected());
    const QByteArray got = pair.receive(sent.size());
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_TRUE(waitUntil([&] { return leg->isClosed(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return pair.peer->state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "the peer sees the close after the last byte";
}

TEST(DescriptorLeg, ASocketClosedBeforeTheHandOverGivesAClosedLegWithItsBytes)
{
    Pair pair;
    ASSERT_TRUE(pair.ours);
    pair.peer->write("QUIT\r\n");
    pair.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return pair.ours->state() == QAbstractSocket::UnconnectedState; }, 5000));
    auto leg = pair.leg();
    EXPECT_TRUE(leg->isClosed());
    EXPECT_EQ(leg->take(capacity), "QUIT\r\n");
    EXPECT_TRUE(leg->isDone());
}

} // namespace
