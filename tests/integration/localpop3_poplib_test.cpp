// Python's poplib collects a mailbox of corpus messages from the local POP3 server. The messages
// are what a real Dovecot delivered for them, filed as the retrieval client files them; poplib must
// get from Ostrela exactly what it gets from Dovecot itself.

#include "tests/integration/localpop3_support.h"

using namespace ostrela;
using namespace ostrela::test;

namespace {

TEST(LocalPop3Poplib, EveryMessageArrivesAsTheRealServerDeliveredIt)
{
    ProgramFixture fx;
    Dovecot dovecot;
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    const QList<QByteArray> messages = corpusMailbox(40);
    const QList<QByteArray> replies = fileFromDovecot(*fx.ctx, dovecot, messages);
    ASSERT_EQ(replies.size(), messages.size());

    // What the real server gives this mail program.
    QString output;
    const QString fromDovecot = fx.path(QStringLiteral("from-dovecot"));
    ASSERT_TRUE(runPoplib(dovecot.port(), dovecot.user(), dovecot.password(), fromDovecot, false, &output))
        << output.toStdString();

    // What Ostrela gives it, deleting as it goes.
    fx.ctx->config.UserName = QStringLiteral("bob");
    fx.ctx->config.Password = QStringLiteral("s3cret pass");
    fx.ctx->config.Pop3LocalPort = QString::number(freeTcpPort());
    fx.ctx->config.SmtpLocalPort = QString::number(freeTcpPort());
    DownstreamServers servers(*fx.ctx);
    runTask(servers.startDownstreamListen());
    ASSERT_EQ(servers.pop3State(), LocalServers::Listening);
    const QString fromOstrela = fx.path(QStringLiteral("from-ostrela"));
    ASSERT_TRUE(runPoplib(fx.ctx->config.Pop3LocalPort.toUShort(), "bob", "s3cret pass", fromOstrela, true, &output))
        << output.toStdString();
    EXPECT_EQ(output.trimmed().toInt(), messages.size());

    const QMap<QString, QByteArray> expected = filesIn(fromDovecot);
    const QMap<QString, QByteArray> got = filesIn(fromOstrela);
    for (int n = 1; n <= messages.size(); ++n) {
        const QString eml = QStringLiteral("%1.eml").arg(n);
        const QString top = QStringLiteral("%1.top").arg(n);
        EXPECT_TRUE(got.value(eml) == expected.value(eml)) << "RETR " << n << " differs from the real server's";
        EXPECT_TRUE(got.value(eml) == unstuffed(replies[n - 1])) << "RETR " << n << " differs from the stored reply";
        EXPECT_TRUE(got.value(top) == expected.value(top)) << "TOP " << n << " 0 differs from the real server's";
    }
    EXPECT_EQ(got.value(QStringLiteral("uidl.txt")).count("\r\n"), messages.size());

    // QUIT after the DELEs: the messages and their files are gone, the server listens again.
    ASSERT_TRUE(waitUntil([&] { return servers.pop3State() == LocalServers::Listening; }));
    EXPECT_TRUE(MailDatabase::of(*fx.ctx).listMail(Table::ValidEmail)->isEmpty());
    EXPECT_TRUE(QDir(fx.ctx->programFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
}

TEST(LocalPop3Poplib, AWrongPasswordIsRefused)
{
    ProgramFixture fx;
    fx.ctx->config.UserName = QStringLiteral("bob");
    fx.ctx->config.Password = QStringLiteral("secret");
    fx.ctx->config.Pop3LocalPort = QString::number(freeTcpPort());
    fx.ctx->config.SmtpLocalPort = QString::number(freeTcpPort());
    ASSERT_TRUE(MailDatabase::of(*fx.ctx).ensureDatabase());
    DownstreamServers servers(*fx.ctx);
    runTask(servers.startDownstreamListen());
    QString output;
    EXPECT_FALSE(runPoplib(fx.ctx->config.Pop3LocalPort.toUShort(), "bob", "wrong", fx.path(QStringLiteral("out")), false,
                           &output));
    EXPECT_TRUE(output.contains(QStringLiteral("-ERR"))) << output.toStdString();
}

} // namespace
