// The whois conversation against scripted servers on loopback: a normal answer, one that trickles,
// one that never answers, one that sends 5 MiB, a refused port, and the conversation's owner going
// away in the middle.
#include "research/WhoisConversation.h"
#include "tests/research/WhoisTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

using End = WhoisConversation::End;

// What one ask produced: the final Answer, plus the received() pieces, joined and counted.
struct Asked {
    WhoisConversation::Answer answer;
    QByteArray pieces; // what the received() signal gave, joined
    int pieceCount = 0;
};

// Connects to received before asking so that no piece is missed. It drives the ask to its end
// within timeoutMs, then disconnects. With default Limits, the flood test expects the answer cut
// at 1 MiB.
Asked ask(WhoisConversation &conversation, quint16 port, const QByteArray &query,
          WhoisConversation::Limits limits = {}, int timeoutMs = 30000)
{
    Asked asked;
    const auto connection = QObject::connect(&conversation, &WhoisConversation::received, [&asked](const QByteArray &b) {
        asked.pieces += b;
        ++asked.pieceCount;
    });
    asked.answer = runTask(conversation.ask(QStringLiteral("127.0.0.1"), port, query, limits), timeoutMs);
    // The lambda refers to the local asked. Disconnecting keeps a later ask on the same
    // conversation, as in CancelEndsAtOnce, from writing into a destroyed Asked.
    QObject::disconnect(connection);
    return asked;
}

// The server answers at once and closes. The conversation ends Closed with every byte, the
// received pieces join to the same bytes, and the server sees the query without its CR LF.
TEST(WhoisConversation, NormalAnswerEndsWhenTheServerCloses)
{
    WhoisTestServer server;
    server.answer = [](const QByteArray &query) { return "answer for " + query + "\nsecond line\n"; };
    WhoisConversation conversation;
    const Asked asked = ask(conversation, server.serverPort(), "example.com");
    EXPECT_EQ(asked.answer.end, End::Closed);
    EXPECT_EQ(asked.answer.bytes, QByteArray("answer for example.com\nsecond line\n"));
    EXPECT_EQ(asked.pieces, asked.answer.bytes);
    ASSERT_EQ(server.queries.size(), 1);
    EXPECT_EQ(server.queries[0], QByteArray("example.com"));
    EXPECT_FALSE(conversation.isRunning());
}

// 51 bytes, 3 at a time every 2 ms, is 17 writes. Only more than one piece is required, since TCP
// may merge writes.
TEST(WhoisConversation, TricklingAnswerArrivesWholeInPieces)
{
    WhoisTestServer server;
    server.manner = WhoisTestServer::Manner::Trickle;
    server.trickleBytes = 3;
    const QByteArray text = "domain: EXAMPLE.COM\r\nregistrar: Example Registrar\r\n";
    server.answer = [&](const QByteArray &) { return text; };
    WhoisConversation conversation;
    const Asked asked = ask(conversation, server.serverPort(), "example.com");
    EXPECT_EQ(asked.answer.end, End::Closed);
    EXPECT_EQ(asked.answer.bytes, text);
    EXPECT_GT(asked.pieceCount, 1);
}

// With a 300 ms limit, a server that never answers gives TimedOut and no bytes. The 10 s given to
// runTask is only a ceiling.
TEST(WhoisConversation, SilentServerEndsAtTheTimeOut)
{
    WhoisTestServer server;
    server.manner = WhoisTestServer::Manner::Silent;
    WhoisConversation conversation;
    const Asked asked = ask(conversation, server.serverPort(), "example.com", {1 << 20, 300ms}, 10000);
    EXPECT_EQ(asked.answer.end, End::TimedOut);
    EXPECT_TRUE(asked.answer.bytes.isEmpty());
}

// 1000 bytes at one per 50 ms would take 50 s. A 400 ms limit lets only a few bytes arrive, and
// those are kept in the TimedOut answer.
TEST(WhoisConversation, TricklePastTheTimeOutKeepsWhatCame)
{
    WhoisTestServer server;
    server.manner = WhoisTestServer::Manner::Trickle;
    server.trickleMs = 50;
    server.answer = [](const QByteArray &) { return QByteArray(1000, 'a'); };
    WhoisConversation conversation;
    const Asked asked = ask(conversation, server.serverPort(), "example.com", {1 << 20, 400ms}, 10000);
    EXPECT_EQ(asked.answer.end, End::TimedOut);
    EXPECT_FALSE(asked.answer.bytes.isEmpty());
    EXPECT_LT(asked.answer.bytes.size(), 1000);
}

