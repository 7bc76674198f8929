// Python's poplib collects a mailbox of corpus messages from the local POP3 server. The messages
// are what a real Dovecot delivered for them, filed as the retrieval client files them; poplib must
// get from Ostrela exactly what it gets from Dovecot itself, sizes included.

#include "tests/integration/localpop3_support.h"
#include "tests/support/TestDatabase.h"

#include <QFileInfo>

#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

class LocalPop3Poplib : public testing::Test {
protected:
    void SetUp() override
    {
        fx.ctx->config.UserName = QStringLiteral("bob");
        fx.ctx->config.Password = QStringLiteral("s3cret pass");
        fx.ctx->config.Pop3LocalPort = QString::number(freeTcpPort());
        fx.ctx->config.SmtpLocalPort = QString::number(freeTcpPort());
        ASSERT_TRUE(test::databaseOf(*fx.ctx).ensureDatabase());
    }

    void startServers()
    {
        servers = std::make_unique<DownstreamServers>(*fx.ctx, test::databaseOf(*fx.ctx));
        runTask(servers->startDownstreamListen());
        ASSERT_EQ(servers->pop3State(), LocalServers::Listening);
    }

    quint16 port() const { return fx.ctx->config.Pop3LocalPort.toUShort(); }
    bool listensAgain()
    {
        return waitUntil([&] { return servers->pop3State() == LocalServers::Listening; });
    }

    ProgramFixture fx;
    std::unique_ptr<DownstreamServers> servers;
};

