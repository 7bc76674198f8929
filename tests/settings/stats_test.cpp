// Statistics: the stats.dat codec, the day roll-over, the counters and the report text.
#include "base/Cp1252.h"
#include "settings/Statistics.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <QLocale>

using namespace ostrela;
using ostrela::test::Bytes;

namespace {

// Every field gets a different value, so a codec that swapped two fields of the same kind would
// fail the equality checks.
StatsRecord sampleStats()
{
    StatsRecord s;
    s.FirstStarted = QStringLiteral("1/2/03");
    s.TotalMessages = 7;
    s.TotalGood = 100;
    s.TotalSpam = 50;
    s.TotalGoodBytes = 123456;
    s.TotalSpamBytes = 654321;
    s.Today = QStringLiteral("6/5/24");
    s.TodayMessages = 3;
    s.TodayGood = 4;
    s.TodaySpam = 5;
    s.TodayGoodBytes = 6000;
    s.TodaySpamBytes = 7000;
    return s;
}

// The byte image of sampleStats in file order: date text, then five doubles for the totals, then
// the same for today, twelve fields in all.
QByteArray sampleStatsBytes()
{
    return Bytes()
        .text("1/2/03").f64(7).f64(100).f64(50).f64(123456).f64(654321)
        .text("6/5/24").f64(3).f64(4).f64(5).f64(6000).f64(7000)
        .out;
}

// Two consecutive days, so that reading on kDay2 a file dated kDay1 is a roll-over.
const QDate kDay1(2024, 6, 5);
const QDate kDay2(2024, 6, 6);

} // namespace

// --- codec ------------------------------------------------------------------------------------

TEST(StatsCodec, EmptyTextsGiveAn84ByteRecord)
{
    // Each empty text takes 2 bytes and the ten counters take 8 bytes each, so 2 + 2 + 10 × 8 =
    // 84.
    EXPECT_EQ(encodeStatsRecord(StatsRecord{}), QByteArray(84, '\0'));
}

TEST(StatsCodec, FieldsInFileOrder)
{
    EXPECT_EQ(encodeStatsRecord(sampleStats()), sampleStatsBytes());
    // Bytes past the twelfth field are ignored, so a file longer than its record still decodes.
    const auto back = decodeStatsRecord(sampleStatsBytes() + "surplus");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleStats());
}

TEST(StatsCodec, EveryShorterPrefixIsNoRecord)
{
    const QByteArray full = sampleStatsBytes();
    // Any prefix missing even one byte yields no record at all; the all-or-nothing decoder cannot
    // return part of a record.
    for (qsizetype n = 0; n < full.size(); ++n)
        EXPECT_FALSE(decodeStatsRecord(full.left(n))) << n;
    // The prefix is 2 + 6 bytes for the length and "1/2/03", plus three whole doubles, plus 3
    // bytes of a fourth. So FirstStarted, TotalMessages, TotalGood and TotalSpam are read, giving
    // 4 fields. TotalGoodBytes keeps the base record's 0.
    const StatsDecodeResult cut = decodeStatsRecordOver(full.left(2 + 6 + 8 * 3 + 3), StatsRecord{});
    EXPECT_EQ(cut.fieldsRead, 4);
    EXPECT_EQ(cut.record.TotalSpam, 50);
    EXPECT_EQ(cut.record.TotalGoodBytes, 0);
}

// --- readStats --------------------------------------------------------------------------------

TEST(ReadStats, MissingFileStartsANewRecordDatedToday)
{
    test::ProgramFixture fx;
    // With no file, both dates become the given day's text and every counter stays 0.
    readStats(*fx.ctx, kDay1);
    StatsRecord expected;
    expected.FirstStarted = shortDateText(kDay1);
    expected.Today = shortDateText(kDay1);
    EXPECT_EQ(fx.ctx->stats, expected);
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("stats.dat")))); // the first count or save writes it
}

TEST(ReadStats, SameDayKeepsTheDailyCounters)
{
    test::ProgramFixture fx;
    StatsRecord stored = sampleStats();
    // The stored date equals the read day's text, so nothing rolls over.
    stored.Today = shortDateText(kDay1);
    fx.writeFile(QStringLiteral("stats.dat"), encodeStatsRecord(stored));
    readStats(*fx.ctx, kDay1);
    EXPECT_EQ(fx.ctx->stats, stored);
}

