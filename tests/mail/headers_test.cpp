/*
 * Checks the header scan that turns a stored message (a status line followed by CR LF lines) into
 * a MessageSummary holding sender, display name, reply and return addresses, topic, time, size and
 * the header text read. Table-driven suites give scanHeaders byte strings and a fixed time string,
 * then compare the fields; one suite covers inputs that must still yield a summary. Two tests go
 * through extractHeaders, which reads a file from a ProgramFixture directory and writes a log
 * entry only when the read succeeds. A corpus test runs every stored corpus message through the
 * scan, and a last table pins results for selected corpus messages.
 */
#include "mail/HeaderExtraction.h"
#include "base/Cp1252.h"
#include "tests/support/TestDatabase.h"
#include "tests/mail/FilterTestData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace ostrela;
using namespace ostrela::test::filters;

namespace {

// Fixed time string passed as the current time; the cases expect TimeDate to equal it exactly, so
// no test depends on the clock.
const QString kNow = QStringLiteral("12/16/2026 8:36:00 AM");

// One row of the valid-message table: the stored message bytes and the summary fields expected
// from scanning them.
struct HeaderCase {
    const char *name;
    QByteArray message;
    QString from;
    QString alias;
    QString replyTo;
    QString returnPath;
    QString topic;
    // Every row sets this true, so TimeDate is expected to be kNow in each case, even the row
    // without any Date line.
    bool timeSet;
    QString headerText; // empty: not checked
};

// Lets gtest name a failing parameter by its case name instead of dumping the raw message bytes.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

// Value-parameterized fixture; each row of the matching table below becomes one test.
class ValidHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ValidHeaders, FillsTheSummary)
{
    const HeaderCase &c = GetParam();
    const MessageSummary s = scanHeaders(c.message, kNow);
    EXPECT_EQ(s.FromAddress, c.from);
    EXPECT_EQ(s.FromAlias, c.alias);
    EXPECT_EQ(s.ReplyTo, c.replyTo);
    EXPECT_EQ(s.ReturnPath, c.returnPath);
    EXPECT_EQ(s.Topic, c.topic);
    EXPECT_EQ(s.TimeDate, c.timeSet ? kNow : QString());
    EXPECT_EQ(s.Size, QString::number(c.message.size()));
    // An empty expected header text skips the check, so this table cannot assert that nothing was
    // read; the odd-input suite always compares it.
    if (!c.headerText.isEmpty()) {
        EXPECT_EQ(s.HeaderText, c.headerText);
    }
}

