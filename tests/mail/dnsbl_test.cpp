/*
 * Tests the DNSBL check from its parts to its whole run. The parts are how candidates are found in
 * header text, how a candidate becomes a look-up name or is skipped, how scores are shown and
 * rounded, how a zone's answer is judged, and how the tester's boxes are filled and trimmed. The
 * whole run uses a fixture that builds a Dnsbl over a test program context, a table-driven fake
 * resolver and a loopback listener playing the SMTP server, and drives its coroutines with
 * test::runTask. The last groups cover learning the mail server's address, look-ups in flight at
 * once, the check and Go! taking turns, and destroying the Dnsbl mid-run.
 */
#include "mail/Dnsbl.h"
#include "mail/DnsblPanes.h"
#include "mail/DnsblText.h"
#include "mail/Resolver.h"
#include "tests/support/TableResolver.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Readable failure messages for texts and lists of texts.

using namespace ostrela;
using namespace std::chrono_literals;

namespace {

// The look-ups of the messages, without the zones' test entries that the first check of a batch asks.
QStringList messageLookups(const QStringList &asked)
{
    return test::withoutZoneTests(asked);
}

// The answer the fake resolver gives by default, both for names put in the table with list() and
// for zone test entries that have no entry of their own.
const QString kListed = QStringLiteral("127.0.0.2");

// Answers from a table; records every name asked. With a delay, answers come later through the
// event loop, and the number of look-ups waiting at once is tracked.
class FakeResolver : public Resolver {
public:
    // Keyed by the full look-up name with its trailing dot, as in "1.0.0.10.a.test.". A key that
    // is present with an empty list answers nothing and also turns off the default test-entry
    // answer.
    QHash<QString, QList<QHostAddress>> answers;
    // Gets one entry per lookupHost call, in call order, so a name asked twice would appear twice.
    QStringList asked;
    // At zero, lookupHost answers without suspending; above zero, each look-up waits this long on
    // the event loop.
    std::chrono::milliseconds delay = 0ms;
    // How many look-ups are suspended in their delay right now; TearDown waits for it to return to
    // zero.
    int waiting = 0;
    // The peak of waiting, which tests reset between phases to measure how many look-ups one scan
    // has in flight at once.
    int mostWaiting = 0;

    // Appends rather than replaces, so calling it twice for one name gives that name two
    // addresses.
    void list(const QString &name, const QString &address = kListed) { answers[name].append(QHostAddress(address)); }

    // Every zone lists its test entry 127.0.0.2 unless the table says otherwise.
    QCoro::Task<QList<QHostAddress>> lookupHost(QString name) override
    {
        asked.append(name);
        // value() yields an empty list for names not in the table, which then count as not listed
        // unless the test-entry rule below applies.
        QList<QHostAddress> answer = answers.value(name);
        if (!answers.contains(name) && name.startsWith(QLatin1String("2.0.0.127.")))
            answer.append(QHostAddress(kListed));
        if (delay > 0ms) {
            // The peak is taken at the moment of increment, so look-ups that overlap in their
            // delay all count toward it.
            mostWaiting = std::max(mostWaiting, ++waiting);
            co_await QCoro::sleepFor(delay);
            --waiting;
        }
        co_return answer;
    }
};

// A program folder, a fake resolver and a loopback server standing in for the SMTP server.
struct DnsblFixture : ::testing::Test {
    // Holds the program context (config, dialog, tester panes) and the prompt recorder that the
    // Dnsbl under test writes to.
    test::ProgramFixture fx;
    FakeResolver resolver;
    QTcpServer smtp;
    // Counts each accepted peer, which shows how often the check connected to learn the mail
    // server's address.
    int smtpConnections = 0;
    // Declared last, so it is destroyed before the server, the resolver and the context it refers
    // to; a unique_ptr lets a test destroy it mid-run.
    std::unique_ptr<Dnsbl> dnsbl;