TEST(ReadStats, NewDayZeroesTheDailyCountersOnly)
{
    test::ProgramFixture fx;
    StatsRecord stored = sampleStats();
    stored.Today = shortDateText(kDay1);
    fx.writeFile(QStringLiteral("stats.dat"), encodeStatsRecord(stored));
    // Reading on the next day zeroes the five Today counters and replaces Today; totals and
    // FirstStarted stay.
    readStats(*fx.ctx, kDay2);
    StatsRecord expected = stored;
    expected.Today = shortDateText(kDay2);
    expected.TodayMessages = expected.TodayGood = expected.TodaySpam = 0;
    expected.TodayGoodBytes = expected.TodaySpamBytes = 0;
    EXPECT_EQ(fx.ctx->stats, expected);
    // Reading does not write.
    EXPECT_EQ(fx.readFile(QStringLiteral("stats.dat")), encodeStatsRecord(stored));
}

TEST(ReadStats, ADifferentDateTextIsANewDay)
{
    // A changed short date format gives a different text for the same day.
    test::ProgramFixture fx;
    StatsRecord stored = sampleStats();
    // The day test compares date texts, not parsed dates, so any text unequal to
    // shortDateText(kDay1) counts as another day.
    stored.Today = QStringLiteral("2024-06-05 in another format");
    fx.writeFile(QStringLiteral("stats.dat"), encodeStatsRecord(stored));
    readStats(*fx.ctx, kDay1);
    EXPECT_EQ(fx.ctx->stats.TodayGood, 0);
    EXPECT_EQ(fx.ctx->stats.Today, shortDateText(kDay1));
}

TEST(ReadStats, CountsOfAnotherProcessOnTheSameFolderAreKept)
{
    test::ProgramFixture fx;
    readStats(*fx.ctx, kDay1);
    // The trace shows that a count merges with the file before adding. fx writes Good 1. The
    // review reads that and adds Spam 1 with 40 bytes. fx's next count then sees TotalSpam 1 and
    // 40 spam bytes.
    countGood(*fx.ctx, QStringLiteral("100"));
    // The command-line review counts into the same file meanwhile.
    Context review(fx.ctx->programFolder(), &fx.prompts);
    readStats(review, kDay1);
    countSpam(review, QStringLiteral("40"));
    countGood(*fx.ctx, QStringLiteral("10"));
    EXPECT_EQ(fx.ctx->stats.TotalGood, 2);
    EXPECT_EQ(fx.ctx->stats.TotalSpam, 1);
    EXPECT_EQ(fx.ctx->stats.TodaySpamBytes, 40);
    countSpam(review, QStringLiteral("2"));
    // fx's own copy still shows one spam. Yet the later read finds Spam 2 and 42 bytes, so this
    // write does not undo the review's second count.
    writeStats(*fx.ctx); // the exit's write
    readStats(*fx.ctx, kDay1);
    EXPECT_EQ(fx.ctx->stats.TotalGood, 2);
    EXPECT_EQ(fx.ctx->stats.TotalSpam, 2);
    EXPECT_EQ(fx.ctx->stats.TotalGoodBytes, 110);
    EXPECT_EQ(fx.ctx->stats.TotalSpamBytes, 42);
}

TEST(ReadStats, CountsAfterMidnightGoIntoTheOldDayUntilTheNextRead)
{
    test::ProgramFixture fx;
    readStats(*fx.ctx, kDay1);
    countGood(*fx.ctx, QStringLiteral("100"));
    // Midnight passes; nothing reads the statistics, so the old day goes on.
    countGood(*fx.ctx, QStringLiteral("100"));
    EXPECT_EQ(fx.ctx->stats.TodayGood, 2);
    EXPECT_EQ(fx.ctx->stats.Today, shortDateText(kDay1));
    readStats(*fx.ctx, kDay2);
    EXPECT_EQ(fx.ctx->stats.TodayGood, 0);
    EXPECT_EQ(fx.ctx->stats.TotalGood, 2);
    EXPECT_EQ(fx.ctx->stats.FirstStarted, shortDateText(kDay1));
}

