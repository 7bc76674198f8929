// Long work in the database manager: an archive written aside with its progress and its Stop, and a
// retest of many records that stops only between two whole records.
#include "manager/MessageArchive.h"
#include "tests/manager/ManagerTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <random>

using namespace ostrela;
using namespace ostrela::test;
using namespace ostrela::test::manager;

namespace {

using Answer = Prompts::Answer;
constexpr Table P = Table::PendingEmail;

// Bodies deflate cannot shrink much, so the archive takes many steps of libzip's writing.
QByteArray letters(int count, unsigned seed)
{
    std::minstd_rand random(seed);
    QByteArray bytes;
    bytes.reserve(count + 2);
    for (int i = 0; i < count; ++i)
        bytes.append(i % 70 == 69 ? '\n' : char('A' + random() % 26));
    return bytes.replace("\n", "\r\n") + "\r\n";
}

QList<Filed> fileMany(ManagerFixture &m, int count, int bodySize)
{
    QList<Filed> filed;
    for (int i = 0; i < count; ++i)
        filed.append(m.file(P, QStringLiteral("m%1.txt").arg(i), QStringLiteral("s%1@x.example").arg(i), QString(),
                            QStringLiteral("Message %1").arg(i), letters(bodySize, unsigned(i + 1))));
    return filed;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString logText(ManagerFixture &m)
{
    return QString::fromLatin1(m.fx.readFile(QStringLiteral("log.txt")));
}

QStringList filesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Stopped halfway through libzip's writing: no archive is made, an existing one keeps its bytes,
// and nothing is left beside it. The progress rises from 0 towards 1 on the way.
TEST(ArchiveStop, HalfwayLeavesNoArchiveAndAnOldOneAsItWas)
{
    ManagerFixture m;
    const QList<Filed> filed = fileMany(m, 12, 60000);
    QStringList files;
    for (const Filed &f : filed)
        files.append(f.file);
    const QString folder = m.ctx().path(QStringLiteral("zips"));
    QDir().mkpath(folder);

    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "into an existing archive" : "into a new archive");
        const QString zip = QDir(folder).filePath(existing ? QStringLiteral("old.zip") : QStringLiteral("new.zip"));
        QByteArray before;
        if (existing) {
            ASSERT_TRUE(writeMessageArchive(zip, {files.first()}).written);
            before = bytesOf(zip);
        }
        QList<double> seen;
        bool stop = false;
        ArchiveControl control;
        control.progress = [&](double fraction) {
            seen.append(fraction);
            stop = stop || fraction >= 0.5;
        };
        control.stopRequested = [&] { return stop; };
        const ArchiveResult result = writeMessageArchive(zip, files.mid(1), control);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.written);
        EXPECT_TRUE(result.failedFile.isEmpty());
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_LT(seen.first(), 0.5);
        EXPECT_GE(seen.last(), 0.5);
        EXPECT_LT(seen.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(bytesOf(zip), before);
        EXPECT_EQ(filesOf(folder), existing ? QStringList{QStringLiteral("old.zip")} : QStringList{});
    }
    // The same files, not stopped: the progress reaches the whole.
    QList<double> seen;
    ArchiveControl control;
    control.progress = [&](double fraction) { seen.append(fraction); };
    control.stopRequested = [] { return false; };
    const ArchiveResult whole = writeMessageArchive(QDir(folder).filePath(QStringLiteral("whole.zip")), files, control);
    EXPECT_TRUE(whole.written);
    EXPECT_EQ(whole.added, files.size());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_DOUBLE_EQ(seen.last(), 1.0);
}

