// The mail check against a real POP3 server: Dovecot, started by the test on loopback with its own
// configuration. Each stored file must equal, byte for byte, the raw RETR reply Dovecot sends for
// that message when the test asks over its own socket.

#include "base/TextPane.h"
#include "mail/IncomingFilter.h"
#include "mail/RetrievalClient.h"
#include "tests/support/Dovecot.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// Records the paths in the order it is given them, and every status text, without filtering
// anything.
class RecordingFilter : public IncomingFilter {
public:
    QCoro::Task<> filterMessage(QString path) override
    {
        filtered.append(path);
        co_return;
    }
    void showStatus(const QString &text) override { statuses.append(text); }
    QStringList filtered;
    QStringList statuses;
};

// The corpus messages to deliver: every tricky one, the rest taken evenly from ham and spam.
QStringList pickCorpus(int count)
{
    QStringList picked = corpusFiles(QStringLiteral("tricky"));
    const QStringList ham = corpusFiles(QStringLiteral("ham"));
    const QStringList spam = corpusFiles(QStringLiteral("spam"));
    // The number of ham or spam files still needed after all the tricky ones, never below 0.
    const int more = qMax(0, count - int(picked.size()));
    for (int i = 0; i < more; ++i) {
        // Odd i draws from spam and even i from ham, so the two alternate.
        const QStringList &from = i % 2 ? spam : ham;
        // Takes every stride-th file, where stride = size / (more/2 + 1). For example, with more =
        // 10 and 120 ham files, stride = 120/6 = 20, so ham gives indices 0, 20, 40, 60 and 80. If
        // a list has fewer files than more/2 + 1, the stride is 0 and the first file is taken each
        // time.
        picked.append(from.at((i / 2) * (from.size() / (more / 2 + 1))));
    }
    // Trims the list when the tricky files alone exceed count.
    return picked.mid(0, count);
}

struct DovecotFixture : ProgramFixture {
    Dovecot dovecot;
    RecordingFilter filter;
    std::unique_ptr<RetrievalClient> client;

    // Starts Dovecot with whatever was delivered, then points the config at it. Tests that need
    // other limits change the config after this call. The client is built last, from the finished
    // config.
    void SetUpServer()
    {
        ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
        ctx->config.Pop3Server = QStringLiteral("127.0.0.1");
        ctx->config.Pop3ServerPort = QString::number(dovecot.port());
        ctx->config.UserName = QString::fromLatin1(dovecot.user());
        ctx->config.Password = QString::fromLatin1(dovecot.password());
        ctx->config.MaxNewMessages = 9999;
        ctx->options.pop3Tls = TlsMode::None; // this Dovecot has no TLS; the TLS tests make their own
        client = std::make_unique<RetrievalClient>(*ctx);
    }

    // One check, then its stored files handed to the filter as the program hands them over.
    bool check(int timeoutMs)
    {
        // The stored files go to the filter even when checkMail fails, so the test sees everything
        // stored before a failure.
        const bool ok = runTask(client->checkMail(), timeoutMs);
        runTask(filterStoredMessages(filter, client->takeStoredMessages(), [] { return true; }), timeoutMs);
        return ok;
    }

    // The raw RETR replies, read over the test's own connection, which deletes nothing.
    QList<QByteArray> rawReplies(int count)
    {
        // Reply i (0-based) is message i+1 in the server's order. The tests compare the filed
        // paths index by index against this list.
        Pop3Probe probe;
        QList<QByteArray> replies;
        if (!probe.connectTo(dovecot.port()) || !probe.logIn(dovecot.user(), dovecot.password())) {
            ADD_FAILURE() << probe.error.toStdString();
            return replies;
        }
        EXPECT_EQ(probe.stat(), count);
        for (int i = 1; i <= count; ++i)
            replies.append(probe.retrRaw(i));
        probe.quit();
        return replies;
    }

    // Returns -1 when the connection or log-on fails, so a failure is never mistaken for an empty
    // mailbox.
    int countOnServer()
    {
        Pop3Probe probe;
        if (!probe.connectTo(dovecot.port()) || !probe.logIn(dovecot.user(), dovecot.password()))
            return -1;
        const int n = probe.stat();
        probe.quit();
        return n;
    }