// The rows pin the scan's rules. Header names match case-insensitively only at the start of a
// line, with the colon right behind the name. Values start after the colon and lose spaces but not
// tabs. Continuation lines are ignored, and a later line of the same kind overwrites an earlier
// one. The scan stops at an empty line only once a Date line and a non-empty From address were
// seen; otherwise it reads on into the body, where From and Subject lines still count. Running to
// the end turns an empty address or topic into its blank marker.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidHeaders,
    ::testing::Values(
        HeaderCase{"StatusLineOnlyEntersHeaderText",
                   storedFromLines({"From: a@b.example", "Date: Mon, 1 Jan 2001", "", "body"}),
                   "a@b.example", "", "", "", "", true,
                   "+OK message follows" "From: a@b.example" "Date: Mon, 1 Jan 2001"},
        HeaderCase{"NoSubjectStopsAtEmptyLineWithEmptyTopic",
                   storedFromLines({"Date: x", "From: a@b.example", "", "Subject: in the body"}),
                   "a@b.example", "", "", "", "", true, ""},
        HeaderCase{"NoDateScansBodyAndBodyFromWins",
                   storedFromLines({"From: first@x.example", "Subject: hi", "", "From: later@y.example", "text"}),
                   "later@y.example", "", "", "", "hi", true,
                   "+OK message follows" "From: first@x.example" "Subject: hi" "From: later@y.example" "text" "."},
        HeaderCase{"UpperCaseFromWithDisplayName",
                   storedFromLines({"FROM: Sales <sales@shop.example>", "Date: d", ""}),
                   "sales@shop.example", "Sales", "", "", "", true, ""},
        HeaderCase{"BareAddressKeepsEarlierDisplayName",
                   storedFromLines({"Reply-To: Helper <help@x.example>", "From: plain@x.example", "Date: d", ""}),
                   "plain@x.example", "Helper", "help@x.example", "", "", true, ""},
        HeaderCase{"SpaceBeforeColonAndIndentedLinesMatchNothing",
                   storedFromLines({"From : a@x.example", " From: b@x.example", "\tSubject: s", "Date: d", "",
                                    "x"}),
                   "[BLANK ADDRESS]", "", "", "", "[BLANK TOPIC]", true, ""},
        HeaderCase{"ReplyToAfterFromReplacesDisplayName",
                   storedFromLines({"From: Alice <a@x.example>", "Reply-To: Bob <b@x.example>", "Date: d", ""}),
                   "a@x.example", "Bob", "b@x.example", "", "", true, ""},
        HeaderCase{"QuotedDisplayNameLosesQuotes",
                   storedFromLines({"From: \"Doe, John\" <jd@x.example>", "Date: d", ""}),
                   "jd@x.example", "Doe, John", "", "", "", true, ""},
        HeaderCase{"ReturnPathInAngleBracketsEmptiesDisplayName",
                   storedFromLines({"From: Alice <a@x.example>", "Return-Path: <bounce@x.example>", "Date: d",
                                    ""}),
                   "a@x.example", "", "", "bounce@x.example", "", true, ""},
        HeaderCase{"FoldedSubjectKeepsFirstLine",
                   storedFromLines({"Subject: first part", "\tsecond part", "From: a@x.example", "Date: d", ""}),
                   "a@x.example", "", "", "", "first part", true, ""},
        HeaderCase{"LaterLineOfSameKindWins",
                   storedFromLines({"Subject: one", "Subject: two", "From: a@x.example", "From: b@x.example",
                                    "Date: d", ""}),
                   "b@x.example", "", "", "", "two", true, ""},
        HeaderCase{"ValueTrimmedOfSpacesOnly",
                   storedFromLines({"Subject:   \tspaced\t  ", "From:   a@x.example  ", "Date: d", ""}),
                   "a@x.example", "", "", "", "\tspaced\t", true, ""},
        HeaderCase{"EmptyLineBeforeDateDoesNotEndTheScan",
                   storedFromLines({"From: a@x.example", "", "Subject: from the body", "Date: d", "", "Subject: no"}),
                   "a@x.example", "", "", "", "from the body", true, ""},
        HeaderCase{"EmptyAddressKeepsScanningIntoBody",
                   storedFromLines({"From: <>", "Date: d", "", "Subject: late", "From: body@x.example", "",
                                    "Subject: no"}),
                   "body@x.example", "", "", "", "late", true, ""},
        HeaderCase{"AddressCutAtClosingBracketOnly",
                   storedFromLines({"From: Name <a@x.example > trailing", "Date: d", ""}),
                   "a@x.example ", "Name", "", "", "", true, ""},
        HeaderCase{"ValueStartsRightBehindTheColon",
                   storedFromLines({"from:a@x.example", "reply-to:r@x.example", "return-path:p@x.example",
                                    "subject:s", "date:d", ""}),
                   "a@x.example", "", "r@x.example", "p@x.example", "s", true, ""},
        // A line ends at CR LF only: a bare LF cannot start a header line of its own.
        HeaderCase{"ABareLineFeedIsPartOfItsLine",
                   "+OK\r\nFrom: a@x.example\nFrom: crafted@x.example\r\nSubject: lf\nDate: d\r\nDate: d\r\n\r\n"
                   "From: no@x.example\r\n.\r\n",
                   "a@x.example\nFrom: crafted@x.example", "", "", "", "lf\nDate: d", true,
                   "+OKFrom: a@x.example\nFrom: crafted@x.exampleSubject: lf\nDate: dDate: d"},
        HeaderCase{"NoHeadersAtAllGivesBlankMarkers",
                   storedFromLines({"just text", "", "more"}),
                   "[BLANK ADDRESS]", "", "", "", "[BLANK TOPIC]", true, ""}));

// Inputs no well-behaved server sends; each must still give a summary, never a crash or a hang.
struct OddInput {
    const char *name;
    QByteArray message;
    QString from;
    QString alias;
    QString topic;
    // Compared in every case, unlike in HeaderCase, so an empty string here asserts that no header
    // text was collected.
    QString headerText;
};

void PrintTo(const OddInput &c, std::ostream *os) { *os << c.name; }

class OddHeaders : public ::testing::TestWithParam<OddInput> {};

