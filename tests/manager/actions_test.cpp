// The record actions of the database manager on a real mail database with real message files: each
// action's question, the answers Yes and No, the rows and files after it, and the statistics.
#include "research/BlacklistTester.h"
#include "tests/manager/ManagerTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace ostrela;
using namespace ostrela::test;
using namespace ostrela::test::manager;

namespace {

using Answer = Prompts::Answer;
using Run = std::function<QCoro::Task<>(ManagerActions &, ManagerSelection)>;

struct ActionCase {
    const char *name;
    Run run;
    Table table;
    QList<int> range;   // selected records (of 1.txt, 2.txt, 3.txt)
    int current;        // the active row's record
    Answer answer;
    const char *question; // the box asked (its text starts so); empty: no question
    QList<int> stay;    // records still in the table afterwards
    QList<int> valid;   // records now in ValidEmail
    QList<int> gone;    // records whose file is deleted
    int good;           // messages counted as good
    int spam;           // messages counted as spam
};

Run deleting = [](ManagerActions &a, ManagerSelection s) { return a.deleteRecords(std::move(s)); };
Run validating = [](ManagerActions &a, ManagerSelection s) { return a.validate(std::move(s), false); };
Run trusting = [](ManagerActions &a, ManagerSelection s) { return a.validate(std::move(s), true); };
Run blocking = [](ManagerActions &a, ManagerSelection s) { return a.deleteAndBlacklist(std::move(s)); };
Run deletingAll = [](ManagerActions &a, ManagerSelection s) { return a.deleteAll(std::move(s)); };

const Table P = Table::PendingEmail;
const Table R = Table::RejectedEmail;

const ActionCase actionCases[] = {
    {"DeleteOnePending", deleting, P, {1}, 1, Answer::Yes, "Delete?\r\nFromAddress: bob@b.example\r\nFromAlias: \r\nTopic: Second\r\n",
     {0, 2}, {}, {1}, 0, 1},
    {"DeleteRangeOfPending", deleting, P, {0, 1, 2}, 0, Answer::Yes, "Delete this range of records?\r\n", {}, {}, {0, 1, 2}, 0, 3},
    {"DeleteAnsweredNo", deleting, P, {0, 1}, 0, Answer::No, "Delete this range of records?", {0, 1, 2}, {}, {}, 0, 0},
    {"DeleteRejectedCountsNothing", deleting, R, {0}, 0, Answer::Yes, "Delete?\r\nFromAddress: alice", {1, 2}, {}, {0}, 0, 0},
    {"ValidatePending", validating, P, {0, 1}, 1, Answer::Yes, "Validate?\r\nFromAddress: bob@b.example", {0, 2}, {1}, {}, 1, 0},
    {"ValidateAnsweredNoCountsNothing", validating, P, {1}, 1, Answer::No, "Validate?", {0, 1, 2}, {}, {}, 0, 0},
    {"ValidateRejected", validating, R, {2}, 2, Answer::Yes, "Validate?\r\nFromAddress: carol", {0, 1}, {2}, {}, 1, 0},
    {"ValidateAndWhitelist", trusting, P, {0}, 0, Answer::Yes, "Validate and Whitelist?\r\nFromAddress: alice", {1, 2}, {0}, {}, 1, 0},
    {"ValidateAndWhitelistAnsweredNo", trusting, P, {0}, 0, Answer::No, "Validate and Whitelist?", {0, 1, 2}, {}, {}, 0, 0},
    {"DeleteAndBlacklistPendingCountsOnce", blocking, P, {0, 1, 2}, 1, Answer::Yes,
     "Delete this email and add sender to Blacklist?\r\nFromAddress: bob", {0, 2}, {}, {1}, 0, 1},
    {"DeleteAndBlacklistRejected", blocking, R, {0}, 0, Answer::Yes, "Delete this email", {1, 2}, {}, {0}, 0, 1},
    {"DeleteAndBlacklistAnsweredNo", blocking, R, {0}, 0, Answer::No, "Delete this email", {0, 1, 2}, {}, {}, 0, 0},
    {"DeleteAllPendingCountsNothing", deletingAll, P, {0}, 0, Answer::Yes, "Delete all, are you sure?", {}, {}, {0, 1, 2}, 0, 0},
    {"DeleteAllAnsweredNo", deletingAll, P, {0}, 0, Answer::No, "Delete all, are you sure?", {0, 1, 2}, {}, {}, 0, 0},
};

class RecordActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(RecordActions, AskThenActOnTheChosenRecords)
{
    const ActionCase &c = GetParam();
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(c.table);
    const StatsRecord before = m.ctx().stats;
    m.fx.prompts.expect(QString::fromLatin1(c.question), c.answer);
    int refreshes = 0;
    QObject::connect(m.actions.get(), &ManagerActions::finished, [&refreshes] { ++refreshes; });