TEST(ReadStats, FileCutShortKeepsWhatWasRead)
{
    test::ProgramFixture fx;
    const QByteArray full = sampleStatsBytes();
    // The file holds only the first four fields: FirstStarted, TotalMessages, TotalGood, TotalSpam
    // = 50. The rest comes from a fresh record, so TotalGoodBytes is 0 and Today is the read day.
    // The damage is noted in log.txt.
    fx.writeFile(QStringLiteral("stats.dat"), full.left(2 + 6 + 8 * 3 + 3));
    readStats(*fx.ctx, kDay1);
    EXPECT_EQ(fx.ctx->stats.FirstStarted, QStringLiteral("1/2/03"));
    EXPECT_EQ(fx.ctx->stats.TotalSpam, 50);
    EXPECT_EQ(fx.ctx->stats.TotalGoodBytes, 0);
    EXPECT_EQ(fx.ctx->stats.Today, shortDateText(kDay1));
    EXPECT_TRUE(fromCp1252(fx.readFile(QStringLiteral("log.txt"))).contains(QStringLiteral("stats.dat is damaged")));
}

TEST(ShortDate, IsTheLocalesShortDateAndStableThroughTheFile)
{
    // The date text goes through the file's Cp1252 text, so it must be non-empty, Cp1252-encodable
    // and unchanged by an encode/decode round trip.
    const QString text = shortDateText(kDay1);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(isCp1252Text(text));
    StatsRecord s;
    s.Today = text;
    EXPECT_EQ(decodeStatsRecord(encodeStatsRecord(s))->Today, text);
}

// --- counting ---------------------------------------------------------------------------------

struct SizeCase {
    QString size;
    double bytes;
};

