// The whole road of a message with real programs on both sides: a real Dovecot holds 300 corpus
// messages; the built program (`ostrela --headless`) checks it, filters every message and serves
// the accepted ones; fetchmail collects them from Ostrela. White-listed senders' messages arrive as
// fetchmail gets them from the real server itself, black-listed ones are sequestered, the rest wait
// in PendingEmail, and the counters in stats.dat agree.
//
// Everything runs in a network namespace of the test's own with only a loopback interface, so the
// DNSBL look-ups of the filter chain cannot leave it (they fail at once: no listing).

#include "mail/HeaderExtraction.h"
#include "tests/support/TestDatabase.h"
#include "mail/ListFilters.h"
#include "settings/Settings.h"
#include "settings/Statistics.h"
#include "tests/integration/localpop3_support.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <csignal>
#include <sched.h>
#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct Message {
    QByteArray bytes;     // as delivered to the real server
    QByteArray reply;     // the real server's RETR reply
    MessageSummary summary;
};

QList<QByteArray> hamAndSpam(int count)
{
    const QStringList ham = corpusFiles(QStringLiteral("ham"));
    const QStringList spam = corpusFiles(QStringLiteral("spam"));
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out.append(corpusMessage((i % 2 ? spam : ham).at(i / 2)));
    return out;
}

bool inNetworkOfItsOwn()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    return ip.waitForFinished(10000) && ip.exitCode() == 0;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a network namespace of its own needs root";
        ASSERT_TRUE(inNetworkOfItsOwn());
        // Where the DNSBL check learns the SMTP server's address: it connects and closes at once.
        ASSERT_TRUE(smtpServer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&smtpServer, &QTcpServer::newConnection, &smtpServer, [this] {
            while (QTcpSocket *s = smtpServer.nextPendingConnection())
                s->deleteLater();
        });
        ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Delivers the messages and reads each reply back in mailbox order.
    QList<Message> deliver(const QList<QByteArray> &bytes)
    {
        for (const QByteArray &m : bytes)
            EXPECT_TRUE(dovecot.deliver(m));
        QList<Message> out;
        Pop3Probe probe;
        EXPECT_TRUE(probe.connectTo(dovecot.port()) && probe.logIn(dovecot.user(), dovecot.password()));
        for (int i = 0; i < bytes.size(); ++i) {
            Message m{bytes[i], probe.retrRaw(i + 1), {}};
            m.summary = scanHeaders(m.reply, QStringLiteral("now"));
            out.append(m);
        }
        probe.quit();
        return out;
    }

    void writeConfig(qint16 blacklistAction)
    {
        ConfigRecord r = firstRecord(QStringLiteral("RororereVorid"));
        r.Pop3Server = QStringLiteral("127.0.0.1");
        r.Pop3ServerPort = QString::number(dovecot.port());
        r.UserName = QString::fromLatin1(dovecot.user());
        r.Password = QString::fromLatin1(dovecot.password());
        r.SmtpServer = QStringLiteral("127.0.0.1");
        r.SmtpServerPort = QString::number(smtpServer.serverPort());
        r.Pop3LocalPort = QString::number(freeTcpPort());
        r.SmtpLocalPort = QString::number(freeTcpPort());
        r.CheckInterval = 30;
        r.MaxNewMessages = 9999;
        r.FilterOrder = 0;
        r.BlacklistAction = blacklistAction;
        r.DnsblAction = 1;
        r.WordAction = 1;
        pop3Port = r.Pop3LocalPort.toUShort();
        fx.writeFile(QStringLiteral("config.dat"), encodeConfigRecord(r));
        fx.writeFile(QStringLiteral("options.dat"), "Pop3Tls=None\r\nSmtpTls=None\r\n");
    }

    void startProgram()
    {
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QDir(QString::fromUtf8(OSTRELA_BIN_DIR)).filePath(QStringLiteral("ostrela")),
                      {QStringLiteral("--headless"), QStringLiteral("--folder"), fx.dir.path()});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // The table's rows as the running program has committed them (a read that finds the file busy
    // is tried again).
    QList<MailRow> rowsOf(Table table)
    {
        std::optional<QList<MailRow>> list;
        waitUntil([&] { return (list = test::databaseOf(*fx.ctx).listMail(table)).has_value(); }, 10000);
        EXPECT_TRUE(list) << test::databaseOf(*fx.ctx).lastError().toStdString();
        return list.value_or(QList<MailRow>());
    }
    qsizetype rows(Table table) { return rowsOf(table).size(); }

    // Every message has left the real mailbox and been filtered.
    bool allFiltered(qsizetype count)
    {
        return waitUntil([&] {
            return rows(Table::ValidEmail) + rows(Table::PendingEmail) + rows(Table::RejectedEmail) >= count &&
                   QDir(fx.path(QStringLiteral("incoming"))).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty();
        }, 180000);
    }

    StatsRecord endProgram()
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
        return decodeStatsRecord(fx.readFile(QStringLiteral("stats.dat"))).value_or(StatsRecord{});
    }

    ProgramFixture fx;
    Dovecot dovecot;
    QTcpServer smtpServer;
    QProcess program;
    quint16 pop3Port = 0;
};