TEST_P(OddHeaders, GiveTheDocumentedSummary)
{
    const OddInput &c = GetParam();
    const MessageSummary s = scanHeaders(c.message, kNow);
    EXPECT_EQ(s.FromAddress, c.from);
    EXPECT_EQ(s.FromAlias, c.alias);
    EXPECT_EQ(s.Topic, c.topic);
    EXPECT_EQ(s.HeaderText, c.headerText);
    // Even the empty file gets the passed time string.
    EXPECT_EQ(s.TimeDate, kNow);
}

// Lines end only at CR LF: a bare LF or CR stays inside its line, also in HeaderText, and empty
// lines add nothing to it. Bytes are decoded as Windows-1252, so 0x80, 0x93 and 0x94 become the
// euro sign and curly quotes, while NUL and 0xE9 are kept as characters. A message with no final
// line end still yields its last line.
INSTANTIATE_TEST_SUITE_P(
    Table, OddHeaders,
    ::testing::Values(
        OddInput{"EmptyFile", "", "[BLANK ADDRESS]", "", "[BLANK TOPIC]", ""},
        OddInput{"OnlyLineEnds", "\r\n\r\n", "[BLANK ADDRESS]", "", "[BLANK TOPIC]", ""},
        // A bare LF is a line of its own no more: here it is the first header line, not the empty line.
        OddInput{"BareLineFeedIsNoEmptyLine", "\n\r\nFrom: a@x.example\r\n", "a@x.example", "", "[BLANK TOPIC]",
                 "\nFrom: a@x.example"},
        OddInput{"NoFinalLineEnd", "From: a@x.example\r\nSubject: cut", "a@x.example", "", "cut",
                 "From: a@x.exampleSubject: cut"},
        OddInput{"NameWithoutValue", "From:\r\nSubject:\r\n", "[BLANK ADDRESS]", "", "[BLANK TOPIC]",
                 "From:Subject:"},
        OddInput{"OnlyBrackets", "From: <<<>>>\r\n", "<<", "", "[BLANK TOPIC]", "From: <<<>>>"},
        OddInput{"LoneQuoteInDisplayName", "From: \" <a@x.example>\r\n", "a@x.example", "", "[BLANK TOPIC]",
                 "From: \" <a@x.example>"},
        OddInput{"ThreeQuotes", "From: a\"b\"c\"d <a@x.example>\r\n", "a@x.example", "b", "[BLANK TOPIC]",
                 "From: a\"b\"c\"d <a@x.example>"},
        OddInput{"NulAndHighBytesKept", QByteArray("Subject: a\0b\xe9\r\n", 15), "[BLANK ADDRESS]", "",
                 QString::fromLatin1("a") + QChar(0) + QStringLiteral("b\u00e9"),
                 QStringLiteral("Subject: a") + QChar(0) + QStringLiteral("b\u00e9")},
        OddInput{"Cp1252HighBlock", "Subject: \x80 \x93q\x94\r\n", "[BLANK ADDRESS]", "",
                 QStringLiteral("\u20ac \u201cq\u201d"), QStringLiteral("Subject: \u20ac \u201cq\u201d")},
        OddInput{"BareCrStaysInLine", "Subject: a\rb\r\r\n", "[BLANK ADDRESS]", "", "a\rb\r",
                 "Subject: a\rb\r"}));

// Stress input: a 100000-byte Subject plus 20000 filler lines and no Date or From, so the scan
// must walk every line to the end without stopping early.
TEST(HeaderScan, LongHeaderLineAndManyLines)
{
    QByteArray message = "Subject: " + QByteArray(100000, 'x') + "\r\n";
    for (int i = 0; i < 20000; ++i)
        message += "X-Filler: " + QByteArray::number(i) + "\r\n";
    const MessageSummary s = scanHeaders(message, kNow);
    // The whole Subject value survives; no length cap is applied to the topic.
    EXPECT_EQ(s.Topic.size(), 100000);
    EXPECT_EQ(s.Size, QString::number(message.size()));
}