TEST_F(LocalPop3Poplib, EveryMessageArrivesAsTheRealServerDeliveredIt)
{
    Dovecot dovecot;
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    const QList<QByteArray> messages = corpusMailbox(40);
    const QList<QByteArray> replies = fileFromDovecot(*fx.ctx, dovecot, messages);
    ASSERT_EQ(replies.size(), messages.size());

    // What the real server gives this mail program.
    QString output;
    const QString fromDovecot = fx.path(QStringLiteral("from-dovecot"));
    ASSERT_TRUE(runPoplib(dovecot.port(), dovecot.user(), dovecot.password(), fromDovecot, QStringLiteral("keep"),
                          &output))
        << output.toStdString();

    // What Ostrela gives it, deleting as it goes.
    startServers();
    const QString fromOstrela = fx.path(QStringLiteral("from-ostrela"));
    ASSERT_TRUE(runPoplib(port(), "bob", "s3cret pass", fromOstrela, QStringLiteral("delete"), &output))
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
    // STAT and LIST give RFC 1939 sizes, not the stored files': each message's size is the octets
    // the mail program receives for it. (The real server's LIST leaves out the CR LF it adds to a last
    // line without one, so for those few messages its figure is short by two.)
    const QList<QByteArray> listed = got.value(QStringLiteral("list.txt")).split('\n');
    ASSERT_EQ(listed.size(), messages.size() + 2);
    qint64 total = 0;
    for (int n = 1; n <= messages.size(); ++n) {
        const qint64 size = got.value(QStringLiteral("%1.eml").arg(n)).size();
        EXPECT_EQ(listed[n].trimmed(), QByteArray::number(n) + ' ' + QByteArray::number(size));
        total += size;
    }
    EXPECT_EQ(listed[0].trimmed(), QByteArray::number(messages.size()) + ' ' + QByteArray::number(total));

    // QUIT after the DELEs: the messages and their files are gone, the server listens again.
    ASSERT_TRUE(listensAgain());
    EXPECT_TRUE(test::databaseOf(*fx.ctx).listMail(Table::ValidEmail)->isEmpty());
    EXPECT_TRUE(QDir(fx.ctx->programFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
}

TEST_F(LocalPop3Poplib, AClientThatDropsTheConnectionAfterDeleLosesNothing)
{
    Dovecot dovecot;
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    const QList<QByteArray> messages = corpusMailbox(5);
    const QList<QByteArray> replies = fileFromDovecot(*fx.ctx, dovecot, messages);
    ASSERT_EQ(replies.size(), messages.size());
    startServers();

    QString output;
    ASSERT_TRUE(runPoplib(port(), "bob", "s3cret pass", fx.path(QStringLiteral("dropped")), QStringLiteral("drop"),
                          &output))
        << output.toStdString();
    ASSERT_TRUE(listensAgain());
    EXPECT_EQ(test::databaseOf(*fx.ctx).listMail(Table::ValidEmail)->size(), messages.size());

    // A second mail program finds every message, whole.
    const QString second = fx.path(QStringLiteral("second"));
    ASSERT_TRUE(runPoplib(port(), "bob", "s3cret pass", second, QStringLiteral("delete"), &output))
        << output.toStdString();
    EXPECT_EQ(output.trimmed().toInt(), messages.size());
    const QMap<QString, QByteArray> got = filesIn(second);
    for (int n = 1; n <= messages.size(); ++n)
        EXPECT_TRUE(got.value(QStringLiteral("%1.eml").arg(n)) == unstuffed(replies[n - 1])) << "message " << n;
    ASSERT_TRUE(listensAgain());
    EXPECT_TRUE(test::databaseOf(*fx.ctx).listMail(Table::ValidEmail)->isEmpty()) << "that one's QUIT removed them";
}

TEST_F(LocalPop3Poplib, AWrongPasswordIsRefused)
{
    startServers();
    QString output;
    EXPECT_FALSE(runPoplib(port(), "bob", "wrong", fx.path(QStringLiteral("out")), QStringLiteral("keep"), &output));
    EXPECT_TRUE(output.contains(QStringLiteral("-ERR"))) << output.toStdString();
}

// A user account made for the test and removed after it.
class OtherUser {
public:
    OtherUser() : name(QStringLiteral("ostrela%1").arg(::getpid() % 100000))
    {
        QProcess p;
        p.start(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                            QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name});
        made = runToEnd(p, 20000) && p.exitCode() == 0;
    }
    ~OtherUser()
    {
        if (!made)
            return;
        QProcess p;
        p.start(QStringLiteral("userdel"), {name});
        runToEnd(p, 20000);
    }
    QString name;
    bool made = false;
};

TEST_F(LocalPop3Poplib, AProcessOfAnotherUserIsRefusedAndTheUsersOwnIsServed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a user needs root";
    OtherUser other;
    ASSERT_TRUE(other.made);
    MailRow row;
    const QByteArray stored = "+OK\r\nSubject: mine\r\n\r\nonly for me\r\n.\r\n";
    const QString path = fx.path(QStringLiteral("12_14_200340001.01.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(stored) == stored.size());
    f.close();
    row.FromAddress = QStringLiteral("sender@example.com");
    row.TimeDate = QStringLiteral("12/14/2003 12:34:56");
    row.Size = double(stored.size());
    row.URI = path;
    ASSERT_TRUE(test::databaseOf(*fx.ctx).insertMail(Table::ValidEmail, row));
    fx.prompts.expect(QStringLiteral("SMTP probe code 1 - local/remote 127.0.0.1/127.0.0.1"));
    startServers();

    // The other user's poplib writes into a folder of its own that it may write to.
    QTemporaryDir theirs;
    ASSERT_TRUE(QFile::setPermissions(theirs.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::WriteOther | QFileDevice::ExeOther));
    QString output;
    EXPECT_FALSE(runPoplib(port(), "bob", "s3cret pass", theirs.path() + QStringLiteral("/out"),
                           QStringLiteral("delete"), &output, other.name));
    EXPECT_FALSE(output.contains(QStringLiteral("+OK"))) << "no greeting: " << output.toStdString();
    const QByteArray log = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(log.contains("Hack attempt code 1 - local/remote 127.0.0.1/127.0.0.1\r\n")) << log.toStdString();
    EXPECT_TRUE(waitUntil([&] { return fx.prompts.asked.size() == 1; }));
    EXPECT_TRUE(QFileInfo::exists(path)) << "the other user deleted nothing";

    // The SMTP relay refuses them too.
    QProcess relay;
    relay.setProcessChannelMode(QProcess::MergedChannels);
    relay.start(QStringLiteral("runuser"),
                {QStringLiteral("-u"), other.name, QStringLiteral("--"), QStringLiteral("python3"), QStringLiteral("-c"),
                 QStringLiteral("import smtplib,sys\ntry:\n  smtplib.SMTP('127.0.0.1', %1, timeout=20)\nexcept Exception "
                                "as e:\n  print('refused', type(e).__name__); sys.exit(3)\nprint('greeted')")
                     .arg(fx.ctx->config.SmtpLocalPort)});
    int code = -1;
    ASSERT_TRUE(runToEnd(relay, 60000, &code));
    EXPECT_EQ(code, 3) << relay.readAll().toStdString();
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains("Hack attempt code 2 - local/remote 127.0.0.1/127.0.0.1"));

    // The user's own mail program is served as ever.
    ASSERT_TRUE(listensAgain());
    const QString mine = fx.path(QStringLiteral("mine"));
    ASSERT_TRUE(runPoplib(port(), "bob", "s3cret pass", mine, QStringLiteral("keep"), &output)) << output.toStdString();
    EXPECT_EQ(filesIn(mine).value(QStringLiteral("1.eml")), QByteArray("Subject: mine\r\n\r\nonly for me\r\n"));
    fx.prompts.verifyAllAsked();
}

} // namespace
