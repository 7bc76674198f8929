// fetchmail collects a mailbox of corpus messages from the local POP3 server, once deleting them
// (it asks "LIST n" before each RETR) and once keeping them (it tracks them by UIDL). Each message
// must reach its MDA exactly as fetchmail delivers it from the real Dovecot the messages came from.

#include "tests/integration/localpop3_support.h"
#include "tests/support/TestDatabase.h"

#include <QRegularExpression>

using namespace ostrela;
using namespace ostrela::test;

namespace {

qsizetype longestLine(const QByteArray &message)
{
    qsizetype longest = 0;
    for (const QByteArray &line : message.split('\n'))
        longest = std::max(longest, line.size());
    return longest;
}

// fetchmail's "message <user>@<host>:<n> was not the expected length (<a> actual != <b> expected)"
// lines, as "<n> <a> <b>".
QStringList lengthWarnings(const QString &output)
{
    static const QRegularExpression warning(QStringLiteral(":(\\d+) was not the expected length \\((\\d+) actual != (\\d+) expected\\)"));
    QStringList out;
    for (auto it = warning.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append(m.captured(1) + u' ' + m.captured(2) + u' ' + m.captured(3));
    }
    return out;
}

bool isSubset(const QStringList &some, const QStringList &all)
{
    for (const QString &s : some) {
        if (!all.contains(s))
            return false;
    }
    return true;
}

class LocalPop3Fetchmail : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
        // fetchmail reads lines into a buffer of 8 KB and mangles longer lines by where its reads
        // happen to end (from any server), so such messages are left to the poplib test.
        for (const QByteArray &m : corpusMailbox(30)) {
            if (longestLine(m) < 8000)
                messages.append(m);
        }
        replies = fileFromDovecot(*fx.ctx, dovecot, messages);
        ASSERT_EQ(replies.size(), messages.size());
        fx.ctx->config.UserName = QStringLiteral("bob");
        fx.ctx->config.Password = QStringLiteral("secret");
        fx.ctx->config.Pop3LocalPort = QString::number(freeTcpPort());
        fx.ctx->config.SmtpLocalPort = QString::number(freeTcpPort());
        servers = std::make_unique<DownstreamServers>(*fx.ctx, test::databaseOf(*fx.ctx));
        runTask(servers->startDownstreamListen());
        ASSERT_EQ(servers->pop3State(), LocalServers::Listening);
    }

    quint16 port() const { return fx.ctx->config.Pop3LocalPort.toUShort(); }
    qsizetype validRows() { return test::databaseOf(*fx.ctx).listMail(Table::ValidEmail)->size(); }

    // What fetchmail delivers from the real server, the messages left there.
    QList<QByteArray> fromDovecot(bool keep)
    {
        Fetchmail direct{fx.path(QStringLiteral("fm-dovecot")), fx.path(QStringLiteral("out-dovecot")), keep};
        EXPECT_TRUE(direct.writeRc(dovecot.port(), dovecot.user(), dovecot.password()));
        EXPECT_EQ(direct.run(&directOutput), 0) << directOutput.toStdString();
        return direct.delivered();
    }

    ProgramFixture fx;
    Dovecot dovecot;
    QList<QByteArray> messages;
    QList<QByteArray> replies;
    std::unique_ptr<DownstreamServers> servers;
    QString directOutput;
};

TEST_F(LocalPop3Fetchmail, FetchesEveryMessageAndDeletesIt)
{
    const QList<QByteArray> expected = fromDovecot(true);
    ASSERT_EQ(expected.size(), messages.size()) << directOutput.toStdString();

    Fetchmail fetchmail{fx.path(QStringLiteral("fm-ostrela")), fx.path(QStringLiteral("out-ostrela")), false};
    ASSERT_TRUE(fetchmail.writeRc(port(), "bob", "secret"));
    QString output;
    EXPECT_EQ(fetchmail.run(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("POP3> LIST 1"))) << "fetchmail asks LIST n";
    // At -v -v fetchmail compares every message with the size LIST gave: with RFC 1939 sizes it
    // warns about no message it does not warn about with the real server (its own count of a
    // tricky message differs from any server's; the real server's LIST also leaves out the CR LF
    // it adds to a last line without one, ours counts it).
    EXPECT_TRUE(isSubset(lengthWarnings(output), lengthWarnings(directOutput)))
        << lengthWarnings(output).join(u',').toStdString();
    const QList<QByteArray> got = fetchmail.delivered();
    ASSERT_EQ(got.size(), expected.size()) << output.toStdString();
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i]) << "a message differs from what the real server delivered";

    ASSERT_TRUE(waitUntil([&] { return servers->pop3State() == LocalServers::Listening; }));
    EXPECT_EQ(validRows(), 0);
    EXPECT_TRUE(QDir(fx.ctx->programFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
}

TEST_F(LocalPop3Fetchmail, KeepsMessagesAndFetchesNoneTwice)
{
    const QList<QByteArray> expected = fromDovecot(true);

    Fetchmail fetchmail{fx.path(QStringLiteral("fm-ostrela")), fx.path(QStringLiteral("out-ostrela")), true};
    ASSERT_TRUE(fetchmail.writeRc(port(), "bob", "secret"));
    QString output;
    EXPECT_EQ(fetchmail.run(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("POP3> UIDL"))) << output.toStdString();
    EXPECT_TRUE(isSubset(lengthWarnings(output), lengthWarnings(directOutput)))
        << lengthWarnings(output).join(u',').toStdString();
    const QList<QByteArray> got = fetchmail.delivered();
    ASSERT_EQ(got.size(), expected.size()) << output.toStdString();
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i]) << "a message differs from what the real server delivered";
    ASSERT_TRUE(waitUntil([&] { return servers->pop3State() == LocalServers::Listening; }));
    EXPECT_EQ(validRows(), messages.size());

    // The second run knows every id already.
    EXPECT_EQ(fetchmail.run(&output), 1) << output.toStdString();
    EXPECT_EQ(fetchmail.delivered().size(), expected.size());
    ASSERT_TRUE(waitUntil([&] { return servers->pop3State() == LocalServers::Listening; }));
    EXPECT_EQ(validRows(), messages.size());
}

} // namespace