    // An unreadable file gives an empty array, which then fails the byte comparison.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(DovecotRetrieval, TwoHundredCorpusMessagesAreStoredExactlyAsServedAndDeleted)
{
    DovecotFixture fx;
    const QStringList picked = pickCorpus(200);
    ASSERT_EQ(picked.size(), 200);
    for (const QString &name : picked)
        ASSERT_TRUE(fx.dovecot.deliver(corpusMessage(name)));
    fx.SetUpServer();
    const QList<QByteArray> expected = fx.rawReplies(200);
    ASSERT_EQ(expected.size(), 200);
    int stuffed = 0;
    for (const QByteArray &reply : expected)
        stuffed += reply.contains("\r\n..") ? 1 : 0;
    EXPECT_GT(stuffed, 0) << "the corpus should exercise dot-stuffing";

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(fx.check(120000));
    const qint64 ms = clock.elapsed();
    // Rate = 200 messages × 1000 / ms, with 0 printed when no whole millisecond passed.
    std::cout << "downloaded 200 messages in " << ms << " ms (" << (ms ? 200000 / ms : 0) << " messages/s)\n";

    ASSERT_EQ(fx.filter.filtered.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(DovecotFixture::read(fx.filter.filtered[i]) == expected[i])
            << "message " << i + 1 << " (" << picked[i].toStdString() << ") differs from the server's reply";
    EXPECT_EQ(fx.filter.statuses, QStringList{QStringLiteral("Finished with email queue.")});
    // 0 means every message was deleted.
    EXPECT_EQ(fx.countOnServer(), 0) << fx.dovecot.logText().toStdString();
    // No *.part file may be left in the incoming folder.
    EXPECT_TRUE(QDir(fx.ctx->incomingFolder()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).isEmpty()) << fx.readFile(QStringLiteral("log.txt")).toStdString();
}

// Ten messages with MaxNewMessages = 10 counts as at the limit. Nothing is fetched or deleted, and
// mail checking is suspended. The next test shows that 11 lets the same ten through.
TEST(DovecotRetrieval, AMailboxAtTheLimitIsLeftAlone)
{
    DovecotFixture fx;
    const QStringList picked = pickCorpus(10);
    for (const QString &name : picked)
        ASSERT_TRUE(fx.dovecot.deliver(corpusMessage(name)));
    fx.SetUpServer();
    // Overrides the 9999 set by SetUpServer.
    fx.ctx->config.MaxNewMessages = 10;
    fx.prompts.expect(QStringLiteral("There are\r\n10 email messages in your inbox"));
    fx.prompts.expect(QStringLiteral("Ostrela has temporarily shut itself down"));

    EXPECT_TRUE(fx.check(60000));

    fx.prompts.verifyAllAsked();
    EXPECT_TRUE(fx.ctx->run.mailCheckSuspended);
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
    EXPECT_TRUE(QDir(fx.ctx->incomingFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(fx.countOnServer(), 10);
}

TEST(DovecotRetrieval, AMailboxBelowTheLimitIsFetchedWhole)
{
    DovecotFixture fx;
    const QStringList picked = pickCorpus(10);
    for (const QString &name : picked)
        ASSERT_TRUE(fx.dovecot.deliver(corpusMessage(name)));
    fx.SetUpServer();
    fx.ctx->config.MaxNewMessages = 11;
    const QList<QByteArray> expected = fx.rawReplies(10);

    EXPECT_TRUE(fx.check(60000));

    EXPECT_TRUE(fx.prompts.asked.isEmpty());
    EXPECT_FALSE(fx.ctx->run.mailCheckSuspended);
    ASSERT_EQ(fx.filter.filtered.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(DovecotFixture::read(fx.filter.filtered[i]) == expected[i]) << "message " << i + 1;
    EXPECT_EQ(fx.countOnServer(), 0);
}

// The check fails at PASS. The log must quote the server's -ERR reply but never the password, and
// the message stays on the server.
TEST(DovecotRetrieval, AWrongPasswordIsLoggedInTheServersWords)
{
    DovecotFixture fx;
    ASSERT_TRUE(fx.dovecot.deliver(corpusMessage(pickCorpus(1).first())));
    fx.SetUpServer();
    fx.ctx->config.Password = QStringLiteral("not-the-password");

    EXPECT_FALSE(fx.check(60000));

    const QString log = QString::fromLatin1(fx.readFile(QStringLiteral("log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Log-on refused by the POP3 server at PASS: -ERR"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not-the-password")));
    EXPECT_EQ(fx.countOnServer(), 1);
}

TEST(DovecotRetrieval, AMessageOverTheLimitStaysOnTheServerAndIsToldOnce)
{
    DovecotFixture fx;
    QByteArray big = "From: big@example.org\nSubject: three mebibytes\n\n";
    // Appends 77-byte lines (76 x's and a newline) until the message reaches 3 << 20 = 3,145,728
    // bytes.
    while (big.size() < (3 << 20))
        big += QByteArray(76, 'x') + '\n';
    ASSERT_TRUE(fx.dovecot.deliver(big));
    ASSERT_TRUE(fx.dovecot.deliver(corpusMessage(pickCorpus(1).first())));
    fx.SetUpServer();
    RetrievalClient::Limits limits;
    // 2 << 20 = 2,097,152 bytes, the figure the prompt and log text quote.
    limits.maxMessageBytes = 2 << 20;
    fx.client->setLimits(limits);
    fx.prompts.expect(QStringLiteral("These messages are larger than the limit of 2097152 bytes and stay on the server"));

    EXPECT_TRUE(fx.check(60000));
    fx.prompts.verifyAllAsked();
    EXPECT_EQ(fx.filter.filtered.size(), 1);
    EXPECT_EQ(fx.countOnServer(), 1);

    // The next check leaves it there without fetching it or saying it again (a box would fail here).
    EXPECT_TRUE(fx.check(60000));
    EXPECT_EQ(fx.filter.filtered.size(), 1);
    EXPECT_EQ(fx.countOnServer(), 1);
    const QString log = QString::fromLatin1(fx.readFile(QStringLiteral("log.txt")));
    EXPECT_EQ(log.count(QStringLiteral("is larger than the limit of 2097152 bytes")), 1) << log.toStdString();
}

// The second check fetches the six messages again. Comparing sorted contents with == shows each
// was filed exactly once, with no message missing and none repeated.
TEST(DovecotRetrieval, AConnectionCutAfterTheDelesFetchesNothingTwice)
{
    DovecotFixture fx;
    const QStringList picked = pickCorpus(6);
    for (const QString &name : picked)
        ASSERT_TRUE(fx.dovecot.deliver(corpusMessage(name)));
    fx.SetUpServer();
    QList<QByteArray> expected = fx.rawReplies(6);
    // The connection goes the moment the second DELE is sent: Dovecot never sees a QUIT.
    bool cut = false;
    // The upstream pane shows what is sent to the server. Aborting the client's socket on the
    // first sight of "DELE 2" ends the session before any QUIT, and the cut flag keeps it to one
    // abort.
    QObject::connect(&fx.ctx->upstreamPane, &TextPane::changed, &fx.ctx->upstreamPane, [&] {
        if (!cut && fx.ctx->upstreamPane.text().contains(QStringLiteral("DELE 2\r\n"))) {
            cut = true;
            fx.client->upstream().abort();
        }
    });
    // The result is ignored because the first check is expected to break.
    fx.check(60000);
    ASSERT_TRUE(cut);
    // POP3 deletes messages only after QUIT, so all six are still on the server.
    EXPECT_EQ(fx.countOnServer(), 6) << "no QUIT, nothing deleted";

    EXPECT_TRUE(fx.check(60000));
    EXPECT_EQ(fx.countOnServer(), 0);
    QList<QByteArray> filed;
    for (const QString &path : fx.filter.filtered)
        filed.append(DovecotFixture::read(path));
    std::sort(filed.begin(), filed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(filed == expected) << "every message filed once: " << filed.size() << " files for 6 messages";
}