bool contains(const QSet<QString> &lowerSet, const QString &address)
{
    return !address.isEmpty() && lowerSet.contains(address.toLower());
}

TEST_F(EndToEnd, ThreeHundredMessagesFromDovecotThroughOstrelaToFetchmail)
{
    const QList<Message> mailbox = deliver(hamAndSpam(300));
    ASSERT_EQ(mailbox.size(), 300);

    // The white list holds the senders of every third ham message; the black list the senders of
    // every fourth spam message, unless that entry would also catch a white-listed message.
    QSet<QString> white;
    for (int i = 0; i < mailbox.size(); i += 6)
        white.insert(mailbox[i].summary.FromAddress.toLower());
    const auto whiteListed = [&](const Message &m) {
        return contains(white, m.summary.FromAddress) || contains(white, m.summary.ReturnPath);
    };
    QSet<QString> black;
    for (int i = 1; i < mailbox.size(); i += 8) {
        const QString entry = mailbox[i].summary.FromAddress.toLower();
        const bool hitsWhite = std::any_of(mailbox.begin(), mailbox.end(), [&](const Message &m) {
            return whiteListed(m) && m.summary.FromAddress.toLower().contains(entry);
        });
        if (!entry.isEmpty() && !entry.startsWith(u'[') && !hitsWhite)
            black.insert(entry);
    }
    const auto blackListed = [&](const Message &m) {
        return std::any_of(black.begin(), black.end(),
                           [&](const QString &e) { return m.summary.FromAddress.toLower().contains(e); });
    };

    ASSERT_TRUE(test::databaseOf(*fx.ctx).ensureDatabase());
    for (const QString &a : white)
        ASSERT_EQ(addToWhiteList(test::databaseOf(*fx.ctx), a, QString()), ListAdd::Added);
    for (const QString &a : black)
        ASSERT_EQ(addToBlackList(test::databaseOf(*fx.ctx), a, QString()), ListAdd::Added);

    // What fetchmail makes of the white-listed messages when it takes them from a real server.
    Dovecot expectedServer;
    ASSERT_TRUE(expectedServer.start()) << expectedServer.error().toStdString();
    int expectedValid = 0;
    int expectedBlack = 0;
    for (const Message &m : mailbox) {
        if (whiteListed(m)) {
            ++expectedValid;
            ASSERT_TRUE(expectedServer.deliver(m.bytes));
        } else if (blackListed(m)) {
            ++expectedBlack;
        }
    }
    ASSERT_GT(expectedValid, 20);
    ASSERT_GT(expectedBlack, 10);
    Fetchmail direct{fx.path(QStringLiteral("fm-direct")), fx.path(QStringLiteral("out-direct")), true};
    ASSERT_TRUE(direct.writeRc(expectedServer.port(), expectedServer.user(), expectedServer.password()));
    QString output;
    ASSERT_EQ(direct.run(&output), 0) << output.toStdString();
    const QList<QByteArray> expected = direct.delivered();
    ASSERT_EQ(expected.size(), expectedValid);

    // Ostrela checks the real mailbox at start-up and files every message.
    writeConfig(1);
    startProgram();
    ASSERT_TRUE(allFiltered(300)) << program.readAll().toStdString();
    EXPECT_EQ(rows(Table::ValidEmail), expectedValid);
    const qsizetype rejected = rows(Table::RejectedEmail);
    const qsizetype pending = rows(Table::PendingEmail);
    EXPECT_EQ(rows(Table::ValidEmail) + pending + rejected, 300);

    // Where each message ended, found by its stored file, which holds the real server's reply.
    QHash<QByteArray, std::pair<Table, QString>> filed;
    qint64 validBytes = 0;
    for (const Table t : {Table::ValidEmail, Table::PendingEmail, Table::RejectedEmail}) {
        for (const MailRow &r : rowsOf(t)) {
            QFile f(r.URI);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << r.URI.toStdString();
            const QByteArray content = f.readAll();
            // The row holds what the header says, to the last character.
            const MessageSummary summary = scanHeaders(content, QStringLiteral("now"));
            EXPECT_EQ(r.FromAddress, summary.FromAddress) << r.URI.toStdString();
            EXPECT_EQ(r.FromAlias, summary.FromAlias) << r.URI.toStdString();
            // The stored subject is the message's, behind a tag, and cut to the field's length.
            if (!summary.Topic.isEmpty()) {
                const qsizetype at = r.Topic.indexOf(summary.Topic.left(16));
                EXPECT_TRUE(at >= 0 && summary.Topic.startsWith(r.Topic.mid(at)))
                    << r.Topic.toStdString() << " / " << summary.Topic.toStdString();
            }
            EXPECT_EQ(r.Size, double(content.size()));
            filed.insert(content, {t, r.Topic});
            if (t == Table::ValidEmail)
                validBytes += content.size();
        }
    }
    for (const Message &m : mailbox) {
        ASSERT_TRUE(filed.contains(m.reply)) << "a message was not filed byte for byte";
        const auto [table, topic] = filed.value(m.reply);
        if (whiteListed(m)) {
            EXPECT_EQ(table, Table::ValidEmail) << m.summary.FromAddress.toStdString();
        } else if (blackListed(m)) {
            EXPECT_EQ(table, Table::RejectedEmail) << m.summary.FromAddress.toStdString();
            EXPECT_TRUE(topic.startsWith(QStringLiteral("[BL]"))) << topic.toStdString();
        } else {
            EXPECT_NE(table, Table::ValidEmail) << m.summary.FromAddress.toStdString();
            EXPECT_FALSE(topic.startsWith(QStringLiteral("[BL]"))) << topic.toStdString();
        }
    }

    // fetchmail collects the accepted mail from Ostrela, byte for byte as from the real server.
    Fetchmail fetchmail{fx.path(QStringLiteral("fm-ostrela")), fx.path(QStringLiteral("out-ostrela")), false};
    ASSERT_TRUE(fetchmail.writeRc(pop3Port, dovecot.user(), dovecot.password()));
    ASSERT_EQ(fetchmail.run(&output), 0) << output.toStdString();
    const QList<QByteArray> got = fetchmail.delivered();
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i]) << "an accepted message differs from what the real server delivered";
    EXPECT_TRUE(waitUntil([&] { return rows(Table::ValidEmail) == 0; }, 10000)) << "fetchmail deleted them all";
    EXPECT_EQ(rows(Table::PendingEmail), pending);

    const StatsRecord stats = endProgram();
    EXPECT_EQ(stats.TotalGood, double(expectedValid));
    EXPECT_EQ(stats.TotalSpam, double(rejected));
    EXPECT_EQ(stats.TotalGoodBytes, double(validBytes));
}

