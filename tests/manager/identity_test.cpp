// Actions act on the records the user chose even when the table changes while their question is
// open, and a move between tables is never half done: killed between its two writes, the message is
// in exactly one table.
#include "tests/manager/ManagerTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QSqlDriver>

#include <sqlite3.h>

#include <csignal>

using namespace ostrela;
using namespace ostrela::test;
using namespace ostrela::test::manager;

namespace {

// Questions stay open until the test answers them.
class HeldPrompts : public QObject, public Prompts {
    Q_OBJECT
public:
    QCoro::Task<Answer> ask(Box box) override
    {
        asked.append(box);
        const QPointer<HeldPrompts> self(this);
        co_await qCoro(this, &HeldPrompts::answered);
        co_return self ? m_answer : box.defaultAnswer;
    }
    void showWindow(Window) override {}
    void answer(Answer a)
    {
        m_answer = a;
        emit answered();
    }
    QList<Box> asked;

signals:
    void answered();

private:
    Answer m_answer = Answer::No;
};

struct HeldFixture : ManagerFixture {
    HeldPrompts held;
    HeldFixture() { makeActions(held); }

    // Starts the action, which stops at its question.
    void start(QCoro::Task<> action)
    {
        m_running = std::make_unique<QCoro::Task<>>(std::move(action));
        ASSERT_TRUE(waitUntil([this] { return !held.asked.isEmpty(); }, 5000));
    }
    void answerAndFinish(Prompts::Answer a)
    {
        held.answer(a);
        runTask(std::move(*m_running));
    }

private:
    std::unique_ptr<QCoro::Task<>> m_running;
};

TEST(SelectionIdentity, ADeletionActsOnTheChosenRecordsAfterTheGridChanged)
{
    HeldFixture m;
    const QList<Filed> filed = m.fileThree(Table::PendingEmail);
    m.start(m.actions->deleteRecords(m.select(Table::PendingEmail, filed, {1, 2}, 1)));
    // Meanwhile the first row is purged and a new message is filed: every row number moves.
    QFile::remove(filed[0].file);
    m.db().purgeMailTables();
    const Filed arrived = m.file(Table::PendingEmail, QStringLiteral("4.txt"), QStringLiteral("dave@d.example"), QString(),
                                 QStringLiteral("Fourth"));
    m.answerAndFinish(Prompts::Answer::Yes);
    EXPECT_EQ(m.uris(Table::PendingEmail), QStringList{arrived.file});
    EXPECT_FALSE(QFileInfo::exists(filed[1].file));
    EXPECT_FALSE(QFileInfo::exists(filed[2].file));
    EXPECT_TRUE(QFileInfo::exists(arrived.file));
}

TEST(SelectionIdentity, ARecordNumberTakenOverByANewMessageIsNotActedOn)
{
    HeldFixture m;
    const QList<Filed> filed = m.fileThree(Table::PendingEmail);
    m.start(m.actions->validate(m.select(Table::PendingEmail, filed, {2}, 2), false));
    // The chosen message is purged; the next one filed gets its row number.
    QFile::remove(filed[2].file);
    m.db().purgeMailTables();
    const Filed arrived = m.file(Table::PendingEmail, QStringLiteral("4.txt"), QStringLiteral("dave@d.example"), QString(),
                                 QStringLiteral("Fourth"));
    ASSERT_EQ(arrived.key.rowid, filed[2].key.rowid);
    const double goodBefore = m.ctx().stats.TotalGood;
    m.answerAndFinish(Prompts::Answer::Yes);
    EXPECT_TRUE(m.uris(Table::ValidEmail).isEmpty());
    EXPECT_EQ(m.uris(Table::PendingEmail), (QStringList{filed[0].file, filed[1].file, arrived.file}));
    EXPECT_EQ(m.ctx().stats.TotalGood, goodBefore);
}

TEST(SelectionIdentity, DeleteAllLeavesMailFiledWhileItsQuestionWasOpen)
{
    HeldFixture m;
    const QList<Filed> filed = m.fileThree(Table::RejectedEmail);
    m.start(m.actions->deleteAll(m.select(Table::RejectedEmail, filed, {0}, 0)));
    const Filed arrived = m.file(Table::RejectedEmail, QStringLiteral("4.txt"), QStringLiteral("dave@d.example"), QString(),
                                 QStringLiteral("[WORDS]Fourth"));
    m.answerAndFinish(Prompts::Answer::Yes);
    EXPECT_EQ(m.uris(Table::RejectedEmail), QStringList{arrived.file});
}

// --- a move killed in the middle --------------------------------------------------------------

// The child's side: this test binary run again on the parent's folder, killed by its own write.
const char *const kChildFolder = "OSTRELA_MOVE_CHILD_FOLDER";
const char *const kChildKillAt = "OSTRELA_MOVE_CHILD_KILL_AT";
const char *const kChildRowid = "OSTRELA_MOVE_CHILD_ROWID";
const char *const kChildUri = "OSTRELA_MOVE_CHILD_URI";

sqlite3 *handleOf(QSqlDatabase db)
{
    const QVariant v = db.driver()->handle();
    return v.isValid() ? *static_cast<sqlite3 *const *>(v.data()) : nullptr;
}

// "insert": right after the new ValidEmail row is written; "delete": right after the old row is
// removed; both before the transaction commits.
void killOnWrite(void *target, int operation, const char *, const char *table, sqlite3_int64)
{
    const QByteArray at = *static_cast<QByteArray *>(target);
    if ((at == "insert" && operation == SQLITE_INSERT && qstricmp(table, "ValidEmail") == 0)
        || (at == "delete" && operation == SQLITE_DELETE && qstricmp(table, "PendingEmail") == 0))
        std::raise(SIGKILL);
}

TEST(MoveKilledChild, ValidateUntilKilled)
{
    if (qEnvironmentVariableIsEmpty(kChildFolder))
        GTEST_SKIP() << "run by MoveKilled as its child";
    ScriptedPrompts prompts;
    Context ctx(qEnvironmentVariable(kChildFolder), &prompts);
    readStats(ctx);
    MailDatabase db(ctx.programFolder());
    RecordOperations operations(ctx, db);
    // Validate writes through the list slot; every write there is watched.
    sqlite3 *handle = handleOf(db.connection(Slot::List));
    ASSERT_NE(handle, nullptr);
    QByteArray at = qgetenv(kChildKillAt);
    sqlite3_update_hook(handle, killOnWrite, &at);
    const RecordKey key{qEnvironmentVariable(kChildRowid).toLongLong(), qEnvironmentVariable(kChildUri)};
    operations.validate(Table::PendingEmail, key, false);
    ADD_FAILURE() << "the move was not killed";
}

class MoveKilled : public ::testing::TestWithParam<const char *> {};

TEST_P(MoveKilled, LeavesTheMessageInExactlyOneTable)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(Table::PendingEmail);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildFolder), m.ctx().programFolder());
    env.insert(QLatin1String(kChildKillAt), QLatin1String(GetParam()));
    env.insert(QLatin1String(kChildRowid), QString::number(filed[1].key.rowid));
    env.insert(QLatin1String(kChildUri), filed[1].file);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MoveKilledChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // The file as the next start finds it.
    MailDatabase after(m.ctx().programFolder());
    const QList<MailRow> pending = after.listMail(Table::PendingEmail).value_or(QList<MailRow>());
    const QList<MailRow> valid = after.listMail(Table::ValidEmail).value_or(QList<MailRow>());
    EXPECT_EQ(pending.size(), 3);
    EXPECT_TRUE(valid.isEmpty());
    int found = 0;
    for (const QList<MailRow> &rows : {pending, valid})
        for (const MailRow &row : rows)
            found += row.URI == filed[1].file;
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(QFileInfo::exists(filed[1].file));
}

INSTANTIATE_TEST_SUITE_P(Manager, MoveKilled, ::testing::Values("insert", "delete"));

TEST(MoveKilled, AfterTheCommitTheMessageIsInTheNewTableOnly)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(Table::PendingEmail);
    ASSERT_TRUE(m.operations.validate(Table::PendingEmail, filed[1].key, false).done());
    MailDatabase after(m.ctx().programFolder());
    EXPECT_EQ(after.listMail(Table::PendingEmail).value().size(), 2);
    ASSERT_EQ(after.listMail(Table::ValidEmail).value().size(), 1);
    EXPECT_EQ(after.listMail(Table::ValidEmail).value()[0].URI, filed[1].file);
}

} // namespace

#include "identity_test.moc"