TEST(Counting, SizeTextCountsByItsLeadingNumber)
{
    // Leading spaces and tabs are skipped and digits are read up to the first non-digit. So "12.7"
    // and "4 096" stop early, and a sign or no digit gives 0. 99999999999 is beyond 32 bits, so
    // the result is a double.
    const SizeCase cases[] = {
        {QStringLiteral("1234"), 1234},   {QStringLiteral("  12abc"), 12}, {QStringLiteral("\t7"), 7},
        {QStringLiteral(""), 0},          {QStringLiteral("abc"), 0},      {QStringLiteral("-5"), 0},
        {QStringLiteral("12.7"), 12},     {QStringLiteral("0"), 0},        {QStringLiteral("4 096"), 4},
        {QStringLiteral("99999999999"), 99999999999.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizeInBytes(c.size), c.bytes) << c.size.toStdString();
}

TEST(Counting, GoodAndSpamBumpTodayAndTotalAndWriteTheFile)
{
    // Each count adds one message to today and total and adds the parsed size to the bytes. "x"
    // counts a message with 0 bytes.
    test::ProgramFixture fx;
    readStats(*fx.ctx, kDay1);
    countGood(*fx.ctx, QStringLiteral("1000"));
    countGood(*fx.ctx, QStringLiteral("x"));
    countSpam(*fx.ctx, QStringLiteral("250 bytes"));
    const StatsRecord &s = fx.ctx->stats;
    EXPECT_EQ(s.TodayGood, 2);
    EXPECT_EQ(s.TotalGood, 2);
    EXPECT_EQ(s.TodayGoodBytes, 1000);
    EXPECT_EQ(s.TotalGoodBytes, 1000);
    EXPECT_EQ(s.TodaySpam, 1);
    EXPECT_EQ(s.TotalSpam, 1);
    EXPECT_EQ(s.TodaySpamBytes, 250);
    EXPECT_EQ(s.TotalSpamBytes, 250);
    // The report does not depend on TotalMessages; it shows good plus spam as the total.
    EXPECT_EQ(s.TotalMessages, 0); // not maintained
    // Every count writes the file, and it decodes to the in-memory record.
    EXPECT_EQ(decodeStatsRecord(fx.readFile(QStringLiteral("stats.dat"))), s);
}

TEST(Counting, WriteKeepsTheSurplusOfALongerOldFile)
{
    test::ProgramFixture fx;
    StatsRecord longer = sampleStats();
    // A 40-character FirstStarted makes the old file longer than the record written after it is
    // shortened.
    longer.FirstStarted = QString(40, u'x');
    longer.Today = shortDateText(kDay1);
    fx.writeFile(QStringLiteral("stats.dat"), encodeStatsRecord(longer));
    readStats(*fx.ctx, kDay1);
    fx.ctx->stats.FirstStarted = QStringLiteral("short");
    countSpam(*fx.ctx, QStringLiteral("1"));
    // The shorter record overwrites the start of the file in place. The old tail stays, and
    // decoding ignores it.
    const QByteArray file = fx.readFile(QStringLiteral("stats.dat"));
    const QByteArray record = encodeStatsRecord(fx.ctx->stats);
    EXPECT_EQ(file.size(), encodeStatsRecord(longer).size());
    EXPECT_TRUE(file.startsWith(record));
    EXPECT_EQ(decodeStatsRecord(file), fx.ctx->stats);
}

// --- the report -------------------------------------------------------------------------------

// The report's percentages carry the system locale's decimal separator ("25,00%" in German).
QString localised(QString text)
{
    // Every '.' is replaced, which is sound only because the expected texts here have dots in
    // their percentages alone.
    return text.replace(u'.', QLocale::system().decimalPoint());
}

struct PercentCase {
    double spam;
    double good;
    const char *text;
};

TEST(Report, PercentagesUseThePattern0000)
{
    // The share is spam / (spam + good) × 100, shown with at least two integer digits and two
    // rounded decimals. For example, 1 in 3 gives 33.333 → "33.33", 1 in 1000 gives 0.1 → "00.10",
    // and 1 in 200000 gives 0.0005 → "00.00".
    const PercentCase cases[] = {
        {1, 3, "25.00%"},  {19, 1, "95.00%"}, {5, 0, "100.00%"}, {1, 19, "05.00%"}, {1, 2, "33.33%"},
        {2, 1, "66.67%"},  {1, 999, "00.10%"}, {1, 199999, "00.00%"}, {1, 1, "50.00%"},
        // No division when there is no spam.
        {0, 0, "00.00%"},  {0, 12, "00.00%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(spamPercentText(c.spam, c.good), localised(QString::fromLatin1(c.text))) << c.spam << " in " << c.good;
}

TEST(Report, TextExactlyAsShown)
{
    // TotalMessages stays 0, yet the report shows 4 because it adds 3 good and 1 spam. Today: 19
    // of 20 gives 95.00%. 12345678901 spam bytes against 0 good bytes gives 100.00%. The large
    // count prints in full with no grouping or exponent.
    StatsRecord s;
    s.FirstStarted = QStringLiteral("1/2/24");
    s.TotalGood = 3;
    s.TotalSpam = 1;
    s.TotalGoodBytes = 3000;
    s.TotalSpamBytes = 1000;
    s.Today = QStringLiteral("6/5/24");
    s.TodayGood = 1;
    s.TodaySpam = 19;
    s.TodayGoodBytes = 0;
    s.TodaySpamBytes = 12345678901.0;
    const QString expected = QStringLiteral(
        "        ==== Overall Statistics ====\r\n"
        "             Date first started: 1/2/24\r\n"
        "           Total email messages: 4\r\n"
        "          Number of good emails: 3\r\n"
        "                Number of Spams: 1\r\n"
        "      Percentage of spam emails: 25.00%\r\n"
        "               Good email bytes: 3000\r\n"
        "                     Spam bytes: 1000\r\n"
        "       Percentage of spam bytes: 25.00%\r\n"
        "\r\n"
        "        ==== Today's Statistics ====\r\n"
        "                  Today 's date: 6/5/24\r\n"
        "           Total email messages: 20\r\n"
        "          Number of good emails: 1\r\n"
        "                Number of Spams: 19\r\n"
        "      Percentage of spam emails: 95.00%\r\n"
        "               Good email bytes: 0\r\n"
        "                     Spam bytes: 12345678901\r\n"
        "       Percentage of spam bytes: 100.00%\r\n"
        "\r\n");
    // Only the percentages follow the locale; the counts are plain whole numbers.
    EXPECT_EQ(statisticsReport(s), localised(expected));
}

TEST(Report, FirstStartShowsTodayTwiceAndZeroCounts)
{
    test::ProgramFixture fx;
    // On a first start both dates are today and all counters are 0. Each block therefore shows the
    // same zero lines, which the counts of 2 check.
    readStats(*fx.ctx, kDay1);
    const QString report = statisticsReport(fx.ctx->stats);
    const QString day = shortDateText(kDay1);
    EXPECT_TRUE(report.contains(QStringLiteral("             Date first started: ") + day + QStringLiteral("\r\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("                  Today 's date: ") + day + QStringLiteral("\r\n")));
    EXPECT_EQ(report.count(QStringLiteral("           Total email messages: 0\r\n")), 2);
    EXPECT_EQ(report.count(localised(QStringLiteral("      Percentage of spam emails: 00.00%\r\n"))), 2);
    EXPECT_EQ(report.count(localised(QStringLiteral("       Percentage of spam bytes: 00.00%\r\n"))), 2);
}