TEST_F(EndToEnd, BlackListedMessagesAreDeletedWhenSoConfigured)
{
    const QList<Message> mailbox = deliver(hamAndSpam(40));
    QSet<QString> black;
    for (int i = 1; i < mailbox.size(); i += 4)
        if (!mailbox[i].summary.FromAddress.startsWith(u'['))
            black.insert(mailbox[i].summary.FromAddress.toLower());
    qsizetype blackListed = 0;
    for (const Message &m : mailbox)
        blackListed += std::any_of(black.begin(), black.end(),
                                   [&](const QString &e) { return m.summary.FromAddress.toLower().contains(e); });
    ASSERT_TRUE(test::databaseOf(*fx.ctx).ensureDatabase());
    for (const QString &a : black)
        ASSERT_EQ(addToBlackList(test::databaseOf(*fx.ctx), a, QString()), ListAdd::Added);
    writeConfig(2);
    startProgram();
    ASSERT_TRUE(allFiltered(40 - blackListed)) << program.readAll().toStdString();
    EXPECT_EQ(rows(Table::ValidEmail) + rows(Table::PendingEmail) + rows(Table::RejectedEmail), 40 - blackListed);
    for (const MailRow &r : rowsOf(Table::RejectedEmail))
        EXPECT_FALSE(r.Topic.startsWith(QStringLiteral("[BL]")));
    endProgram();
}

} // namespace
