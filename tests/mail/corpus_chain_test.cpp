// The whole mail corpus through the filter chain, in both orders, and the chain killed at random
// moments in the middle of a sweep: every message ends in exactly one outcome, filed byte for byte
// with exactly one row, or deleted; nothing is left in incoming and nothing is lost.

#include "mail/ContentFilters.h"
#include "tests/support/TestDatabase.h"
#include "mail/HeaderExtraction.h"
#include "mail/ListFilters.h"
#include "tests/mail/ChainTestSupport.h"
#include "tests/mail/FilterTestData.h"

#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace ostrela::test::chain;

namespace {

const char *const CrashFolderVariable = "OSTRELA_CHAIN_CRASH_FOLDER";

QByteArray deliveredList(const char *name)
{
    QFile file(QStringLiteral(OSTRELA_SOURCE_DIR "/data/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QString messageName(int index)
{
    return QStringLiteral("c%1.txt").arg(index, 4, 10, QLatin1Char('0'));
}

// The file a message is filed as: the message as received, but for a Ctrl-Z in its header, which
// the body extraction turns into a space in the stored file.
QByteArray expectedFiled(QByteArray stored)
{
    clearHeaderCtrlZ(stored);
    return stored;
}

// What the tables and the program folder hold after filtering: each row's URI must name an existing
// file and each message file must have exactly one row.
struct Filed {
    QHash<QString, Table> tableOfUri;
    QStringList duplicateUris;
    QStringList missingFiles;
    QStringList filesWithoutRow;
};

Filed readFiled(MailDatabase &db, const QString &programFolder)
{
    Filed f;
    for (Table t : {Table::ValidEmail, Table::PendingEmail, Table::RejectedEmail}) {
        const auto rows = db.listMail(t);
        EXPECT_TRUE(rows.has_value()) << db.lastError().toStdString();
        for (const MailRow &row : rows.value_or(QList<MailRow>())) {
            if (f.tableOfUri.contains(row.URI))
                f.duplicateUris.append(row.URI);
            f.tableOfUri.insert(row.URI, t);
            if (!QFileInfo::exists(row.URI))
                f.missingFiles.append(row.URI);
        }
    }
    const QDir folder(programFolder);
    for (const QString &name : folder.entryList({QStringLiteral("c*.txt")}, QDir::Files)) {
        if (!f.tableOfUri.contains(folder.filePath(name)))
            f.filesWithoutRow.append(name);
    }
    return f;
}

void expectConsistent(const Filed &f)
{
    EXPECT_TRUE(f.duplicateUris.isEmpty()) << "rows sharing a file: " << f.duplicateUris.join(u' ').toStdString();
    EXPECT_TRUE(f.missingFiles.isEmpty()) << "rows without their file: " << f.missingFiles.join(u' ').toStdString();
    EXPECT_TRUE(f.filesWithoutRow.isEmpty()) << "files without a row: " << f.filesWithoutRow.join(u' ').toStdString();
}

// --- the whole corpus, both orders ---------------------------------------------------------------

struct CorpusChain : ::testing::TestWithParam<int>, ChainFixture {
    QStringList sources;
    QHash<QString, QByteArray> storedByPath; // incoming path -> bytes put there

    void SetUp() override
    {
        wordLists(deliveredList("single.txt"), deliveredList("near.txt"));
        sources = filters::allCorpusFiles();
        ASSERT_EQ(sources.size(), 2556) << "corpus in " << corpusDir().toStdString();
        fx.prompts.allowUnexpected = true;
    }

    // Lists made from the corpus itself, so that every list test fires somewhere.
    void fillLists()
    {
        for (int i = 0; i < sources.size(); i += 25) {
            const MessageSummary m = scanHeaders(corpusMessage(sources[i]), QStringLiteral("now"));
            if (sources[i].startsWith(QLatin1String("ham/")))
                addToWhiteList(test::databaseOf(ctx()), m.FromAddress, m.FromAlias);
        }
        addToBlackList(test::databaseOf(ctx()), QStringLiteral(".ru"), {});
        addToBlackList(test::databaseOf(ctx()), QStringLiteral("casino"), {});
        QSqlQuery q(db().connection(Slot::List));
        q.prepare(QStringLiteral("INSERT INTO Topics (Subject) VALUES (?)"));
        q.addBindValue(QStringLiteral("meeting"));
        ASSERT_TRUE(q.exec());
    }
};

INSTANTIATE_TEST_SUITE_P(Both, CorpusChain, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Choice1Deleting" : "Choice2Sequestering"; });

TEST_P(CorpusChain, EveryMessageEndsInExactlyOneOutcome)
{
    Context &c = ctx();
    c.config.FilterOrder = static_cast<qint16>(GetParam());
    const qint16 action = GetParam() == 0 ? 2 : 1;
    c.config.BlacklistAction = c.config.DnsblAction = c.config.WordAction = action;
    c.config.FilterScripts = GetParam() == 0 ? -1 : 0;
    c.config.FilterOffsite = GetParam() == 0 ? 0 : -1;
    c.config.WordThreshold = 20;
    fillLists();
    for (int i = 0; i < sources.size(); ++i) {
        const QByteArray stored = filters::storedFromRaw(corpusMessage(sources[i]));
        storedByPath.insert(incoming(messageName(i), stored), stored);
    }

    sweep();

    EXPECT_TRUE(incomingNames().isEmpty()) << incomingNames().size() << " files left in incoming";
    QHash<QString, int> outcomesOfPath;
    QHash<FilterOutcome, int> counts;
    for (const Filtered &f : std::as_const(filtered)) {
        ++outcomesOfPath[f.path];
        ++counts[f.outcome];
    }
    EXPECT_EQ(outcomesOfPath.size(), sources.size());
    for (auto it = outcomesOfPath.cbegin(); it != outcomesOfPath.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    const Filed filed = readFiled(db(), c.programFolder());
    expectConsistent(filed);
    EXPECT_EQ(filed.tableOfUri.size(), sources.size() - counts[FilterOutcome::Discarded]);
    for (const Filtered &f : std::as_const(filtered)) {
        if (f.outcome == FilterOutcome::Discarded) {
            EXPECT_TRUE(f.uri.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(fx.path(QFileInfo(f.path).fileName()))) << f.path.toStdString();
            continue;
        }
        const Table expectedTable = f.outcome == FilterOutcome::Accepted  ? Table::ValidEmail
                                    : f.outcome == FilterOutcome::Pending ? Table::PendingEmail
                                                                          : Table::RejectedEmail;
        EXPECT_EQ(filed.tableOfUri.value(f.uri, Table::History), expectedTable) << f.uri.toStdString();
        QFile file(f.uri);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.uri.toStdString();
        EXPECT_TRUE(file.readAll() == expectedFiled(storedByPath.value(f.path))) << "not byte for byte: " << f.uri.toStdString();
    }
    EXPECT_EQ(c.stats.TotalGood, counts[FilterOutcome::Accepted]);
    EXPECT_EQ(c.stats.TotalSpam, counts[FilterOutcome::Rejected]);
    for (const auto &box : fx.prompts.asked)
        EXPECT_TRUE(box.box.text.startsWith(QLatin1String("Message header error in"))) << box.box.text.toStdString();

    std::printf("outcomes: accepted %d, pending %d, rejected %d, discarded %d\n", counts[FilterOutcome::Accepted],
                counts[FilterOutcome::Pending], counts[FilterOutcome::Rejected], counts[FilterOutcome::Discarded]);
    EXPECT_GT(counts[FilterOutcome::Accepted], 0);
    EXPECT_GT(counts[FilterOutcome::Pending], 0);
    EXPECT_GT(counts[FilterOutcome::Rejected], 0);
    if (GetParam() == 0) {
        EXPECT_GT(counts[FilterOutcome::Discarded], 0);
    }
}

// --- killed in the middle -------------------------------------------------------------------------

// The chain on a given program folder, set up the same way in the killed runs and the last one.
struct CrashRun {
    explicit CrashRun(const QString &folder) : ctx(folder, &prompts)
    {
        prompts.allowUnexpected = true;
        EXPECT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&smtp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *peer = smtp.nextPendingConnection())
                peer->deleteLater();
        });
        ctx.config.SmtpServer = QStringLiteral("127.0.0.1");
        ctx.config.SmtpServerPort = QString::number(smtp.serverPort());
        ctx.config.DnsblThreshold = 50;
        ctx.config.WordThreshold = 20;
        ctx.config.BlacklistAction = ctx.config.DnsblAction = ctx.config.WordAction = 1;
        EXPECT_TRUE(test::databaseOf(ctx).ensureDatabase());
        dnsbl = std::make_unique<Dnsbl>(ctx, resolver);
        chain = std::make_unique<FilterChain>(ctx, test::databaseOf(ctx), *dnsbl);
    }
    ScriptedPrompts prompts;
    Context ctx;
    TableResolver resolver;
    QTcpServer smtp;
    std::unique_ptr<Dnsbl> dnsbl;
    std::unique_ptr<FilterChain> chain;
};

// Runs only as the child of the test below, which kills it.
TEST(CorpusChainCrashChild, Sweep)
{
    const QString folder = qEnvironmentVariable(CrashFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of CorpusChainCrash";
    CrashRun run(folder);
    runTask(run.chain->processIncoming(), 600000);
}

TEST(CorpusChainCrash, KilledAnywhereLosesNothingAndFilesEachMessageOnce)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QDir().mkpath(dir.filePath(QStringLiteral("incoming")));
    const QStringList sources = filters::allCorpusFiles();
    ASSERT_FALSE(sources.isEmpty());
    QMultiHash<QByteArray, int> expected; // filed bytes -> message
    constexpr int Messages = 400;
    for (int i = 0; i < Messages; ++i) {
        const QByteArray stored = filters::storedFromRaw(corpusMessage(sources[(i * 6) % sources.size()]));
        QFile f(dir.filePath(QStringLiteral("incoming/") + messageName(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stored);
        expected.insert(expectedFiled(stored), i);
    }
    for (const char *list : {"single.txt", "near.txt"}) {
        QFile f(dir.filePath(QLatin1String(list)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(deliveredList(list));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(CrashFolderVariable), folder.path());
    int kills = 0;
    int caughtFiling = 0; // messages a kill left both in incoming and filed
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CorpusChainCrashChild.Sweep")});
        ASSERT_TRUE(child.waitForStarted());
        const int delayMs = 30 + static_cast<int>(QRandomGenerator::global()->bounded(400));
        waitUntil([&] { return child.state() == QProcess::NotRunning; }, delayMs);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            ++kills;
        }
        // waitForFinished answers false for a child that has already ended (a fast run ends before its kill).
        ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
        for (const QString &name : QDir(dir.filePath(QStringLiteral("incoming"))).entryList({QStringLiteral("*.txt")}))
            caughtFiling += QFileInfo::exists(dir.filePath(name)) ? 1 : 0;
    }
    std::printf("killed %d of 12 runs; %d messages caught between filing and release\n", kills, caughtFiling);
    // Whether a kill lands between a filing and its release depends on the machine's speed, so it is
    // reported rather than required; the checks below hold for every kill point.
    if (caughtFiling == 0)
        std::printf("note: no kill came between a filing and its release in this run\n");

    CrashRun last(folder.path());
    runTask(last.chain->processIncoming(), 600000);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("incoming"))).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
    const Filed filed = readFiled(test::databaseOf(last.ctx), folder.path());
    expectConsistent(filed);
    EXPECT_EQ(filed.tableOfUri.size(), Messages) << "nothing discarded here: every message has its row";
    QSet<int> found;
    for (auto it = filed.tableOfUri.cbegin(); it != filed.tableOfUri.cend(); ++it) {
        QFile f(it.key());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<int> candidates = expected.values(f.readAll());
        EXPECT_FALSE(candidates.isEmpty()) << "a filed file that is no message: " << it.key().toStdString();
        for (int c : candidates) {
            if (!found.contains(c)) {
                found.insert(c);
                break;
            }
        }
    }
    EXPECT_EQ(found.size(), Messages);
}

} // namespace
