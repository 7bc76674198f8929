// Mail that needs the user: what a check filed for a decision gives one notice at the check's end,
// and the number waiting follows the pending table.
#include "app/WaitingMail.h"

#include "mail/MailDatabase.h"
#include "settings/Context.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

MailRow pendingRow(int n)
{
    MailRow row;
    row.FromAddress = QStringLiteral("someone%1@example.test").arg(n);
    row.TimeDate = QStringLiteral("Mon, 1 Jan 2024 10:00:00 +0000");
    row.Size = 100;
    row.URI = QStringLiteral("/nowhere/%1.txt").arg(n);
    return row;
}

struct Rig {
    ProgramFixture fx;
    MailDatabase database{fx.ctx->programFolder()};
    bool noticesOn = true;
    WaitingMail waiting{database, [this] { return noticesOn; }};
    QSignalSpy notices{&waiting, &WaitingMail::noticeReady};
    QSignalSpy counts{&waiting, &WaitingMail::waitingChanged};

    Rig() { EXPECT_TRUE(database.ensureDatabase()) << database.lastError().toStdString(); }
    void filePending(int n)
    {
        ASSERT_TRUE(database.insertMail(Table::PendingEmail, pendingRow(n)));
        waiting.messageFiltered(FilterOutcome::Pending);
    }
};

} // namespace

TEST(WaitingMail, ACheckThatFiledMailForADecisionSaysSoOnceAtItsEnd)
{
    const struct {
        const char *name;
        QList<FilterOutcome> outcomes;
        bool noticesOn;
        bool inCheck;
        const char *text; // nullptr: no notice
    } cases[] = {
        {"nothing held", {FilterOutcome::Accepted, FilterOutcome::Discarded}, true, true, nullptr},
        {"pending", {FilterOutcome::Pending, FilterOutcome::Accepted, FilterOutcome::Pending}, true, true,
         "2 email(s) waiting for review\n2 new from the last check.\nClick here to open the database manager."},
        {"rejected kept", {FilterOutcome::Rejected}, true, true,
         "0 email(s) waiting for review\n1 rejected message(s) kept.\nClick here to open the database manager."},
        {"both", {FilterOutcome::Rejected, FilterOutcome::Pending}, true, true,
         "1 email(s) waiting for review\n1 new from the last check.\n1 rejected message(s) kept.\n"
         "Click here to open the database manager."},
        {"notices off", {FilterOutcome::Pending}, false, true, nullptr},
        {"filed outside a check (a Retest)", {FilterOutcome::Pending}, true, false, nullptr},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.noticesOn = c.noticesOn;
        if (c.inCheck)
            rig.waiting.checkStarted();
        int n = 0;
        for (FilterOutcome outcome : c.outcomes) {
            if (outcome == FilterOutcome::Pending)
                rig.filePending(++n);
            else
                rig.waiting.messageFiltered(outcome);
        }
        EXPECT_EQ(rig.notices.count(), 0) << c.name << ": nothing before the check ends";
        rig.waiting.checkEnded();
        if (!c.text) {
            EXPECT_EQ(rig.notices.count(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(rig.notices.count(), 1) << c.name;
        EXPECT_EQ(rig.notices.at(0).at(0).toString(), waitingNoticeTitle);
        EXPECT_EQ(rig.notices.at(0).at(1).toString(), QString::fromUtf8(c.text)) << c.name;
        // The next check that files nothing says nothing.
        rig.waiting.checkStarted();
        rig.waiting.messageFiltered(FilterOutcome::Accepted);
        rig.waiting.checkEnded();
        EXPECT_EQ(rig.notices.count(), 1) << c.name;
    }
}

TEST(WaitingMail, TheNumberWaitingFollowsThePendingTable)
{
    Rig rig;
    rig.waiting.recount();
    ASSERT_EQ(rig.counts.count(), 1);
    EXPECT_EQ(rig.counts.at(0).at(0).toInt(), 0);

    rig.filePending(1); // outside a check: counted all the same
    rig.filePending(2);
    EXPECT_EQ(rig.waiting.waiting(), 2);
    EXPECT_EQ(rig.counts.last().at(0).toInt(), 2);

    const std::optional<QList<MailRow>> rows = rig.database.listMail(Table::PendingEmail);
    ASSERT_TRUE(rows && rows->size() == 2);
    ASSERT_TRUE(rig.database.deleteRows(Table::PendingEmail, {rows->first().rowid}));
    EXPECT_EQ(rig.waiting.waiting(), 1);
    EXPECT_EQ(rig.counts.last().at(0).toInt(), 1);

    // A change of another table, or a count that stays, gives no signal.
    const qsizetype given = rig.counts.count();
    ASSERT_TRUE(rig.database.insertMail(Table::ValidEmail, pendingRow(3)));
    rig.waiting.recount();
    EXPECT_EQ(rig.counts.count(), given);
}