    runTask(c.run(*m.actions, m.select(c.table, filed, c.range, c.current)));

    ASSERT_EQ(m.fx.prompts.asked.size(), 1);
    EXPECT_TRUE(m.fx.prompts.asked[0].box.text.startsWith(QString::fromLatin1(c.question)))
        << m.fx.prompts.asked[0].box.text.toStdString();
    QStringList stay;
    for (int i : c.stay)
        stay.append(filed[i].file);
    EXPECT_EQ(m.uris(c.table), stay);
    QStringList valid;
    for (int i : c.valid)
        valid.append(filed[i].file);
    EXPECT_EQ(m.uris(Table::ValidEmail), valid);
    for (int i = 0; i < filed.size(); ++i)
        EXPECT_EQ(QFileInfo::exists(filed[i].file), !c.gone.contains(i)) << filed[i].file.toStdString();

    qint64 goodBytes = 0;
    for (int i : c.valid)
        goodBytes += filed[i].size;
    qint64 spamBytes = 0;
    if (c.spam > 0)
        for (int i : c.gone)
            spamBytes += filed[i].size;
    const StatsRecord &after = m.ctx().stats;
    EXPECT_EQ(after.TotalGood - before.TotalGood, c.good);
    EXPECT_EQ(after.TodayGood - before.TodayGood, c.good);
    EXPECT_EQ(after.TotalGoodBytes - before.TotalGoodBytes, double(goodBytes));
    EXPECT_EQ(after.TotalSpam - before.TotalSpam, c.spam);
    EXPECT_EQ(after.TodaySpamBytes - before.TodaySpamBytes, double(spamBytes));
    EXPECT_EQ(refreshes, c.answer == Answer::Yes ? 1 : 0);
    m.fx.prompts.verifyAllAsked();
}

INSTANTIATE_TEST_SUITE_P(Manager, RecordActions, ::testing::ValuesIn(actionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecordActions, ValidatedMessageKeepsItsFileAndIsServedFromValidEmail)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    m.fx.prompts.expect(QStringLiteral("Validate?"), Answer::Yes);
    runTask(m.actions->validate(m.select(P, filed, {0}, 0), false));
    const QList<MailRow> valid = m.rows(Table::ValidEmail);
    ASSERT_EQ(valid.size(), 1);
    EXPECT_EQ(valid[0].URI, filed[0].file);
    EXPECT_EQ(valid[0].FromAddress, QStringLiteral("alice@a.example"));
    EXPECT_EQ(valid[0].Topic, QStringLiteral("First"));
    EXPECT_EQ(valid[0].Size, std::optional<double>(filed[0].size));
    EXPECT_TRUE(QFileInfo::exists(filed[0].file));
}

TEST(RecordActions, TheSendersJoinTheirListsWithTheNameFromTheMessage)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    m.fx.prompts.expect(QStringLiteral("Validate and Whitelist?"), Answer::Yes);
    m.fx.prompts.expect(QStringLiteral("Delete this email"), Answer::Yes);
    m.fx.prompts.expect(QStringLiteral("Delete this email"), Answer::Yes);
    runTask(m.actions->validate(m.select(P, filed, {0}, 0), true));
    runTask(m.actions->deleteAndBlacklist(m.select(P, filed, {1}, 1)));
    runTask(m.actions->deleteAndBlacklist(m.select(P, filed, {2}, 2)));
    EXPECT_EQ(m.entries(Table::WhiteList), QStringList{QStringLiteral("alice@a.example|Alice")});
    // A From line without a display name gives the memo "[NONE]".
    EXPECT_EQ(m.entries(Table::BlackList),
              (QStringList{QStringLiteral("bob@b.example|[NONE]"), QStringLiteral("carol@c.example|Carol")}));
    m.fx.prompts.verifyAllAsked();
}