// "Archive and Delete" writes aside and follows the writing in the manager's progress; the records
// go only after the archive is whole.
TEST(ArchiveProgress, ArchiveAndDeleteFollowsTheWritingThenDeletes)
{
    ManagerFixture m;
    const QList<Filed> filed = fileMany(m, 20, 30000);
    m.archiveChoice = m.ctx().path(QStringLiteral("all.zip"));
    m.fx.prompts.expect(QStringLiteral("Archive files?"), Answer::Yes);
    WorkProgress &progress = m.actions->progress();
    QList<qint64> shares;
    QString what;
    bool deletedWhileRunning = false;
    QObject::connect(&progress, &WorkProgress::changed, [&] {
        if (!progress.running())
            return;
        what = progress.what();
        shares.append(progress.done());
        deletedWhileRunning = deletedWhileRunning || m.rows(P).size() != filed.size();
    });
    ManagerSelection all;
    all.table = P;
    for (const Filed &f : filed)
        all.range.append(f.key);
    all.current = filed.first().key;
    runTask(m.actions->archive(all, true));
    EXPECT_EQ(what, QStringLiteral("Archiving 20 messages"));
    EXPECT_EQ(progress.measure(), WorkProgress::Measure::Thousandths);
    ASSERT_FALSE(shares.isEmpty());
    EXPECT_EQ(shares.first(), 0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_FALSE(progress.running());
    EXPECT_FALSE(deletedWhileRunning);
    EXPECT_TRUE(m.rows(P).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(m.archiveChoice));
    m.fx.prompts.verifyAllAsked();
}

// Stop asked while the archive is being written: no zip, nothing deleted, no box, a log line.
TEST(ArchiveProgress, StopDropsTheArchiveAndDeletesNothing)
{
    ManagerFixture m;
    const QList<Filed> filed = fileMany(m, 20, 30000);
    m.archiveChoice = m.ctx().path(QStringLiteral("stopped.zip"));
    m.fx.prompts.expect(QStringLiteral("Archive files?"), Answer::Yes);
    WorkProgress &progress = m.actions->progress();
    QObject::connect(&progress, &WorkProgress::changed, [&] {
        if (progress.running())
            progress.requestStop();
    });
    ManagerSelection all;
    all.table = P;
    for (const Filed &f : filed)
        all.range.append(f.key);
    all.current = filed.first().key;
    runTask(m.actions->archive(all, true));
    EXPECT_FALSE(progress.running());
    EXPECT_FALSE(QFileInfo::exists(m.archiveChoice));
    EXPECT_EQ(filesOf(m.ctx().programFolder()).filter(QStringLiteral("stopped")), QStringList{});
    EXPECT_EQ(m.rows(P).size(), filed.size());
    for (const Filed &f : filed)
        EXPECT_TRUE(QFileInfo::exists(f.file));
    EXPECT_TRUE(logText(m).contains(QStringLiteral("Archive stopped; %1 was not written.").arg(m.archiveChoice)));
    m.fx.prompts.verifyAllAsked();
}

// A range retests every record of it, one after the other, counted in the progress.
TEST(RetestProgress, EveryRecordOfTheRangeIsRetested)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    for (const char *sender : {"alice@a.example", "bob@b.example", "carol@c.example"})
        m.db().addListEntryUnlessPresent(Table::WhiteList, QLatin1String(sender), QString());
    WorkProgress &progress = m.actions->progress();
    QList<qint64> counts;
    QObject::connect(&progress, &WorkProgress::changed, [&] {
        if (progress.running())
            counts.append(progress.done());
    });
    m.fx.prompts.expect(QStringLiteral("Retest this range of records?\r\n"), Answer::Yes);
    runTask(m.actions->retest(m.select(P, filed, {0, 1, 2}, 1)));
    EXPECT_TRUE(m.settle());
    EXPECT_TRUE(m.rows(P).isEmpty());
    EXPECT_EQ(m.uris(Table::ValidEmail), (QStringList{filed[0].file, filed[1].file, filed[2].file}));
    EXPECT_EQ(counts, (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(progress.total(), 3);
    EXPECT_EQ(progress.what(), QStringLiteral("Retesting 3 messages"));
    EXPECT_EQ(m.fx.prompts.asked.first().box.title, QStringLiteral("Retest?"));
    m.fx.prompts.verifyAllAsked();
}

// Stop pressed while the first record is being retested: that record is filed anew whole, the
// others stay as they were, and nothing waits in incoming.
TEST(RetestProgress, StopEndsAfterTheRecordBeingRetested)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    m.db().addListEntryUnlessPresent(Table::WhiteList, QStringLiteral("alice@a.example"), QString());
    WorkProgress &progress = m.actions->progress();
    // The first record leaves PendingEmail in the middle of its retest.
    QObject::connect(&m.db(), &MailDatabase::changed, [&](Table table) {
        if (table == P && progress.running())
            progress.requestStop();
    });
    m.fx.prompts.expect(QStringLiteral("Retest this range of records?"), Answer::Yes);
    runTask(m.actions->retest(m.select(P, filed, {0, 1, 2}, 0)));
    EXPECT_TRUE(m.settle());
    EXPECT_FALSE(progress.running());
    EXPECT_EQ(m.uris(Table::ValidEmail), QStringList{filed[0].file});
    EXPECT_EQ(m.uris(P), (QStringList{filed[1].file, filed[2].file}));
    for (const Filed &f : filed)
        EXPECT_TRUE(QFileInfo::exists(f.file));
    EXPECT_TRUE(m.incomingNames().isEmpty());
    EXPECT_TRUE(logText(m).contains(QStringLiteral("Retest stopped after 1 of 3 records.")));
    m.fx.prompts.verifyAllAsked();
}

// While one long piece of work runs, another archive or retest does nothing.
TEST(RetestProgress, OneLongWorkAtATime)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    m.actions->progress().begin(QStringLiteral("Retest"), 3);
    runTask(m.actions->retest(m.select(P, filed, {0, 1}, 0)));
    runTask(m.actions->archive(m.select(P, filed, {0, 1}, 0), true));
    EXPECT_TRUE(m.fx.prompts.asked.isEmpty());
    EXPECT_EQ(m.rows(P).size(), 3);
    m.actions->progress().finish();
}

} // namespace
