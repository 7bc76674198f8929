// The statistics of each day in the mail database: the counters add to the row of the day, and the
// chart's span of days is filled with zeros where nothing was counted.
#include "mail/DailyCounts.h"
#include "mail/MailDatabase.h"
#include "settings/Context.h"
#include "settings/Statistics.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ostrela;
using ostrela::test::ProgramFixture;

namespace {

struct Rig {
    ProgramFixture fx;
    MailDatabase database{fx.ctx->programFolder()};
    Rig() { EXPECT_TRUE(database.ensureDatabase()) << database.lastError().toStdString(); }
};

} // namespace

TEST(DailyCounts, EachCountAddsToTheRowOfItsDay)
{
    Rig rig;
    const QDate day(2026, 12, 1);
    const struct {
        QDate day;
        bool spam;
        double bytes;
    } counts[] = {
        {day, false, 100}, {day, true, 2000}, {day, false, 50}, {day.addDays(2), true, 7}, {day.addDays(-40), false, 1},
    };
    for (const auto &c : counts)
        ASSERT_TRUE(rig.database.addDayCount(c.day, c.spam, c.bytes)) << rig.database.lastError().toStdString();

    const std::optional<QList<DayCount>> read = rig.database.dayCounts(day.addDays(-29), day.addDays(2));
    ASSERT_TRUE(read) << rig.database.lastError().toStdString();
    const QList<DayCount> expected = {{day, 2, 1, 150, 2000}, {day.addDays(2), 0, 1, 0, 7}};
    EXPECT_EQ(*read, expected);
    EXPECT_FALSE(rig.database.addDayCount(QDate(), false, 1)) << "a count needs its day";
}

TEST(DailyCounts, ATableNotMadeYetReadsAsNoDays)
{
    Rig rig;
    const std::optional<QList<DayCount>> read = rig.database.dayCounts(QDate(2026, 1, 1), QDate(2026, 12, 31));
    ASSERT_TRUE(read) << rig.database.lastError().toStdString();
    EXPECT_TRUE(read->isEmpty());
}

TEST(DailyCounts, TheSpanEndsTodayAndFillsTheDaysWithoutCounts)
{
    const QDate today(2026, 3, 2); // across the end of February
    const QList<DayCount> stored = {
        {today.addDays(-40), 9, 9, 9, 9}, // before the span
        {today.addDays(-29), 1, 0, 10, 0},
        {today.addDays(-1), 0, 3, 0, 30},
        {today, 2, 2, 20, 20},
    };
    const QList<DayCount> span = lastDays(stored, today);
    ASSERT_EQ(span.size(), 30);
    EXPECT_EQ(span.first(), stored.at(1));
    EXPECT_EQ(span.at(28), stored.at(2));
    EXPECT_EQ(span.last(), stored.at(3));
    for (int i = 1; i < 28; ++i) {
        EXPECT_EQ(span.at(i).day, today.addDays(i - 29));
        EXPECT_EQ(span.at(i).good + span.at(i).spam, 0) << i;
    }
    EXPECT_EQ(lastDays({}, today, 7).size(), 7);
}

TEST(DailyCounts, TheStatisticsCountersWriteTheRowOfToday)
{
    Rig rig;
    keepDailyCounts(*rig.fx.ctx, rig.database);
    countGood(*rig.fx.ctx, QStringLiteral("1200"));
    countGood(*rig.fx.ctx, QStringLiteral("not a number"));
    countSpam(*rig.fx.ctx, QStringLiteral("  300 bytes"));
    const QDate today = QDate::currentDate();
    const std::optional<QList<DayCount>> read = rig.database.dayCounts(today.addDays(-1), today.addDays(1));
    ASSERT_TRUE(read && read->size() == 1);
    // Midnight may pass between the counts and the read: the row is of the day they were made on.
    EXPECT_EQ(read->first(), (DayCount{read->first().day, 2, 1, 1200, 300}));
    // stats.dat counted the same.
    EXPECT_EQ(rig.fx.ctx->stats.TodayGood, 2);
    EXPECT_EQ(rig.fx.ctx->stats.TodaySpamBytes, 300);
}