TEST(RecordActions, ActionsThatNeedAMessageFileDoNothingOnAList)
{
    ManagerFixture m;
    ASSERT_TRUE(m.db().addListEntryUnlessPresent(Table::WhiteList, QStringLiteral("a@b.example"), QString()).value_or(false));
    const QList<RecordKey> keys = m.db().recordKeys(Table::WhiteList).value();
    ManagerSelection s{Table::WhiteList, keys, keys.first()};
    runTask(m.actions->validate(s, false));
    runTask(m.actions->validate(s, true));
    runTask(m.actions->deleteAndBlacklist(s));
    runTask(m.actions->retest(s));
    runTask(m.actions->viewEmail(s));
    runTask(m.actions->research(s));
    EXPECT_TRUE(m.fx.prompts.asked.isEmpty());
    EXPECT_EQ(m.entries(Table::WhiteList), QStringList{QStringLiteral("a@b.example|")});
    EXPECT_TRUE(m.viewed.isEmpty());
    EXPECT_TRUE(m.researched.isEmpty());
}

TEST(RecordActions, DeleteAllEmptiesAList)
{
    ManagerFixture m;
    for (const char *address : {"a@x.example", "spam", "b@y.example"})
        m.db().addListEntryUnlessPresent(Table::BlackList, QLatin1String(address), QString());
    const QList<RecordKey> keys = m.db().recordKeys(Table::BlackList).value();
    m.fx.prompts.expect(QStringLiteral("Delete all, are you sure?"), Answer::Yes);
    runTask(m.actions->deleteAll(ManagerSelection{Table::BlackList, {keys[1]}, keys[1]}));
    EXPECT_TRUE(m.entries(Table::BlackList).isEmpty());
    ASSERT_EQ(m.fx.prompts.asked.size(), 1);
    EXPECT_EQ(m.fx.prompts.asked[0].box.title, QStringLiteral("Please Confirm"));
}

TEST(RecordActions, AnEmptySelectionDoesNothing)
{
    ManagerFixture m;
    m.fileThree(P);
    const ManagerSelection none{P, {}, std::nullopt};
    runTask(m.actions->deleteRecords(none));
    runTask(m.actions->deleteAll(none));
    runTask(m.actions->validate(none, false));
    runTask(m.actions->archive(none, true));
    EXPECT_TRUE(m.fx.prompts.asked.isEmpty());
    EXPECT_EQ(m.rows(P).size(), 3);
}

TEST(RecordActions, ViewEmailGivesTheFileOrSaysItCannotBeFound)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    runTask(m.actions->viewEmail(m.select(P, filed, {0}, 0)));
    EXPECT_EQ(m.viewed, QStringList{filed[0].file});
    QFile::remove(filed[1].file);
    m.fx.prompts.expect(QStringLiteral("Cannot find - \r\n") + filed[1].file);
    runTask(m.actions->viewEmail(m.select(P, filed, {1}, 1)));
    EXPECT_EQ(m.viewed.size(), 1);
    ASSERT_EQ(m.fx.prompts.asked.size(), 1);
    EXPECT_EQ(m.fx.prompts.asked[0].box.title, QStringLiteral("Error"));
}

// Research hands the header's lines to the tester's own Research, which the complaint editor uses
// too: the tester shows them, empties its results and status, runs "Go!" on them and adds its hint.
TEST(RecordActions, ResearchHandsTheHeaderLinesToTheTester)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    QStringList scanned;
    BlacklistTester tester({m.ctx().testerHeader, m.ctx().testerResults, m.ctx().testerStatus, m.ctx().testerMailServer},
                           [&scanned](QString header) -> QCoro::Task<> {
                               scanned.append(header);
                               co_return;
                           },
                           m.fx.prompts);
    m.seams.research = [&tester](QString header) { return tester.research(std::move(header)); };
    m.makeActions(m.fx.prompts);
    m.ctx().testerResults.setText(QStringLiteral("old results"));
    m.ctx().testerStatus.setText(QStringLiteral("old status"));
    runTask(m.actions->research(m.select(P, filed, {2}, 2)));
    // The header's lines, each ending in CR LF as in the file, the status line first.
    const QString header = m.ctx().testerHeader.text();
    EXPECT_TRUE(header.startsWith(QStringLiteral("+OK message follows\r\nFrom: Carol <carol@c.example>\r\n")));
    EXPECT_TRUE(header.endsWith(QStringLiteral("\r\n\r\n")));
    EXPECT_FALSE(header.contains(QStringLiteral("Hello."))) << "the body is not part of it";
    EXPECT_TRUE(m.ctx().testerResults.text().isEmpty());
    EXPECT_EQ(m.ctx().testerStatus.text(), BlacklistTester::researchHint());
    EXPECT_EQ(scanned, QStringList{header}) << "Go! tests the header put into the box";
    EXPECT_EQ(m.fx.prompts.shown, QList<Prompts::Window>{Prompts::Window::BlacklistTester});
    // A record whose file is gone ends the action silently.
    QFile::remove(filed[0].file);
    runTask(m.actions->research(m.select(P, filed, {0}, 0)));
    EXPECT_EQ(scanned.size(), 1);
}