    void SetUp() override
    {
        // Port 0 lets the system pick a free loopback port; if listening fails, the assertion
        // stops the test before any check runs.
        ASSERT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&smtp, &QTcpServer::newConnection, [this] {
            // A single newConnection signal can cover several pending peers, so the loop drains
            // them all.
            while (QTcpSocket *peer = smtp.nextPendingConnection()) {
                ++smtpConnections;
                // Sends a greeting line on connect; the peer socket is then freed once the client
                // disconnects.
                peer->write("220 stand-in ESMTP\r\n");
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        // Points the SMTP setting at the loopback listener, so the learned mail server address is
        // expected to be 127.0.0.1.
        fx.ctx->config.SmtpServer = QStringLiteral("127.0.0.1");
        fx.ctx->config.SmtpServerPort = QString::number(smtp.serverPort());
        // A default that many tests overwrite; the tests set it after the Dnsbl is built and
        // expect it to take effect.
        fx.ctx->config.DnsblThreshold = 30;
        // Built after the settings above and bound to the context and the resolver, which both
        // outlive it through member order.
        dnsbl = std::make_unique<Dnsbl>(*fx.ctx, resolver);
    }

    void TearDown() override
    {
        // Fails the test if a prompt it expected was never shown.
        fx.prompts.verifyAllAsked();
        // Look-ups a check started ahead and no longer needs still wait out their delay: let them
        // end, so none is left suspended when the resolver goes.
        EXPECT_TRUE(test::waitUntil([&] { return resolver.waiting == 0; })) << "look-ups left in flight";
    }

    // Sets the zones the check asks, in the order their report lines appear.
    void zones(const QStringList &names) { fx.ctx->dialog.dnsblInUse = names; }
    // Runs one check to completion and returns whether the header was judged listed.
    bool check(const QString &header) { return test::runTask(dnsbl->dnsblCheck(header)); }
    QString results() const { return fx.ctx->testerResults.text(); }
};

// ---------------------------------------------------------------------------------------------
// Finding candidates

struct ScanCase {
    const char *name;
    QString text;
    QStringList candidates;
};

class AddressScannerFinds : public ::testing::TestWithParam<ScanCase> {};

TEST_P(AddressScannerFinds, CandidatesInTextOrder)
{
    // Drains the scanner one candidate at a time until next() gives nothing.
    AddressScanner scanner(GetParam().text);
    QStringList found;
    while (const auto candidate = scanner.next())
        found.append(*candidate);
    EXPECT_EQ(found, GetParam().candidates);
    // Calling next() again after the end must still give nothing rather than restart or fail.
    EXPECT_FALSE(scanner.next().has_value()) << "a finished scan stays finished";
}

INSTANTIATE_TEST_SUITE_P(
    Dnsbl, AddressScannerFinds,
    ::testing::Values(
        ScanCase{"BracketedInReceived", QStringLiteral("Received: from mail.example ([10.0.0.1]) by mx"), {QStringLiteral("10.0.0.1")}},
        ScanCase{"TwoAddresses", QStringLiteral("1.2.3.4 and 5.6.7.8"), {QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8")}},
        ScanCase{"RepeatedAddress",
                 QStringLiteral("Received: from a [192.0.2.7]\r\nReceived: from b [192.0.2.7]\r\n"),
                 {QStringLiteral("192.0.2.7"), QStringLiteral("192.0.2.7")}},
        ScanCase{"VersionString", QStringLiteral("X-Mailer: Produced By MimeOLE V5.50.4133.2400\r\n"),
                 {QStringLiteral("5.50.4133.2400")}},
        ScanCase{"FiveParts", QStringLiteral("x 1.2.3.4.5 y"), {QStringLiteral("1.2.3.4.5")}},
        ScanCase{"LeadingDots", QStringLiteral("..1.2"), {QStringLiteral("..1.2")}},
        ScanCase{"NoDigitBeforeTheDot", QStringLiteral("abc.1.2.3"), {QStringLiteral(".1.2.3")}},
        ScanCase{"AddressAtEndOfText", QStringLiteral("from 203.0.113.250"), {QStringLiteral("203.0.113.250")}},
        ScanCase{"CutAtSeventeenCharacters", QStringLiteral("1.2.3.4.5.6.7.8.9.10.11"),
                 {QStringLiteral("1.2.3.4.5.6.7.8.9")}},
        ScanCase{"LongDigitRunBeforeTheDot", QStringLiteral("123456789012345678.1.2.3"),
                 {QStringLiteral("12345678901234567"), QStringLiteral("8.1.2.3")}},
        ScanCase{"SecondDotAtEighthCharacter", QStringLiteral("1.23456.8.9"), {QStringLiteral("1.23456.8.9")}},
        ScanCase{"AddressesSeparatedByOneCharacter", QStringLiteral("1.1.1.1,2.2.2.2"),
                 {QStringLiteral("1.1.1.1"), QStringLiteral("2.2.2.2")}}),
    [](const auto &info) { return std::string(info.param.name); });

class AddressScannerFindsNothing : public ::testing::TestWithParam<ScanCase> {};

TEST_P(AddressScannerFindsNothing, NoCandidate)
{
    AddressScanner scanner(GetParam().text);
    EXPECT_FALSE(scanner.next().has_value());
}

// Per these cases, runs with only two dots give nothing, as do a second dot beyond the eighth
// character ("1.2345678.9.1"), dots parted by spaces and the tester's own prompt text, whose
// "i.p.s" has dots but no digits.
INSTANTIATE_TEST_SUITE_P(
    Dnsbl, AddressScannerFindsNothing,
    ::testing::Values(ScanCase{"Empty", QString(), {}},
                      ScanCase{"NoDots", QStringLiteral("Subject: nothing here"), {}},
                      ScanCase{"HostNames", QStringLiteral("Received: from a.b.c.example"), {}},
                      ScanCase{"TwoDotsOnly", QStringLiteral("Date: 1.2.2003"), {}},
                      ScanCase{"SecondDotBeyondEightCharacters", QStringLiteral("1.2345678.9.1"), {}},
                      ScanCase{"LoneDots", QStringLiteral(". . . ."), {}},
                      ScanCase{"DotAtEnd", QStringLiteral("end."), {}},
                      ScanCase{"PromptText", QStringLiteral("Paste your i.p.s or email headers here, then press the GO button."), {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Arbitrary text of digits, dots and a few other characters: every scan ends, and every candidate
// is a piece of the text of at most 17 digits and dots that the look-up rules accept or skip.
TEST(DnsblScan, ArbitraryTextEndsWithWellFormedCandidates)
{
    // A fixed seed makes every round the same on every run, so a failure can be replayed.
    std::mt19937 random(20240501);
    // Five of the 21 characters are dots, so dotted runs come up often, next to brackets, spaces,
    // x and line breaks that split them.
    const QString alphabet = QStringLiteral("0123456789.....[] x\r\n");
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Lengths run from 0 to 199, so empty texts are covered too.
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i)
            text.append(alphabet[static_cast<qsizetype>(random() % alphabet.size())]);
        AddressScanner scanner(text);
        int found = 0;
        while (const auto candidate = scanner.next()) {
            // More candidates than characters can only mean the scanner stopped moving forward, so
            // this bounds an endless loop.
            ASSERT_LE(++found, length) << "the scan did not move forward";
            ASSERT_FALSE(candidate->isEmpty());
            ASSERT_LE(candidate->size(), 17);
            ASSERT_TRUE(text.contains(*candidate));
            for (QChar c : *candidate) {
                ASSERT_TRUE(c == u'.' || (c >= u'0' && c <= u'9'));
            }
            // The first nine characters of the text stand for the mail server address, so the
            // equality skip is sometimes hit as well.
            const auto reversed = reversedForLookup(*candidate, text.left(9));
            if (reversed) {
                // Reversing only reorders the parts around the same dots, so an accepted candidate
                // keeps its length.
                ASSERT_EQ(reversed->size(), candidate->size());
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Candidate to look-up name

struct ReverseCase {
    const char *name;
    QString candidate;
    QString mailServerIP;
    // Only the accept cases read it; skip cases leave it empty.
    QString reversed; // empty: skipped
};

class ReversedForLookup : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReversedForLookup, LooksUp)
{
    const auto reversed = reversedForLookup(GetParam().candidate, GetParam().mailServerIP);
    // These cases must be accepted before their reversed text is compared.
    ASSERT_TRUE(reversed.has_value());
    EXPECT_EQ(*reversed, GetParam().reversed);
}

INSTANTIATE_TEST_SUITE_P(
    Dnsbl, ReversedForLookup,
    ::testing::Values(
        ReverseCase{"Private", QStringLiteral("10.0.0.1"), QString(), QStringLiteral("1.0.0.10")},
        ReverseCase{"Loopback", QStringLiteral("127.0.0.2"), QString(), QStringLiteral("2.0.0.127")},
        ReverseCase{"DiffersFromMailServerInLastPart", QStringLiteral("192.0.2.11"), QStringLiteral("192.0.2.1"),
                    QStringLiteral("11.2.0.192")},
        ReverseCase{"MailServerUnknown", QStringLiteral("192.0.2.1"), QString(), QStringLiteral("1.2.0.192")},
        ReverseCase{"MailServerNotDotted", QStringLiteral("192.0.2.1"), QStringLiteral("::1"), QStringLiteral("1.2.0.192")},
        ReverseCase{"PartsCompareAsText", QStringLiteral("192.0.2.01"), QStringLiteral("192.0.2.1"), QStringLiteral("01.2.0.192")},
        ReverseCase{"FifthPartStaysInFourth", QStringLiteral("1.2.3.4.5"), QString(), QStringLiteral("4.5.3.2.1")},
        ReverseCase{"EmptyParts", QStringLiteral("..1.2"), QString(), QStringLiteral("2.1..")}),
    [](const auto &info) { return std::string(info.param.name); });

class ReversedForLookupSkips : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReversedForLookupSkips, Skipped)
{
    EXPECT_FALSE(reversedForLookup(GetParam().candidate, GetParam().mailServerIP).has_value());
}

// Skipped here: a first, second or fourth part of four characters, as in "5.50.4133.2400", six
// parts, fewer than four parts (including ".." and a 17-digit run with no dot), and a candidate
// equal to the mail server address.
INSTANTIATE_TEST_SUITE_P(
    Dnsbl, ReversedForLookupSkips,
    ::testing::Values(ReverseCase{"VersionString", QStringLiteral("5.50.4133.2400"), QString(), {}},
                      ReverseCase{"LongFirstPart", QStringLiteral("1234.1.1.1"), QString(), {}},
                      ReverseCase{"LongSecondPart", QStringLiteral("1.1234.1.1"), QString(), {}},
                      ReverseCase{"LongFourthPart", QStringLiteral("1.1.1.1234"), QString(), {}},
                      ReverseCase{"SixParts", QStringLiteral("1.2.3.4.5.6"), QString(), {}},
                      ReverseCase{"EqualToMailServer", QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.1"), {}},
                      ReverseCase{"ThreeParts", QStringLiteral("1.2.3"), QString(), {}},
                      ReverseCase{"TwoDots", QStringLiteral(".."), QString(), {}},
                      ReverseCase{"NoDots", QStringLiteral("12345678901234567"), QString(), {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Scores

struct ScoreCase {
    int hits;
    int zones;
    const char *shown;
    int highScore;
};

class ScoreFormat : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreFormat, ShownAndRounded)
{
    // The score is hits over zones as a percentage, so 2 of 3 gives 66.67 and 1 of 8 gives 12.5.
    const float score = percentage(GetParam().hits, GetParam().zones);
    EXPECT_EQ(formatScore(score), QString::fromLatin1(GetParam().shown));
    EXPECT_EQ(roundScore(score), GetParam().highScore);
}

// Going by the cases, the shown text has two decimals and at least two digits before the point
// ("06.25", "00.00"). It rounds 3.125 up to "03.13", while roundScore sends halves to the even
// neighbour: 12.5 to 12, 37.5 to 38, 87.5 to 88, 2.5 to 2. Zero zones gives "00.00" and 0 whatever
// the hit count.
INSTANTIATE_TEST_SUITE_P(Dnsbl, ScoreFormat,
                         ::testing::Values(ScoreCase{0, 3, "00.00", 0}, ScoreCase{1, 3, "33.33", 33},
                                           ScoreCase{2, 3, "66.67", 67}, ScoreCase{3, 3, "100.00", 100},
                                           ScoreCase{1, 8, "12.50", 12}, ScoreCase{3, 8, "37.50", 38},
                                           ScoreCase{7, 8, "87.50", 88}, ScoreCase{1, 2, "50.00", 50},
                                           ScoreCase{1, 16, "06.25", 6}, ScoreCase{1, 32, "03.13", 3},
                                           ScoreCase{1, 40, "02.50", 2}, ScoreCase{1, 7, "14.29", 14},
                                           ScoreCase{0, 0, "00.00", 0}, ScoreCase{4, 0, "00.00", 0}));

TEST(DnsblScore, LineAsShown)
{
    // The line ends in CRLF, like every line the results box gets.
    EXPECT_EQ(scoreLine(QStringLiteral("10.0.0.1"), percentage(2, 3)),
              QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Zone answers

struct AnswerCase {
    const char *name;
    QStringList addresses;
    ZoneVerdict::Kind kind;
    const char *reportLine;
};

class ZoneAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ZoneAnswers, VerdictAndReportLine)
{
    QList<QHostAddress> addresses;
    for (const QString &a : GetParam().addresses)
        addresses.append(QHostAddress(a));
    // The verdict comes from the whole list of addresses one zone answered, not only from the
    // first.
    const ZoneVerdict verdict = classifyAnswer(addresses);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(zoneReportLine(QStringLiteral("bl.example"), verdict), QString::fromLatin1(GetParam().reportLine));
}

INSTANTIATE_TEST_SUITE_P(
    Dnsbl, ZoneAnswers,
    ::testing::Values(
        AnswerCase{"NoAnswer", {}, ZoneVerdict::NotListed, "bl.example Accepted\r\n"},
        AnswerCase{"ListingCode", {"127.0.0.2"}, ZoneVerdict::Listed, "bl.example Rejected as 127.0.0.2\r\n"},
        AnswerCase{"OtherListingCode", {"127.0.1.4"}, ZoneVerdict::Listed, "bl.example Rejected as 127.0.1.4\r\n"},
        AnswerCase{"JustBelowErrorCodes", {"127.255.254.255"}, ZoneVerdict::Listed,
                   "bl.example Rejected as 127.255.254.255\r\n"},
        AnswerCase{"ErrorCode", {"127.255.255.254"}, ZoneVerdict::NotAListing,
                   "bl.example Accepted (answer 127.255.255.254 is not a listing)\r\n"},
        AnswerCase{"ErrorRangeStart", {"127.255.255.0"}, ZoneVerdict::NotAListing,
                   "bl.example Accepted (answer 127.255.255.0 is not a listing)\r\n"},
        AnswerCase{"RewrittenByResolver", {"198.51.100.20"}, ZoneVerdict::NotAListing,
                   "bl.example Accepted (answer 198.51.100.20 is not a listing)\r\n"},
        AnswerCase{"ListingAmongOthers", {"198.51.100.20", "127.0.0.4"}, ZoneVerdict::Listed,
                   "bl.example Rejected as 127.0.0.4\r\n"},
        AnswerCase{"IPv6Only", {"::1"}, ZoneVerdict::NotListed, "bl.example Accepted\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The tester's boxes

TEST(DnsblPanes, ResultsTrimOnlyPastTwentyFiveThousand)
{
    TextPane results;
    // Exactly 25000 characters before the append: adding "x" makes 25001 and nothing is cut, so
    // the limit is checked against the length before the new text.
    results.setText(QString(25000, u'a'));
    sr1Addtext(results, QStringLiteral("x"));
    EXPECT_EQ(results.length(), 25001) << "exactly 25000 characters is not trimmed";

    // 4999 + 20002 = 25001 characters, one over the limit; the first 4999 are dropped, then "tail"
    // is appended.
    QString text(4999, u'a');
    text += QString(20002, u'b');
    results.setText(text);
    sr1Addtext(results, QStringLiteral("tail"));
    EXPECT_EQ(results.text(), QString(20002, u'b') + QStringLiteral("tail")) << "kept from the 5000th character on";
}

TEST(DnsblPanes, StatusEntryAndTrim)
{
    TextPane status;
    // A status entry is followed by "\r\n====\r\n", eight characters, as the expected text shows.
    status.setText(testerStatusInitialText());
    appendTesterStatus(status, QStringLiteral("From: a@b\r\nPassed, placed in PENDING."));
    EXPECT_EQ(status.text(), QStringLiteral("Status of mesage will appear here, please wait...\r\n"
                                            "From: a@b\r\nPassed, placed in PENDING.\r\n====\r\n"));

    // 28990 + 10 = 29000 characters before the append, which with the new 10 is over 29000.
    status.setText(QString(28990, u'a') + QStringLiteral("0123456789"));
    appendTesterStatus(status, QStringLiteral("1234567890"));
    // 29000 + 10 > 29000: kept from position 10, so the first 9 characters go.
    EXPECT_EQ(status.length(), 29000 - 9 + 10 + 8);
    EXPECT_TRUE(status.text().endsWith(QStringLiteral("01234567891234567890\r\n====\r\n")));

    // Here 28990 + 10 is exactly 29000, so unlike the status box's earlier case nothing is cut.
    status.setText(QString(28990, u'a'));
    appendTesterStatus(status, QStringLiteral("1234567890"));
    EXPECT_EQ(status.length(), 28990 + 10 + 8) << "exactly 29000 is not trimmed";
}

TEST(DnsblPanes, FreshWindowContents)
{
    test::ProgramFixture fx;
    fx.ctx->testerHeader.setText(QStringLiteral("old"));
    fx.ctx->testerMailServer.setText(QStringLiteral("192.0.2.1"));
    // Clears the header box, resets the results and status boxes to their first texts, and keeps
    // the mail server box as it was.
    loadTesterPanes(*fx.ctx);
    EXPECT_TRUE(fx.ctx->testerHeader.text().isEmpty());
    EXPECT_EQ(fx.ctx->testerResults.text(), QStringLiteral("Results will be displayed here.\r\n"));
    EXPECT_EQ(fx.ctx->testerStatus.text(), QStringLiteral("Status of mesage will appear here, please wait...\r\n"));
    EXPECT_EQ(fx.ctx->testerMailServer.text(), QStringLiteral("192.0.2.1"));
}

// ---------------------------------------------------------------------------------------------
// The check with fake DNS answers

TEST_F(DnsblFixture, TwoOfThreeZonesScore66AndListAtSixty)
{
    zones({QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test")});
    resolver.list(QStringLiteral("1.0.0.10.a.test."));
    resolver.list(QStringLiteral("1.0.0.10.c.test."), QStringLiteral("127.0.0.4"));
    fx.ctx->config.DnsblThreshold = 60;

    // 66.67 rounds to 67, which reaches the threshold of 60, so the message counts as listed. The
    // blank line at the header's end is ignored.
    EXPECT_TRUE(check(QStringLiteral("Received: from mail.example ([10.0.0.1])\r\n\r\n")));
    EXPECT_EQ(messageLookups(resolver.asked), QStringList({QStringLiteral("1.0.0.10.a.test."), QStringLiteral("1.0.0.10.b.test."),
                                           QStringLiteral("1.0.0.10.c.test.")}));
    EXPECT_EQ(results(), QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\r\n"
                                        "a.test Rejected as 127.0.0.2\r\n"
                                        "b.test Accepted\r\n"
                                        "c.test Rejected as 127.0.0.4\r\n"
                                        "\r\n"));
    // The rounded high score of the check is kept on the Dnsbl after it ends.
    EXPECT_EQ(dnsbl->highScore(), 67);
    // Learned from the connection to the loopback listener, so it is also shown in the mail server
    // box; one check makes one connection.
    EXPECT_EQ(dnsbl->mailServerIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fx.ctx->testerMailServer.text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(smtpConnections, 1);
}

TEST_F(DnsblFixture, OneOfEightZonesRoundsTwelveAndAHalfToTwelve)
{
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight.append(QStringLiteral("z%1.test").arg(i));
    zones(eight);
    // One of eight zones hits: 12.50 rounds to 12, below the threshold of 20.
    resolver.list(QStringLiteral("7.2.0.192.z5.test."));
    fx.ctx->config.DnsblThreshold = 20;
    EXPECT_FALSE(check(QStringLiteral("Received: from x [192.0.2.7]\r\n")));
    EXPECT_EQ(dnsbl->highScore(), 12);
    EXPECT_TRUE(results().startsWith(QStringLiteral("192.0.2.7's score is 12.50 (the lower the better).\r\n")));

    // The same score now reaches a lower threshold, so a second check on the same header lists it.
    fx.ctx->config.DnsblThreshold = 10;
    EXPECT_TRUE(check(QStringLiteral("Received: from x [192.0.2.7]\r\n")));
}

TEST_F(DnsblFixture, VersionStringAndMailServerAreNotLookedUp)
{
    zones({QStringLiteral("a.test")});
    const QString header = QStringLiteral("Received: from relay [127.0.0.1]\r\n"
                                          "Received: from origin [127.0.0.9]\r\n"
                                          "X-MimeOLE: Produced By Microsoft MimeOLE V5.50.4133.2400\r\n");
    EXPECT_FALSE(check(header));
    EXPECT_EQ(messageLookups(resolver.asked), QStringList({QStringLiteral("9.0.0.127.a.test.")}));
    // The header box shows the checked header as given.
    EXPECT_EQ(fx.ctx->testerHeader.text(), header);
}

TEST_F(DnsblFixture, ScanStopsAtFirstAddressReachingThreshold)
{
    zones({QStringLiteral("a.test"), QStringLiteral("b.test")});
    resolver.list(QStringLiteral("2.2.2.192.a.test."));
    fx.ctx->config.DnsblThreshold = 50;
    EXPECT_TRUE(check(QStringLiteral("[192.2.2.1] [192.2.2.2] [192.2.2.3]")));
    // Every address of the header is asked at once; the scan still scores none after the listed one.
    EXPECT_EQ(messageLookups(resolver.asked).size(), 6);
    EXPECT_TRUE(results().contains(QStringLiteral("192.2.2.2's score is 50.00")));
    EXPECT_FALSE(results().contains(QStringLiteral("192.2.2.3")));
}

TEST_F(DnsblFixture, SameAddressTwiceIsScoredTwiceAndAskedOnce)
{
    zones({QStringLiteral("a.test")});
    // Both Received lines name the same address: it is asked of the zone once, yet scored and
    // reported for each line.
    check(QStringLiteral("Received: from a [192.0.2.7]\r\nReceived: from b [192.0.2.7]\r\n"));
    EXPECT_EQ(messageLookups(resolver.asked), QStringList({QStringLiteral("7.2.0.192.a.test.")}));
    EXPECT_EQ(results().count(QStringLiteral("192.0.2.7's score is 00.00")), 2);
}

TEST_F(DnsblFixture, ZoneReportAddedWhileScoreReachesRoundedHighScore)
{
    zones({QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test")});
    for (const char *reversed : {"1.0.0.10", "2.0.0.10"}) {
        resolver.list(QStringLiteral("%1.a.test.").arg(QLatin1String(reversed)));
        resolver.list(QStringLiteral("%1.b.test.").arg(QLatin1String(reversed)));
    }
    // A threshold of 100 is never reached by two of three zones, so the scan runs over every
    // address.
    fx.ctx->config.DnsblThreshold = 100;
    check(QStringLiteral("[10.0.0.9] [10.0.0.1] [10.0.0.2]"));
    const QString reportA = QStringLiteral("a.test Accepted\r\nb.test Accepted\r\nc.test Accepted\r\n\r\n");
    const QString reportListed =
        QStringLiteral("a.test Rejected as 127.0.0.2\r\nb.test Rejected as 127.0.0.2\r\nc.test Accepted\r\n\r\n");
    // A first address scoring 00.00 gets its report; 66.67 reaches 0; the next 66.67 is below 67.
    EXPECT_EQ(results(), QStringLiteral("10.0.0.9's score is 00.00 (the lower the better).\r\n") + reportA
                             + QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\r\n") + reportListed
                             + QStringLiteral("10.0.0.2's score is 66.67 (the lower the better).\r\n"));
    EXPECT_EQ(dnsbl->highScore(), 67);
}

TEST_F(DnsblFixture, HalfScoreTiesItsRoundedValue)
{
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight.append(QStringLiteral("z%1.test").arg(i));
    zones(eight);
    resolver.list(QStringLiteral("1.0.0.10.z1.test."));
    resolver.list(QStringLiteral("2.0.0.10.z1.test."));
    fx.ctx->config.DnsblThreshold = 100;
    // Each address hits one of eight zones for 12.50; after the first, the rounded high score is
    // 12, and 12.50 is not below it.
    check(QStringLiteral("[10.0.0.1] [10.0.0.2]"));
    // 12.50 is at least the rounded 12, so the second address adds its report too.
    EXPECT_EQ(results().count(QStringLiteral("z1.test Rejected as 127.0.0.2\r\n")), 2);
}

TEST_F(DnsblFixture, AnswersThatAreNoListingDoNotCount)
{
    zones({QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test")});
    // a.test answers with an error code and b.test with an outside address; neither counts, so
    // only c.test hits and the score is 1 of 3.
    resolver.list(QStringLiteral("4.3.2.1.a.test."), QStringLiteral("127.255.255.254"));
    resolver.list(QStringLiteral("4.3.2.1.b.test."), QStringLiteral("198.51.100.20"));
    resolver.list(QStringLiteral("4.3.2.1.c.test."));
    fx.ctx->config.DnsblThreshold = 60;
    // 33.33 is below 60, so the header is not listed even though one zone lists it.
    EXPECT_FALSE(check(QStringLiteral("[1.2.3.4]")));
    EXPECT_EQ(results(), QStringLiteral("1.2.3.4's score is 33.33 (the lower the better).\r\n"
                                        "a.test Accepted (answer 127.255.255.254 is not a listing)\r\n"
                                        "b.test Accepted (answer 198.51.100.20 is not a listing)\r\n"
                                        "c.test Rejected as 127.0.0.2\r\n\r\n"));
}

TEST_F(DnsblFixture, NoZonesNeverLists)
{
    zones({});
    fx.ctx->config.DnsblThreshold = 10;
    // With no zones the score is 00.00 for every address, so even a threshold of 10 is never
    // reached.
    EXPECT_FALSE(check(QStringLiteral("[192.0.2.1] [192.0.2.2]")));
    // Not even zone test entries are asked when there is no zone.
    EXPECT_TRUE(resolver.asked.isEmpty());
    // Each score line is followed only by the blank line, since there are no zone lines.
    EXPECT_EQ(results(), QStringLiteral("192.0.2.1's score is 00.00 (the lower the better).\r\n\r\n"
                                        "192.0.2.2's score is 00.00 (the lower the better).\r\n\r\n"));
}

TEST_F(DnsblFixture, HeaderErrorLooksUpNothingAndLeavesTheBoxes)
{
    zones({QStringLiteral("a.test")});
    fx.ctx->testerHeader.setText(QStringLiteral("previous [192.0.2.1]"));
    fx.ctx->testerResults.setText(QStringLiteral("previous results"));
    // No header at all: the check returns not listed without asking, connecting, or touching the
    // boxes.
    EXPECT_FALSE(test::runTask(dnsbl->dnsblCheck(std::nullopt)));
    EXPECT_TRUE(resolver.asked.isEmpty());
    EXPECT_EQ(smtpConnections, 0);
    EXPECT_EQ(fx.ctx->testerHeader.text(), QStringLiteral("previous [192.0.2.1]"));
    EXPECT_EQ(results(), QStringLiteral("previous results"));
}

TEST_F(DnsblFixture, HeaderBoxTakesFirst24000Characters)
{
    zones({QStringLiteral("a.test")});
    // 23983 + 24 = 24007 characters. Keeping the first 24000 cuts the text at " [192", so the
    // second address is lost before the scan and only the first is asked.
    const QString header = QString(23983, u'x') + QStringLiteral(" [192.0.2.1] [192.0.2.2]");
    check(header);
    EXPECT_EQ(fx.ctx->testerHeader.length(), 24000);
    EXPECT_EQ(messageLookups(resolver.asked), QStringList({QStringLiteral("1.2.0.192.a.test.")}));
}

TEST_F(DnsblFixture, OddCandidatesWithoutMailServerAddressEndTheScan)
{
    zones({QStringLiteral("a.test")});
    // The first connect attempt fails, so no address is ever learned.
    smtp.close(); // nothing learned yet: MailServerIP stays empty
    fx.prompts.expect(QStringLiteral("Cannot lookup your mail server's I.P. address!")); // once for both checks
    // The second check in this test falls within the reuse period of that failed attempt, so it
    // makes no new attempt and shows no second error box.
    EXPECT_FALSE(check(QStringLiteral("x 1.2.3.4.5 y ..1.2 z .... [192.0.2.1]")));
    EXPECT_TRUE(dnsbl->mailServerIP().isEmpty());
    // Candidates that name no address are scored and reported, but not asked: no list holds them.
    EXPECT_EQ(messageLookups(resolver.asked), QStringList({QStringLiteral("1.2.0.192.a.test.")}));
    EXPECT_EQ(results(), QStringLiteral("1.2.3.4.5's score is 00.00 (the lower the better).\r\na.test Accepted\r\n\r\n"
                                        "..1.2's score is 00.00 (the lower the better).\r\na.test Accepted\r\n\r\n"
                                        "....'s score is 00.00 (the lower the better).\r\na.test Accepted\r\n\r\n"
                                        "192.0.2.1's score is 00.00 (the lower the better).\r\na.test Accepted\r\n\r\n"));
    // The empty address equals no candidate, not even one of empty parts.
    EXPECT_FALSE(check(QStringLiteral("...1")));
    EXPECT_EQ(results(), QStringLiteral("...1's score is 00.00 (the lower the better).\r\na.test Accepted\r\n\r\n"));
}

TEST_F(DnsblFixture, GoOnThePromptTextFindsNothingAndSaysDone)
{
    zones({QStringLiteral("a.test")});
    // The prompt's "i.p.s" gives no candidate, so nothing of the message is asked.
    fx.ctx->testerHeader.setText(QStringLiteral("Paste your i.p.s or email headers here, then press the GO button."));
    fx.ctx->testerResults.setText(testerResultsInitialText());
    fx.prompts.expect(QStringLiteral("Done!"));
    // Go! clears the results box first, so its first text is gone and nothing replaces it; Go!
    // still connects once and ends with Done!.
    test::runTask(dnsbl->testerGo(fx.ctx->testerHeader.text()));
    EXPECT_TRUE(messageLookups(resolver.asked).isEmpty());
    EXPECT_TRUE(results().isEmpty());
    EXPECT_EQ(smtpConnections, 1);
}

TEST_F(DnsblFixture, GoTwiceRunsTwiceFromAnEmptyResultsBox)
{
    zones({QStringLiteral("a.test")});
    fx.ctx->testerHeader.setText(QStringLiteral("[192.0.2.1]"));
    fx.prompts.expect(QStringLiteral("Done!"));
    fx.prompts.expect(QStringLiteral("Done!"));
    // The two runs must look alike, since each starts from an empty results box and the zone's
    // answer is kept from the first.
    test::runTask(dnsbl->testerGo(fx.ctx->testerHeader.text()));
    const QString first = results();
    test::runTask(dnsbl->testerGo(fx.ctx->testerHeader.text()));
    EXPECT_EQ(results(), first);
    EXPECT_EQ(messageLookups(resolver.asked).size(), 1) << "the answer is kept for a few minutes";
}

// ---------------------------------------------------------------------------------------------
// Learning the mail server's address

TEST_F(DnsblFixture, FailedConnectionKeepsTheLearnedAddress)
{
    test::runTask(dnsbl->getMailIP());
    ASSERT_EQ(dnsbl->mailServerIP(), QStringLiteral("127.0.0.1"));
    smtp.close();
    fx.prompts.expect(QStringLiteral("Cannot lookup your mail server's I.P. address!"));
    // A direct getMailIP call connects again right after a success; with the listener closed this
    // fails, shows an error box titled "Error", and keeps the address learned before.
    test::runTask(dnsbl->getMailIP());
    ASSERT_EQ(fx.prompts.asked.size(), 1);
    EXPECT_EQ(fx.prompts.asked[0].box.title, QStringLiteral("Error"));
    EXPECT_EQ(dnsbl->mailServerIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fx.ctx->testerMailServer.text(), QStringLiteral("127.0.0.1"));
}

TEST_F(DnsblFixture, ChecksOfABatchConnectOnceToTheSameServer)
{
    zones({QStringLiteral("a.test")});
    // All five checks fall within the reuse period of the first connection.
    for (int i = 0; i < 5; ++i)
        check(QStringLiteral("[192.0.2.1]"));
    EXPECT_EQ(smtpConnections, 1);
    EXPECT_EQ(fx.ctx->testerMailServer.text(), QStringLiteral("127.0.0.1"));

    // Another SMTP server setting is learned at once.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    int otherConnections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *peer = other.nextPendingConnection()) {
            ++otherConnections;
            peer->deleteLater();
        }
    });
    // A new port setting makes the next check connect at once despite the reuse period; the second
    // check reuses that attempt.
    fx.ctx->config.SmtpServerPort = QString::number(other.serverPort());
    check(QStringLiteral("[192.0.2.1]"));
    check(QStringLiteral("[192.0.2.1]"));
    EXPECT_EQ(otherConnections, 1);

    // Once the last attempt is old, the next check connects again; the tester's Go! always does.
    dnsbl->mailIPReuse = 0ms;
    fx.ctx->config.SmtpServerPort = QString::number(smtp.serverPort());
    check(QStringLiteral("[192.0.2.1]"));
    check(QStringLiteral("[192.0.2.1]"));
    EXPECT_EQ(smtpConnections, 3);
    dnsbl->mailIPReuse = std::chrono::seconds(60);
    fx.prompts.expect(QStringLiteral("Done!"));
    // Go! connects even within the restored 60-second reuse period.
    test::runTask(dnsbl->testerGo(fx.ctx->testerHeader.text()));
    EXPECT_EQ(smtpConnections, 4);
}

struct BadServerCase {
    const char *name;
    const char *server;
    const char *port;
};

// Runs on the full fixture, so smtpConnections shows that no attempt reached the listener.
class GetMailIPRefuses : public DnsblFixture, public ::testing::WithParamInterface<BadServerCase> {};

TEST_P(GetMailIPRefuses, ShowsTheErrorBox)
{
    fx.ctx->config.SmtpServer = QString::fromLatin1(GetParam().server);
    // A null port keeps the fixture's working port, so only the server setting is bad.
    if (GetParam().port)
        fx.ctx->config.SmtpServerPort = QString::fromLatin1(GetParam().port);
    fx.prompts.expect(QStringLiteral("Cannot lookup your mail server's I.P. address!"));
    test::runTask(dnsbl->getMailIP());
    // Each bad setting is refused before any connection, leaving the address empty and showing the
    // error box.
    EXPECT_TRUE(dnsbl->mailServerIP().isEmpty());
    EXPECT_EQ(smtpConnections, 0);
}

// Covers an empty server, a port that is not a number, port 0, port 65536 just above the 16-bit
// range, and an empty port.
INSTANTIATE_TEST_SUITE_P(Dnsbl, GetMailIPRefuses,
                         ::testing::Values(BadServerCase{"EmptyServer", "", nullptr},
                                           BadServerCase{"PortNotANumber", "127.0.0.1", "smtp"},
                                           BadServerCase{"PortZero", "127.0.0.1", "0"},
                                           BadServerCase{"PortTooLarge", "127.0.0.1", "65536"},
                                           BadServerCase{"EmptyPort", "127.0.0.1", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// A listening socket whose accept queue is full: the kernel drops further connection requests, so
// a connect neither succeeds nor fails until the client gives up.
struct SilentListener {
    // The listening socket; -1 until socket() succeeds.
    int listener = -1;
    // The one client that fills the accept queue; it is never accepted.
    int queued = -1;
    // Stays 0 if any step of the setup fails, which the test asserts against before using it.
    quint16 port = 0;

    SilentListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Binding to port 0 picks a free port, a backlog of 0 lets the queue fill with one client,
        // and getsockname reads back the port chosen.
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        queued = ::socket(AF_INET, SOCK_STREAM, 0);
        // This connect completes without accept() being called because the kernel queues it; only
        // then is the port published.
        if (::connect(queued, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            port = ntohs(address.sin_port);
    }
    // Closes whichever descriptors were opened, in reverse order of opening.
    ~SilentListener()
    {
        if (queued >= 0)
            ::close(queued);
        if (listener >= 0)
            ::close(listener);
    }
};

TEST_F(DnsblFixture, ConnectionThatNeverCompletesTimesOut)
{
    SilentListener silent;
    ASSERT_NE(silent.port, 0);
    fx.ctx->config.SmtpServerPort = QString::number(silent.port);
    // Short enough that the attempt ends well within the five seconds runTask is given.
    dnsbl->connectTimeout = 300ms;
    fx.prompts.expect(QStringLiteral("Cannot lookup your mail server's I.P. address!"));
    test::runTask(dnsbl->getMailIP(), 5000);
    EXPECT_TRUE(dnsbl->mailServerIP().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Waiting: zones in parallel, turns, going away

TEST_F(DnsblFixture, AllZonesOfOneAddressAreAskedAtOnce)
{
    zones({QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test")});
    resolver.delay = 50ms;
    resolver.list(QStringLiteral("1.2.0.192.c.test."));
    fx.ctx->config.DnsblThreshold = 100;
    // A header with no candidate only runs the batch's zone check, so its look-ups stay out of the
    // count taken after the reset.
    check(QStringLiteral("no address")); // the batch's zone check
    resolver.mostWaiting = 0;
    // Two addresses times three zones make six look-ups, all waiting in their delay together.
    check(QStringLiteral("[192.0.2.1] [192.0.2.2]"));
    EXPECT_EQ(resolver.mostWaiting, 6) << "every pair of the header at once";
    EXPECT_EQ(messageLookups(resolver.asked).size(), 6);
    EXPECT_TRUE(results().contains(QStringLiteral("a.test Accepted\r\nb.test Accepted\r\nc.test Rejected as 127.0.0.2\r\n")));
}

TEST_F(DnsblFixture, CheckAndGoTakeTurnsEachOnItsOwnHeader)
{
    zones({QStringLiteral("a.test"), QStringLiteral("b.test")});
    resolver.delay = 30ms;
    resolver.list(QStringLiteral("1.2.0.192.a.test."));
    fx.ctx->config.DnsblThreshold = 50;
    fx.prompts.expect(QStringLiteral("Done!"));
    // A zero reuse period makes the check and Go! each connect, hence two connections.
    dnsbl->mailIPReuse = 0ms;
    check(QStringLiteral("no address")); // the batch's zone check
    resolver.mostWaiting = 0;
    smtpConnections = 0;
    std::optional<bool> listed;
    bool goEnded = false;
    // listed stays empty until the check's coroutine has finished.
    auto check = [&]() -> QCoro::Task<> { listed = co_await dnsbl->dnsblCheck(QStringLiteral("[192.0.2.1]")); };
    // Once the check has put its header into the box, and while it learns the mail server's address,
    // the user puts another header there and presses Go!; then something else writes the box before
    // Go!'s turn comes.
    bool overwritten = false;
    QObject::connect(&fx.ctx->testerHeader, &TextPane::changed, [&] {
        // Fires once the check has written its own header into the box and replaces it with
        // another, as if typed by the user.
        if (!overwritten && fx.ctx->testerHeader.text() == QStringLiteral("[192.0.2.1]")) {
            overwritten = true;
            fx.ctx->testerHeader.setText(QStringLiteral("[192.0.2.9]"));
        }
    });
    auto checking = check(); // the closure outlives its coroutine
    // Spins the event loop until the check has put its header in the box and the handler has
    // replaced it.
    ASSERT_TRUE(test::waitUntil([&] { return overwritten; }));
    auto go = [&]() -> QCoro::Task<> {
        co_await dnsbl->testerGo(fx.ctx->testerHeader.text());
        goEnded = true;
    };
    auto going = go();
    fx.ctx->testerHeader.setText(QStringLiteral("no address at all"));
    ASSERT_TRUE(test::waitUntil([&] { return listed.has_value() && goEnded; }));
    EXPECT_TRUE(*listed) << "the check judged its own message's header";
    // Each scan has two look-ups; a peak of two shows the check's and Go!'s scans never
    // overlapped.
    EXPECT_EQ(resolver.mostWaiting, 2) << "the two scans never ran at the same time";
    QStringList asked = messageLookups(resolver.asked);
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("1.2.0.192.a.test."), QStringLiteral("1.2.0.192.b.test."),
                                  QStringLiteral("9.2.0.192.a.test."), QStringLiteral("9.2.0.192.b.test.")}));
    EXPECT_EQ(fx.ctx->testerHeader.text(), QStringLiteral("[192.0.2.9]")) << "Go! shows the header it tested";
    EXPECT_EQ(results(), QStringLiteral("192.0.2.9's score is 00.00 (the lower the better).\r\n"
                                        "a.test Accepted\r\nb.test Accepted\r\n\r\n"))
        << "Go! started from an empty results box";
    // One connection for the check and one for Go!, since the reuse period is zero.
    EXPECT_EQ(smtpConnections, 2);
}

TEST_F(DnsblFixture, GoingAwayInTheMiddleEndsEveryWaitingOperation)
{
    zones({QStringLiteral("a.test")});
    resolver.delay = 50ms;
    std::optional<bool> listed;
    bool goEnded = false;
    auto check = [&]() -> QCoro::Task<> { listed = co_await dnsbl->dnsblCheck(QStringLiteral("[192.0.2.1]")); };
    auto checking = check(); // the closure outlives its coroutine
    auto go = [&]() -> QCoro::Task<> {
        co_await dnsbl->testerGo(fx.ctx->testerHeader.text());
        goEnded = true;
    };
    // Both the check and Go! are now waiting on the same Dnsbl.
    auto going = go();
    // Waits until a look-up is suspended in its delay, so the Dnsbl is destroyed while work is in
    // flight.
    ASSERT_TRUE(test::waitUntil([&] { return resolver.waiting > 0; }));
    // Destroying the Dnsbl here must let both waiting coroutines end, with the check answering not
    // listed.
    dnsbl.reset();
    ASSERT_TRUE(test::waitUntil([&] { return listed.has_value() && goEnded; }));
    EXPECT_FALSE(*listed);
    // Four names in all: the zone's test entries, and not a single look-up of the message's
    // address.
    EXPECT_EQ(resolver.asked.size(), 4) << "the zone's four test entries, nothing after";
}

} // namespace