// The server would send 5 MiB in 64 KiB pieces. The conversation stops at exactly 1 MiB with
// TooLong, and the received pieces also total exactly 1 MiB, so nothing past the limit is emitted.
TEST(WhoisConversation, FloodIsCutAtTheLimit)
{
    WhoisTestServer server;
    server.manner = WhoisTestServer::Manner::Flood;
    WhoisConversation conversation;
    const Asked asked = ask(conversation, server.serverPort(), "example.com");
    EXPECT_EQ(asked.answer.end, End::TooLong);
    EXPECT_EQ(asked.answer.bytes.size(), 1 << 20);
    EXPECT_EQ(asked.pieces.size(), 1 << 20);
}

// An answer exactly as long as the limit (1000 of 1000 bytes) counts as whole and ends Closed, not
// TooLong.
TEST(WhoisConversation, AnswerOfExactlyTheLimitIsWhole)
{
    WhoisTestServer server;
    server.answer = [](const QByteArray &) { return QByteArray(1000, 'b'); };
    WhoisConversation conversation;
    const Asked asked = ask(conversation, server.serverPort(), "x", {1000, 10s});
    EXPECT_EQ(asked.answer.end, End::Closed);
    EXPECT_EQ(asked.answer.bytes.size(), 1000);
}

// Connecting to freeTcpPort()'s port is expected to fail, giving CannotConnect with a non-empty
// error text.
TEST(WhoisConversation, RefusedPortCannotConnect)
{
    WhoisConversation conversation;
    const Asked asked = ask(conversation, freeTcpPort(), "example.com");
    EXPECT_EQ(asked.answer.end, End::CannotConnect);
    EXPECT_FALSE(asked.answer.error.isEmpty());
}

// Waiting for the recorded query means the conversation is connected and waiting when cancel is
// called.
TEST(WhoisConversation, CancelEndsAtOnce)
{
    WhoisTestServer server;
    server.manner = WhoisTestServer::Manner::Silent;
    WhoisConversation conversation;
    std::optional<WhoisConversation::Answer> answer;
    auto run = [](WhoisConversation &c, quint16 port, std::optional<WhoisConversation::Answer> &out) -> QCoro::Task<> {
        auto asking = c.ask(QStringLiteral("127.0.0.1"), port, "x", {});
        out = co_await std::move(asking);
    };
    auto task = run(conversation, server.serverPort(), answer);
    ASSERT_TRUE(waitUntil([&] { return server.queries.size() == 1; }));
    conversation.cancel();
    // Checked without waiting: cancel has already completed the ask before it returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->end, End::Cancelled);
    // The same object holds the next conversation.
    server.manner = WhoisTestServer::Manner::Whole;
    server.answer = [](const QByteArray &) { return QByteArray("fine\n"); };
    EXPECT_EQ(ask(conversation, server.serverPort(), "y").answer.bytes, QByteArray("fine\n"));
}

// Destroying the conversation mid-answer ends the pending ask as Cancelled at once.
TEST(WhoisConversation, OwnerGoingAwayMidAnswerIsSafe)
{
    WhoisTestServer server;
    server.manner = WhoisTestServer::Manner::Trickle;
    server.trickleMs = 20;
    server.answer = [](const QByteArray &) { return QByteArray(500, 'c'); };
    auto conversation = std::make_unique<WhoisConversation>();
    std::optional<WhoisConversation::Answer> answer;
    int pieces = 0;
    // Counting pieces shows that the answer had begun when the conversation is destroyed.
    QObject::connect(conversation.get(), &WhoisConversation::received, [&pieces] { ++pieces; });
    auto run = [](WhoisConversation &c, quint16 port, std::optional<WhoisConversation::Answer> &out) -> QCoro::Task<> {
        auto asking = c.ask(QStringLiteral("127.0.0.1"), port, "x", {});
        out = co_await std::move(asking);
    };
    auto task = run(*conversation, server.serverPort(), answer);
    ASSERT_TRUE(waitUntil([&] { return pieces >= 2; }));
    conversation.reset();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->end, End::Cancelled);
    // The server goes on trickling; nothing of the conversation is left to receive it.
    waitUntil([] { return false; }, 100);
}

} // namespace