// extractHeaders reads the file under the fixture directory, scans it and appends a log entry in
// which the address and the topic each sit on a CR LF-terminated line.
TEST(ExtractHeaders, GivesTheSummaryAndWritesTheLogEntry)
{
    test::ProgramFixture fx;
    fx.writeFile(QStringLiteral("incoming/m.txt"),
                 storedFromLines({"From: Sales <sales@shop.example>", "Subject: Offer", "Date: d", "", "body"}));
    // The error output argument is left out here; the failure test below passes one.
    const std::optional<MessageSummary> summary = extractHeaders(fx.ctx->log(), fx.path(QStringLiteral("incoming/m.txt")));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->FromAddress, QStringLiteral("sales@shop.example"));
    EXPECT_EQ(summary->FromAlias, QStringLiteral("Sales"));
    EXPECT_EQ(summary->Topic, QStringLiteral("Offer"));
    EXPECT_TRUE(summary->ReplyTo.isEmpty());
    // Only checked for being non-empty, as this call passes no time string of its own.
    EXPECT_FALSE(summary->TimeDate.isEmpty());
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains("\r\nsales@shop.example\r\nOffer\r\n"));
}

TEST(ExtractHeaders, UnreadableFileGivesNothingAndReportsToCaller)
{
    test::ProgramFixture fx;
    QString error;
    // A missing file yields an empty optional and a non-empty error text for the caller.
    EXPECT_FALSE(extractHeaders(fx.ctx->log(), fx.path(QStringLiteral("incoming/missing.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
    // On a failed read the log file must not even be created.
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("log.txt"))));
}

// The whole corpus in stored form: every message gives a summary; the tricky ones as expected.
TEST(HeaderScanCorpus, EveryMessageGivesASummary)
{
    const QStringList files = allCorpusFiles();
    // Guards against a missing or partly found corpus, which would let the loop below pass with
    // nothing checked.
    ASSERT_GT(files.size(), 2500);
    for (const QString &f : files) {
        // storedFromRaw wraps the raw corpus message in the stored form whose first line begins
        // with "+OK ", as the checks below expect.
        const QByteArray stored = storedFromRaw(test::corpusMessage(f));
        const MessageSummary s = scanHeaders(stored, kNow);
        // A message without a usable From still gets a non-empty address, through the blank
        // marker.
        EXPECT_FALSE(s.FromAddress.isEmpty()) << f.toStdString();
        EXPECT_FALSE(s.TimeDate.isEmpty()) << f.toStdString();
        EXPECT_TRUE(s.HeaderText.startsWith(QStringLiteral("+OK "))) << f.toStdString();
        // HeaderText is the lines the scan read, joined: the start of the file without its line ends.
        const QString lines = fromCp1252(stored).remove(QStringLiteral("\r\n"));
        // HeaderText must be a prefix of the decoded file with its CR LF pairs removed, so the
        // scan neither skips nor alters lines; the next check requires more than the four
        // characters of "+OK ".
        EXPECT_TRUE(lines.startsWith(s.HeaderText)) << f.toStdString();
        EXPECT_GT(s.HeaderText.size(), 4) << f.toStdString();
    }
}

// Expected From and Topic for one corpus message, chosen by its number through storedTricky.
struct TrickyCase {
    int number;
    QString from;
    QString topic;
};

void PrintTo(const TrickyCase &c, std::ostream *os) { *os << "tricky " << c.number; }

class TrickyHeaders : public ::testing::TestWithParam<TrickyCase> {};

TEST_P(TrickyHeaders, GiveTheScannersResult)
{
    const TrickyCase &c = GetParam();
    const MessageSummary s = scanHeaders(storedTricky(c.number), kNow);
    EXPECT_EQ(s.FromAddress, c.from);
    EXPECT_EQ(s.Topic, c.topic);
}

// Expected values record the scan's actual output for each message, including From values that
// hold more than one bare address, since a value without angle brackets is kept whole after
// trimming.
INSTANTIATE_TEST_SUITE_P(
    Corpus, TrickyHeaders,
    ::testing::Values(
        // From and Date before the end of the header, no Subject: the topic stays empty.
        TrickyCase{15, "mail@dogma.slashnull.org", ""},
        TrickyCase{27, "skip@pobox.com (Skip Montanaro)", "[Spambayes] deleting \"duplicate\" spam before training?  good idea or"},
        // The display name stands alone on the From line; the address is on the continuation.
        TrickyCase{28, "\"creditors will give you money!\"", "the CREDIT LAW is on your side JM ! Get PERFECT CREDIT NOW!"},
        // "From  :" with spaces before the colon matches no rule.
        TrickyCase{52, "[BLANK ADDRESS]", "[BLANK TOPIC]"},
        TrickyCase{53, "tim@powerupdev.com concierge@powerupdev.com", "/home/svn/public/minebox revision 214"}));

} // namespace