TEST(RecordActions, RetestFilesTheMessageAnewThroughTheFilterChain)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    // bob is trusted now: his pending message is accepted when retested.
    m.db().addListEntryUnlessPresent(Table::WhiteList, QStringLiteral("bob@b.example"), QString());
    const StatsRecord before = m.ctx().stats;
    m.fx.prompts.expect(QStringLiteral("Retest?\r\nFromAddress: bob@b.example"), Answer::Yes);
    runTask(m.actions->retest(m.select(P, filed, {1}, 1)));
    EXPECT_TRUE(m.settle());
    // One record selected: the question names it, and it alone is retested.
    EXPECT_EQ(m.uris(P), (QStringList{filed[0].file, filed[2].file}));
    EXPECT_EQ(m.uris(Table::ValidEmail), QStringList{filed[1].file});
    EXPECT_TRUE(QFileInfo::exists(filed[1].file));
    EXPECT_TRUE(m.incomingNames().isEmpty());
    // Counted once, by the chain's verdict.
    EXPECT_EQ(m.ctx().stats.TotalGood - before.TotalGood, 1);
    EXPECT_EQ(m.ctx().stats.TotalSpam - before.TotalSpam, 0);
    EXPECT_TRUE(m.fx.prompts.shown.contains(Prompts::Window::BlacklistTester));
    EXPECT_EQ(m.statusEntries().value(0), QStringLiteral("From: bob@b.example\r\nAccepted because of WHITELIST."));
    m.fx.prompts.verifyAllAsked();
}

TEST(RecordActions, RetestAnsweredNoOrWithoutAFileChangesNothing)
{
    ManagerFixture m;
    const QList<Filed> filed = m.fileThree(P);
    m.fx.prompts.expect(QStringLiteral("Retest?"), Answer::No);
    runTask(m.actions->retest(m.select(P, filed, {0}, 0)));
    QFile::remove(filed[1].file);
    runTask(m.actions->retest(m.select(P, filed, {1}, 1)));
    EXPECT_EQ(m.rows(P).size(), 3);
    EXPECT_EQ(m.fx.prompts.asked.size(), 1);
    EXPECT_TRUE(m.incomingNames().isEmpty());
}

TEST(RecordActions, AddNewRecordAddsAnEmptyRow)
{
    ManagerFixture m;
    runTask(m.actions->addNewRecord(Table::Topics));
    const QList<ListEntry> topics = m.db().listEntries(Table::Topics).value();
    ASSERT_EQ(topics.size(), 1);
    EXPECT_TRUE(topics[0].entry.isNull());
}

TEST(RecordActions, CompactRemovesMarkedAndOrphanedRecordsWithTheirFiles)
{
    ManagerFixture m;
    const QList<Filed> valid = {m.file(Table::ValidEmail, QStringLiteral("v1.txt"), QStringLiteral("a@x.example"), QString(), QStringLiteral("A")),
                                m.file(Table::ValidEmail, QStringLiteral("v2.txt"), QStringLiteral("b@x.example"), QString(), QStringLiteral("B"))};
    const QList<Filed> pending = m.fileThree(P);
    m.db().setDeleteMarks(Table::ValidEmail, {valid[0].key.rowid}, true);
    QFile::remove(pending[1].file);
    runTask(m.actions->compact());
    EXPECT_EQ(m.uris(Table::ValidEmail), QStringList{valid[1].file});
    EXPECT_FALSE(QFileInfo::exists(valid[0].file));
    EXPECT_EQ(m.uris(P), (QStringList{pending[0].file, pending[2].file}));
}

TEST(RecordActions, CompactLeavesValidEmailWhileAPop3SessionHoldsIt)
{
    ManagerFixture m;
    const Filed marked = m.file(Table::ValidEmail, QStringLiteral("v1.txt"), QStringLiteral("a@x.example"), QString(), QStringLiteral("A"));
    m.db().setDeleteMarks(Table::ValidEmail, {marked.key.rowid}, true);
    m.seams.pop3SessionOpen = [] { return true; };
    m.makeActions(m.fx.prompts);
    runTask(m.actions->compact());
    EXPECT_EQ(m.uris(Table::ValidEmail), QStringList{marked.file});
}

} // namespace
