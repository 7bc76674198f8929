/*
 * Tests the filter chain that ChainTest drives. A message is written into incoming, filtered, and
 * then either filed as a file in the program folder with one row in ValidEmail, PendingEmail or
 * RejectedEmail, or discarded; each outcome also touches the status entries, the log and the day's
 * counters. A table of verdicts runs every case under FilterOrder 0 and 1, with its own
 * expectation for each order. Further tests cover subject tags, trimming of the status box,
 * sweeps, runs that queue and take turns, and filing again after an interrupted filing has left
 * names or rows behind.
 */
#include "mail/FilterChain.h"
#include "tests/support/TestDatabase.h"
#include "mail/ListFilters.h"
#include "settings/Statistics.h"
#include "tests/mail/ChainTestSupport.h"
#include "tests/mail/FilterTestData.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace ostrela::test::chain;

namespace {

const QString Alice = QStringLiteral("alice@example.org");
const QString Rp = QStringLiteral("rp@example.org");
const QString Subject = QStringLiteral("Lunch on Friday");
// The relay address that ChainTest lists in bl.test, as the reversed name 66.2.0.192.bl.test.
const QString Listed = QStringLiteral("192.0.2.66");

// A message as the tests vary it; stored() gives it in the form the retrieval client keeps.
struct Msg {
    QByteArray from = "Alice <alice@example.org>";
    QByteArray returnPath = "<rp@example.org>";
    QByteArray subject = Subject.toLatin1();
    QByteArray received = "192.0.2.10";
    QByteArrayList extraHeaders;
    QByteArray body = "Hello Bob,\r\nsee you at noon.\r\n";

    // Writes the header lines with CRLF ends, then the blank line and the body, and hands the raw
    // text to filters::storedFromRaw. The Received line carries `received` in brackets, where the
    // DNSBL scan finds it.
    QByteArray stored() const
    {
        QByteArray raw = "Received: from relay.example.net ([" + received + "]) by mx.example.org\r\n";
        raw += "Return-Path: " + returnPath + "\r\n";
        raw += "From: " + from + "\r\n";
        raw += "Subject: " + subject + "\r\n";
        raw += "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n";
        for (const QByteArray &h : extraHeaders)
            raw += h + "\r\n";
        return filters::storedFromRaw(raw + "\r\n" + body);
    }
};

// Splits the encoding into lines of at most 76 characters, each ending in CRLF. For example, 100
// encoded characters give one line of 76 and one of 24.
QByteArray base64Body(const QByteArray &text)
{
    QByteArray out;
    const QByteArray encoded = text.toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// The status entry's usual form: the sender on a From line, then the verdict text.
QString usual(const QString &from, const QString &text)
{
    return QStringLiteral("From: ") + from + QStringLiteral("\r\n") + text;
}

// The return path follows the address in parentheses with no space between them; this is the form
// used when the return path decided the verdict.
QString viaReturnPath(const QString &from, const QString &rp, const QString &text)
{
    return QStringLiteral("From: ") + from + u'(' + rp + u')' + QStringLiteral("\r\n") + text;
}

// The trusted subject goes in parentheses on a line of its own, between the From line and the
// verdict.
QString viaSubject(const QString &from, const QString &topic, const QString &text)
{
    return QStringLiteral("From: ") + from + QStringLiteral("\r\n(") + topic + QStringLiteral(")\r\n") + text;
}

// Adds a trusted subject to the Topics table through the List connection. A failed ASSERT here
// only leaves this helper; the calling test carries on.
void addTopic(ChainFixture &f, const QString &subject)
{
    QSqlQuery q(f.db().connection(Slot::List));
    q.prepare(QStringLiteral("INSERT INTO Topics (Subject) VALUES (?)"));
    q.addBindValue(subject);
    ASSERT_TRUE(q.exec());
}

const QString Bad = QStringLiteral("bad@spammer.example");

// --- every verdict of the table, under both orders -----------------------------------------------

struct Expect {
    // Several status entries are expected when the chain writes more than one, as BlackListDeleted
    // does under the first order. good and spam are the expected TodayGood and TodaySpam counts.
    std::optional<Table> table; // none: discarded
    QStringList status;
    QString topic;             // stored Topic
    int good = 0;
    int spam = 0;
};

struct VerdictCase {
    const char *name;
    // Runs on the fixture before the message is filtered, to add list entries or change the
    // config.
    std::function<void(ChainFixture &)> setup;
    Msg msg;
    // choice1 is what FilterOrder 0 must give, and choice2 is what FilterOrder 1 must give.
    Expect choice1;
    Expect choice2;
};

// Lets gtest print the case by its name; otherwise it would dump the bytes of the struct with its
// std::function.
void PrintTo(const VerdictCase &c, std::ostream *os) { *os << c.name; }

// The display name becomes "Someone", which the alias check in the verdict test relies on.
Msg from(const QByteArray &address)
{
    Msg m;
    m.from = "Someone <" + address + ">";
    return m;
}

Msg withBody(const QByteArray &body)
{
    Msg m;
    m.body = body;
    return m;
}

Msg encoded()
{
    Msg m;
    m.extraHeaders = {"Content-Type: text/plain", "Content-Transfer-Encoding: base64"};
    m.body = base64Body("Hello Bob,\r\nsee you at noon on Friday.\r\n");
    return m;
}

Msg listedRelay()
{
    Msg m;
    m.received = Listed.toLatin1();
    return m;
}

// Rejected rows count one spam and carry the tag in front of the subject. For example, "[BL]"
// gives the topic "[BL]Lunch on Friday".
Expect rejected(const QString &entry, const QString &tag)
{
    return {Table::RejectedEmail, {entry}, tag + Subject, 0, 1};
}

// A pending message moves neither counter.
Expect pending(const QString &topic = Subject)
{
    return {Table::PendingEmail, {usual(Alice, QStringLiteral("Passed, placed in PENDING."))}, topic, 0, 0};
}

// An accepted message counts one good.
Expect accepted(const QString &entry)
{
    return {Table::ValidEmail, {entry}, Subject, 1, 0};
}

const QString BlRejected = QStringLiteral("Rejected because of BLACKLIST.");
const QString DnsblText = QStringLiteral("Rejected because of DNSRBL.");
const QString WordsText = QStringLiteral("Rejected because of WORDS or PHRASES.");
const QString WhiteText = QStringLiteral("Accepted because of WHITELIST.");

std::vector<VerdictCase> verdictCases()
{
    // The entry is upper case while the sender's domain is lower case, so the match must ignore
    // case. BlacklistAction 2 in the next setup turns sequestering into deletion.
    const auto blackList = [](ChainFixture &f) { addToBlackList(test::databaseOf(f.ctx()), QStringLiteral("SPAMMER.example"), {}); };
    const auto blackListDelete = [](ChainFixture &f) {
        addToBlackList(test::databaseOf(f.ctx()), QStringLiteral("spammer.example"), {});
        f.ctx().config.BlacklistAction = 2;
    };
    const auto nothing = [](ChainFixture &) {};
    return {
        {"BlackListSequestered", blackList, from("bad@spammer.example"),
         rejected(usual(Bad, BlRejected), "[BL]"), rejected(usual(Bad, BlRejected), "[BL]")},
        {"BlackListDeleted", blackListDelete, from("bad@spammer.example"),
         {std::nullopt, {usual(Bad, BlRejected), viaReturnPath(Bad, Rp, BlRejected)}, {}},
         {std::nullopt, {usual(Bad, QStringLiteral("Deleted because of BLACKLIST."))}, {}}},
        {"DnsblSequestered", nothing, listedRelay(), rejected(usual(Alice, DnsblText), "[DNSRBL]"),
         rejected(usual(Alice, DnsblText), "[DNSRBL]")},
        {"DnsblDeleted", [](ChainFixture &f) { f.ctx().config.DnsblAction = 2; }, listedRelay(),
         {std::nullopt, {usual(Alice, DnsblText)}, {}}, {std::nullopt, {usual(Alice, DnsblText)}, {}}},
        {"WholeBase64", nothing, encoded(), pending(QStringLiteral("[B64]") + Subject),
         rejected(usual(Alice, QStringLiteral("Rejected because of OBFUSCATION.")), "[B64]")},
        {"WordsSequestered", nothing, withBody("Buy cheap pills now\r\n"), rejected(usual(Alice, WordsText), "[WORDS]"),
         rejected(usual(Alice, WordsText), "[WORDS]")},
        {"WordsDeleted", [](ChainFixture &f) { f.ctx().config.WordAction = 2; }, withBody("Buy cheap pills now\r\n"),
         {std::nullopt, {usual(Alice, WordsText)}, {}}, {std::nullopt, {usual(Alice, WordsText)}, {}}},
        {"Scripts", [](ChainFixture &f) { f.ctx().config.FilterScripts = -1; },
         withBody("<script>run()</script> hello\r\n"),
         rejected(usual(Alice, QStringLiteral("Rejected because of SCRIPTS.")), "[SCRIPT]"),
         rejected(usual(Alice, QStringLiteral("Rejected because of SCRIPTS.")), "[SCRIPT]")},
        {"ScriptsTestOff", nothing, withBody("<script>run()</script> hello\r\n"), pending(), pending()},
        {"Offsite", [](ChainFixture &f) { f.ctx().config.FilterOffsite = -1; },
         withBody("<img src=\"http://x.example/a.gif\"> hello\r\n"),
         rejected(usual(Alice, QStringLiteral("Rejected because of OFFSITE CONTENT.")), "[OFFSITE]"),
         rejected(usual(Alice, QStringLiteral("Rejected because of OFFSITE CONTENT.")), "[OFFSITE]")},
        {"OffsiteTestOff", nothing, withBody("<img src=\"http://x.example/a.gif\"> hello\r\n"), pending(), pending()},
        {"WhiteListedSender", [](ChainFixture &f) { addToWhiteList(test::databaseOf(f.ctx()), QStringLiteral("ALICE@example.org"), {}); },
         Msg(), accepted(usual(Alice, WhiteText)), accepted(usual(Alice, WhiteText))},
        {"WhiteListedReturnPath", [](ChainFixture &f) { addToWhiteList(test::databaseOf(f.ctx()), Rp, {}); }, Msg(),
         accepted(viaReturnPath(Alice, Rp, WhiteText)), accepted(viaReturnPath(Alice, Rp, WhiteText))},
        {"TrustedSubject", [](ChainFixture &f) { addTopic(f, QStringLiteral("on fri")); }, Msg(),
         accepted(viaSubject(Alice, Subject, QStringLiteral("Accepted because of SUBJECT."))),
         accepted(viaSubject(Alice, Subject, QStringLiteral("Accepted because of SUBJECT.")))},
        {"NoneOfThem", nothing, Msg(), pending(), pending()},
    };
}

// Every test built on ChainTest has the word list "cheap pills" and the single zone bl.test, which
// lists Listed.
struct ChainTest : ::testing::Test, ChainFixture {
    ChainTest()
    {
        wordLists("cheap pills\r\n", "free\tmoney\r\n");
        ctx().dialog.dnsblInUse = {QStringLiteral("bl.test")};
        resolver.list(QStringLiteral("66.2.0.192.bl.test."));
    }
    // Fails the test if a prompt that was expected with prompts.expect was never asked.
    void TearDown() override { fx.prompts.verifyAllAsked(); }

    // Files a message and returns its one row's table and the row (asserting there is at most one).
    std::optional<std::pair<Table, MailRow>> onlyRow()
    {
        std::optional<std::pair<Table, MailRow>> found;
        for (Table t : {Table::ValidEmail, Table::PendingEmail, Table::RejectedEmail}) {
            for (const MailRow &row : rows(t)) {
                // Each row after the first fails the test, but the loop goes on, so the last row
                // found is the one returned.
                EXPECT_FALSE(found.has_value()) << "a second row in " << tableName(t).toStdString();
                found = std::make_pair(t, row);
            }
        }
        return found;
    }
    // Only m*.txt files directly in the program folder are counted, so a discarded message must
    // leave none there.
    QStringList programFolderMessages() const
    {
        return QDir(fx.ctx->programFolder()).entryList({QStringLiteral("m*.txt")}, QDir::Files);
    }
};

// The parameter pairs a verdict case with a FilterOrder of 0 or 1.
class Verdicts : public ChainTest, public ::testing::WithParamInterface<std::tuple<VerdictCase, int>> {};

TEST_P(Verdicts, StatusTagTableFileAndCountersTogether)
{
    const auto &[c, order] = GetParam();
    const Expect &expect = order == 0 ? c.choice1 : c.choice2;
    ctx().config.FilterOrder = static_cast<qint16>(order);
    c.setup(*this);
    const QByteArray bytes = c.msg.stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);

    filter(path);
    // settle must empty incoming; on failure the names still there are printed.
    ASSERT_TRUE(settle()) << "left in incoming: " << incomingNames().join(u' ').toStdString();

    EXPECT_EQ(statusEntries(), expect.status);
    // The log is read as Latin-1, and each expected entry must appear in it followed by CRLF.
    const QString log = QString::fromLatin1(fx.readFile(QStringLiteral("log.txt")));
    for (const QString &entry : expect.status)
        EXPECT_TRUE(log.contains(entry + QStringLiteral("\r\n"))) << "log lacks " << entry.toStdString();
    EXPECT_EQ(ctx().stats.TodayGood, expect.good);
    EXPECT_EQ(ctx().stats.TodaySpam, expect.spam);
    // Byte counters grow by the size of the stored message, once for each count.
    EXPECT_EQ(ctx().stats.TodayGoodBytes, expect.good * bytes.size());
    EXPECT_EQ(ctx().stats.TodaySpamBytes, expect.spam * bytes.size());
    // filtered holds one record for each message the chain finished, including discarded ones.
    ASSERT_EQ(filtered.size(), 1);

    const auto row = onlyRow();
    if (!expect.table) {
        EXPECT_FALSE(row.has_value());
        EXPECT_EQ(filtered[0].outcome, FilterOutcome::Discarded);
        EXPECT_TRUE(programFolderMessages().isEmpty()) << "a discarded message leaves no file";
        return;
    }
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->first, *expect.table);
    const MailRow &r = row->second;
    EXPECT_EQ(r.Topic, expect.topic);
    EXPECT_EQ(r.FromAddress, QString::fromLatin1(c.msg.from.mid(c.msg.from.indexOf('<') + 1).chopped(1)));
    EXPECT_EQ(r.FromAlias, QString::fromLatin1(c.msg.from.startsWith("Alice") ? "Alice" : "Someone"));
    // Size is kept as an optional double equal to the stored byte count.
    EXPECT_EQ(r.Size, std::optional<double>(bytes.size()));
    EXPECT_FALSE(r.TimeDate.isEmpty());
    // The message is filed under its incoming name, m1.txt, in the program folder.
    EXPECT_EQ(r.URI, fx.path(QStringLiteral("m1.txt")));
    EXPECT_EQ(filtered[0].uri, r.URI);
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), bytes) << "the filed message is the message as received";
}

// 15 cases under 2 orders give 30 tests, named for example NoneOfThem_Choice2.
INSTANTIATE_TEST_SUITE_P(Table, Verdicts, ::testing::Combine(::testing::ValuesIn(verdictCases()), ::testing::Values(0, 1)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 0 ? "_Choice1" : "_Choice2");
                         });

// --- edge cases --------------------------------------------------------------------------------

class Orders : public ChainTest, public ::testing::WithParamInterface<int> {
protected:
    // SetUp runs after ChainTest's constructor, so the order is in place before each test filters.
    void SetUp() override { ctx().config.FilterOrder = static_cast<qint16>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Both, Orders, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Choice1" : "Choice2"; });

TEST_P(Orders, LongSubjectKeepsItsFirstCharactersBehindTheTag)
{
    Msg m = withBody("Buy cheap pills now\r\n");
    // 253 'a's with "xyz" at offset 200, then "TAIL", make a subject of 257 characters. The topic
    // keeps the 7-character tag plus the first 246 characters, 253 in all, so "xyz" stays and TAIL
    // is cut.
    m.subject = QByteArray(253, 'a').replace(200, 3, "xyz");
    m.subject += "TAIL";
    filter(incoming(QStringLiteral("m1.txt"), m.stored()));
    const QList<MailRow> rejectedRows = rows(Table::RejectedEmail);
    ASSERT_EQ(rejectedRows.size(), 1);
    EXPECT_EQ(rejectedRows[0].Topic, QStringLiteral("[WORDS]") + QString::fromLatin1(m.subject.left(246)));
    EXPECT_EQ(rejectedRows[0].Topic.size(), 253);
}

TEST_P(Orders, WhiteListedSenderListedInDnsbls)
{
    addToWhiteList(test::databaseOf(ctx()), Alice, {});
    filter(incoming(QStringLiteral("m1.txt"), listedRelay().stored()));
    // Order 0 checks the white list before the DNSBL, so nothing is looked up. Order 1 asks
    // bl.test first and rejects the message on its listed relay.
    if (GetParam() == 0) {
        EXPECT_EQ(statusEntries(), QStringList{usual(Alice, WhiteText)});
        EXPECT_EQ(rows(Table::ValidEmail).size(), 1);
        EXPECT_TRUE(resolver.asked.isEmpty()) << "no DNSBL look-up for a white-listed sender";
    } else {
        EXPECT_EQ(statusEntries(), QStringList{usual(Alice, DnsblText)});
        EXPECT_EQ(rows(Table::RejectedEmail).size(), 1);
        EXPECT_TRUE(resolver.asked.contains(QStringLiteral("66.2.0.192.bl.test.")));
    }
}

TEST_P(Orders, EncodedMessageIsFiledByteForByte)
{
    const QByteArray bytes = encoded().stored();
    // storedTricky(2) comes from the filter test data; here it only needs to be another message
    // that the chain judges wholly base64.
    const QByteArray tricky = filters::storedTricky(2);
    filter(incoming(QStringLiteral("m1.txt"), bytes));
    // The chain decodes the body for its tests, while the files checked after settle must still
    // equal the bytes as received.
    EXPECT_TRUE(chain->bodyTexts().WholeBase64);
    EXPECT_TRUE(chain->bodyTexts().FlatBodyText.contains("see you at noon")) << "decoded for the tests";
    filter(incoming(QStringLiteral("m2.txt"), tricky));
    EXPECT_TRUE(chain->bodyTexts().WholeBase64);
    ASSERT_TRUE(settle());
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), bytes);
    EXPECT_EQ(fx.readFile(QStringLiteral("m2.txt")), tricky);
}

TEST_P(Orders, TrustedSubjectIsAcceptedAndCountedOnce)
{
    // "[list]" is matched inside "Re: [LIST] meeting" regardless of case. The checks then show
    // that the acceptance is counted once in TotalGood and writes a single status entry.
    addTopic(*this, QStringLiteral("[list]"));
    Msg m;
    m.subject = "Re: [LIST] meeting";
    filter(incoming(QStringLiteral("m1.txt"), m.stored()));
    EXPECT_EQ(rows(Table::ValidEmail).size(), 1);
    EXPECT_EQ(ctx().stats.TotalGood, 1);
    EXPECT_EQ(statusEntries().size(), 1);
}

TEST_P(Orders, MessageWithoutBodyIsNotListedAndPends)
{
    fx.prompts.expect(QStringLiteral("Message header error in"));
    // The header is never closed by a blank line, so the chain reports a header error. The message
    // pends, and its listed Received address is never asked about.
    const QByteArray bytes = "+OK\r\nFrom: alice@example.org\r\nReceived: [192.0.2.66]\r\n.\r\n";
    filter(incoming(QStringLiteral("m1.txt"), bytes));
    EXPECT_EQ(rows(Table::PendingEmail).size(), 1);
    EXPECT_TRUE(resolver.asked.isEmpty());
}

TEST_P(Orders, DebugModeShowsTheTester)
{
    // -1 turns DebugMode on, and the Blacklist tester window must be shown for the filtered
    // message.
    ctx().config.DebugMode = -1;
    filter(incoming(QStringLiteral("m1.txt"), Msg().stored()));
    EXPECT_TRUE(fx.prompts.shown.contains(Prompts::Window::BlacklistTester));
}

// --- the status entry --------------------------------------------------------------------------

TEST_F(ChainTest, ShowStatusWritesTheLogAndTheStatusBox)
{
    chain->showStatus(QStringLiteral("Finished with email queue."));
    // showStatus appends the text, CRLF, "====" and CRLF to the box and writes the text to the
    // log.
    EXPECT_EQ(ctx().testerStatus.text(), QStringLiteral("Finished with email queue.\r\n====\r\n"));
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains("Finished with email queue.\r\n"));
}

struct TrimCase {
    const char *name;
    qsizetype boxLength;
    qsizetype textLength;
    qsizetype keptFrom; // 1-based position of the box's first character kept
};

void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class StatusBoxTrim : public ChainTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(StatusBoxTrim, KeepsTheTextFromBoxPlusTextMinus29000On)
{
    const TrimCase &c = GetParam();
    QString box;
    // Letters cycle A to Z, so the kept part's first characters tell where the cut fell.
    for (qsizetype i = 0; i < c.boxLength; ++i)
        box += QChar(char16_t(u'A' + i % 26));
    ctx().testerStatus.setText(box);
    const QString text(c.textLength, u'z');
    chain->showStatus(text);
    // The start that is kept is box plus text minus 29000, counted from 1, and the whole box is
    // kept when that is 1 or less. For example, FullBox gives 29008 + 100 − 29000 = 108. The
    // "====" separator is not counted.
    const QString expected = box.mid(c.keptFrom - 1) + text + QStringLiteral("\r\n====\r\n");
    const QString &got = ctx().testerStatus.text();
    // Comparing with == keeps a failure message short: it prints the sizes and first five
    // characters instead of two strings of about 29000 characters.
    EXPECT_TRUE(got == expected) << "kept " << got.size() << " characters starting \"" << got.left(5).toStdString()
                                 << "\", expected " << expected.size() << " starting \"" << expected.left(5).toStdString() << '"';
}

// 28990 + 10 = 29000 and 28990 + 11 = 29001 both keep the whole box, while 28990 + 12 = 29002
// drops the first character.
INSTANTIATE_TEST_SUITE_P(Table, StatusBoxTrim,
                         ::testing::Values(TrimCase{"Empty", 0, 10, 1}, TrimCase{"ExactlyAtTheLimit", 28990, 10, 1},
                                           TrimCase{"OneOverKeepsFromTheFirst", 28990, 11, 1},
                                           TrimCase{"TwoOverDropsOne", 28990, 12, 2},
                                           TrimCase{"FullBox", 29008, 100, 108}));

// --- the sweep and the turns -------------------------------------------------------------------

TEST_F(ChainTest, SweepFiltersEveryMessageInIncomingAndNothingElse)
{
    QStringList senders;
    for (int i = 0; i < 5; ++i) {
        const QByteArray address = "s" + QByteArray::number(i) + "@example.org";
        senders.append(QString::fromLatin1(address));
        incoming(QStringLiteral("m%1.txt").arg(i), from(address).stored());
    }
    // A .part file does not match m*.txt and must be left alone by the sweep.
    fx.writeFile(QStringLiteral("incoming/m9.txt.part"), "+OK\r\n");
    sweep();
    EXPECT_EQ(incomingNames(), QStringList{QStringLiteral("m9.txt.part")}) << "names are released when the sweep ends";
    EXPECT_EQ(rows(Table::PendingEmail).size(), 5);
    ASSERT_EQ(filtered.size(), 5);
    // Entries come out in the order of the file names, m0 to m4.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(statusEntries()[i], usual(senders[i], QStringLiteral("Passed, placed in PENDING.")));
}

TEST_F(ChainTest, RunsAskedForDuringARunWaitForItAndTakeTurnsInOrder)
{
    // The 30 ms delay keeps the first run busy, holding its turn, while the sweep and the third
    // run are asked for.
    resolver.delay = std::chrono::milliseconds(30);
    QStringList sendersSeen;
    // Records whose message the chain was filtering at each look-up, so the test can tell which
    // run asked the DNS.
    resolver.onLookup = [this, &sendersSeen](const QString &) { sendersSeen.append(chain->message().FromAddress); };
    const QString a = incoming(QStringLiteral("m1.txt"), from("a@example.org").stored());
    incoming(QStringLiteral("m2.txt"), from("b@example.org").stored());
    const QString c = incoming(QStringLiteral("m3.txt"), from("c@example.org").stored());

    bool firstDone = false, sweepDone = false, thirdDone = false;
    // The lambdas must outlive their coroutines: a coroutine lambda's frame refers to its closure.
    auto runFirst = [&]() -> QCoro::Task<> { co_await chain->filterMessage(a); firstDone = true; };
    auto runSweep = [&]() -> QCoro::Task<> { co_await chain->processIncoming(); sweepDone = true; };
    auto runThird = [&]() -> QCoro::Task<> { co_await chain->filterMessage(c); thirdDone = true; };
    // The tasks are kept in variables until the test ends, while waitUntil runs the event loop.
    auto first = runFirst();
    auto sweeping = runSweep();
    auto third = runThird();
    EXPECT_TRUE(chain->isRunning());
    EXPECT_EQ(chain->runsWaiting(), 2) << "the sweep's first run and the queued run wait";
    ASSERT_TRUE(waitUntil([&] { return firstDone && sweepDone && thirdDone; }));

    // FIFO: the sweep asked for m1 (already filed by then) before m3 was asked for, then m2.
    EXPECT_EQ(statusEntries(), (QStringList{usual(QStringLiteral("a@example.org"), QStringLiteral("Passed, placed in PENDING.")),
                                            usual(QStringLiteral("c@example.org"), QStringLiteral("Passed, placed in PENDING.")),
                                            usual(QStringLiteral("b@example.org"), QStringLiteral("Passed, placed in PENDING."))}));
    // The first run asked the DNS (for its own addresses and, ahead, for those waiting in incoming)
    // while it held the turn; the later runs found their answers kept.
    EXPECT_FALSE(sendersSeen.isEmpty());
    EXPECT_EQ(sendersSeen.first(), QStringLiteral("a@example.org"));
    EXPECT_EQ(rows(Table::PendingEmail).size(), 3);
    EXPECT_EQ(filtered.size(), 3);
    // Every run has finished, so incoming must be empty.
    EXPECT_TRUE(settle());
}

TEST_F(ChainTest, DestroyedWhileRunsWaitLeavesTheirMessagesInIncoming)
{
    // The 50 ms delay keeps the first run waiting on the DNS when the chain is destroyed.
    resolver.delay = std::chrono::milliseconds(50);
    const QString a = incoming(QStringLiteral("m1.txt"), Msg().stored());
    const QString b = incoming(QStringLiteral("m2.txt"), Msg().stored());
    auto first = chain->filterMessage(a);
    auto second = chain->filterMessage(b);
    ASSERT_TRUE(waitUntil([&] { return !resolver.asked.isEmpty(); }));
    chain.reset();
    // The predicate is never true, so this only spends 200 ms running events. Any run left over
    // would have had time to file something.
    waitUntil([] { return false; }, 200);
    // Both messages stay where they were, and no row was written for either.
    EXPECT_EQ(incomingNames(), (QStringList{QStringLiteral("m1.txt"), QStringLiteral("m2.txt")}));
    EXPECT_TRUE(rows(Table::PendingEmail).isEmpty());
}

TEST_F(ChainTest, AMessageHandedOverTwiceIsFiledOnce)
{
    const QString a = incoming(QStringLiteral("m1.txt"), Msg().stored());
    filter(a);
    // The second hand-over comes while the first is still running, and the third comes after the
    // file has left incoming. Neither of them files or reports again.
    filter(a);
    ASSERT_TRUE(settle());
    filter(a);
    EXPECT_EQ(rows(Table::PendingEmail).size(), 1);
    EXPECT_EQ(statusEntries().size(), 1);
}

// --- filing --------------------------------------------------------------------------------------

TEST(MessageFilingNames, TakeTheNameThenNumberedNames)
{
    // Attempt 0 gives the name itself, and attempt n inserts "_" followed by n + 1 before the last
    // extension. A dot inside the stem, as in ".52", is left alone, and a name with no extension
    // gets the suffix at its end.
    EXPECT_EQ(MessageFiling::targetCandidate(QStringLiteral("/p"), QStringLiteral("1_2_202445296.52.txt"), 0),
              QStringLiteral("/p/1_2_202445296.52.txt"));
    EXPECT_EQ(MessageFiling::targetCandidate(QStringLiteral("/p"), QStringLiteral("1_2_202445296.52.txt"), 1),
              QStringLiteral("/p/1_2_202445296.52_2.txt"));
    EXPECT_EQ(MessageFiling::targetCandidate(QStringLiteral("/p"), QStringLiteral("1_2_202445296.52.txt"), 2),
              QStringLiteral("/p/1_2_202445296.52_3.txt"));
    EXPECT_EQ(MessageFiling::targetCandidate(QStringLiteral("/p"), QStringLiteral("plain"), 1), QStringLiteral("/p/plain_2"));
}

// Returns 0 when stat fails, so a missing file compares unequal to the inode of a real one.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// What an interrupted filing leaves behind, and what filtering the message again must make of it.
TEST_F(ChainTest, LeftoverSecondNameWithoutRowIsFiledOnce)
{
    const QByteArray bytes = Msg().stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);
    // A hard link under the target name, with no row, is what a filing interrupted after linking
    // leaves behind. Filtering must reuse that name rather than create m1_2.txt.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(fx.path(QStringLiteral("m1.txt"))).constData()), 0);
    filter(path);
    ASSERT_TRUE(settle());
    ASSERT_EQ(rows(Table::PendingEmail).size(), 1);
    EXPECT_EQ(rows(Table::PendingEmail)[0].URI, fx.path(QStringLiteral("m1.txt")));
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), bytes);
    EXPECT_EQ(programFolderMessages(), QStringList{QStringLiteral("m1.txt")});
}

TEST_F(ChainTest, FiledMessageStillInIncomingIsOnlyReleased)
{
    const QByteArray bytes = Msg().stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);
    const QString target = fx.path(QStringLiteral("m1.txt"));
    // Both the second name and a row exist, so the filing had finished and only the incoming name
    // was left. The message must not be filtered or counted again.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()), 0);
    MailRow row;
    row.FromAddress = Alice;
    row.TimeDate = QStringLiteral("1/1/24 10:00:00 AM");
    row.URI = target;
    ASSERT_TRUE(db().insertMail(Table::ValidEmail, row));

    filter(path);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rows(Table::ValidEmail).size(), 1);
    EXPECT_TRUE(rows(Table::PendingEmail).isEmpty());
    EXPECT_TRUE(statusEntries().isEmpty()) << "not filtered again";
    EXPECT_EQ(ctx().stats.TotalGood, 0);
    EXPECT_TRUE(filtered.isEmpty());
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), bytes);
}

TEST_F(ChainTest, RowWhoseNewNameWasLostGetsItBackWithoutASecondRow)
{
    // A power failure after the row's commit reached the disk but before the new name did: the message
    // was left in incoming by an earlier run, its row names a file that is not there.
    const QByteArray bytes = Msg().stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Setting the file's time an hour back, then building a new chain, makes the message predate
    // this run, as a message left by an earlier run would.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    makeChain(); // a new run, started after the file arrived
    MailRow row;
    row.FromAddress = Alice;
    row.TimeDate = QStringLiteral("1/1/24 10:00:00 AM");
    // The row matches the message in sender and size, which lets the chain take the row as this
    // message's own and restore the file name.
    row.Size = bytes.size();
    row.URI = fx.path(QStringLiteral("m1.txt"));
    ASSERT_TRUE(db().insertMail(Table::PendingEmail, row));

    filter(path);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rows(Table::PendingEmail).size(), 1);
    EXPECT_TRUE(statusEntries().isEmpty()) << "filed, not filtered again";
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), bytes);
}

TEST_F(ChainTest, RowOfAnotherMessageUnderTheNameIsNotTaken)
{
    const QByteArray bytes = Msg().stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    makeChain();
    MailRow row;
    row.FromAddress = QStringLiteral("someone@else.example");
    row.TimeDate = QStringLiteral("1/1/24 10:00:00 AM");
    // A different sender and a size one byte larger mark the row as another message's, so the
    // chain filters this message anew.
    row.Size = bytes.size() + 1;
    row.URI = fx.path(QStringLiteral("m1.txt"));
    ASSERT_TRUE(db().insertMail(Table::ValidEmail, row));

    filter(path);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rows(Table::PendingEmail).size(), 1) << "filtered as a message of its own";
    EXPECT_EQ(statusEntries().size(), 1);
}

TEST_F(ChainTest, IdenticalCopyWithARowCountsAsFiled)
{
    const QByteArray bytes = Msg().stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);
    // The target already holds an identical copy, and a RejectedEmail row names it. The chain
    // counts the message as filed: the inode check shows the file was not replaced, and no pending
    // row is added.
    fx.writeFile(QStringLiteral("m1.txt"), bytes);
    MailRow row;
    row.FromAddress = Alice;
    row.TimeDate = QStringLiteral("1/1/24 10:00:00 AM");
    row.URI = fx.path(QStringLiteral("m1.txt"));
    ASSERT_TRUE(db().insertMail(Table::RejectedEmail, row));
    const ino_t before = inodeOf(row.URI);
    filter(path);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rows(Table::RejectedEmail).size(), 1);
    EXPECT_TRUE(rows(Table::PendingEmail).isEmpty());
    EXPECT_EQ(inodeOf(row.URI), before) << "the filed file is kept";
}

TEST_F(ChainTest, ANameTakenByAnotherMessageIsNeverTouched)
{
    const QByteArray other = "+OK\r\nFrom: other@example.org\r\n\r\nanother message\r\n.\r\n";
    fx.writeFile(QStringLiteral("m1.txt"), other);
    // Both m1.txt and m1_2.txt hold other bytes. The chain must pass over them to m1_3.txt and
    // leave their contents as they were.
    fx.writeFile(QStringLiteral("m1_2.txt"), other + "x");
    const QByteArray bytes = Msg().stored();
    filter(incoming(QStringLiteral("m1.txt"), bytes));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), other);
    EXPECT_EQ(fx.readFile(QStringLiteral("m1_2.txt")), other + "x");
    EXPECT_EQ(fx.readFile(QStringLiteral("m1_3.txt")), bytes);
    ASSERT_EQ(rows(Table::PendingEmail).size(), 1);
    EXPECT_EQ(rows(Table::PendingEmail)[0].URI, fx.path(QStringLiteral("m1_3.txt")));
}

TEST_F(ChainTest, AMessageThatCannotBeStoredWaitsInIncoming)
{
    const QByteArray bytes = Msg().stored();
    const QString path = incoming(QStringLiteral("m1.txt"), bytes);
    // Removing the database file makes storing fail. The message must wait in incoming with no
    // second name, no record and no counts.
    ASSERT_TRUE(QFile::remove(db().filePath()));
    filter(path);
    EXPECT_EQ(incomingNames(), QStringList{QStringLiteral("m1.txt")});
    EXPECT_TRUE(programFolderMessages().isEmpty()) << "no second name is left behind";
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains("Cannot store"));
    EXPECT_TRUE(filtered.isEmpty());
    EXPECT_EQ(ctx().stats.TotalSpam + ctx().stats.TotalGood, 0);

    // Once the database exists again, a sweep files the waiting message as usual.
    ASSERT_TRUE(db().ensureDatabase());
    sweep();
    EXPECT_TRUE(incomingNames().isEmpty());
    EXPECT_EQ(rows(Table::PendingEmail).size(), 1);
    EXPECT_EQ(fx.readFile(QStringLiteral("m1.txt")), bytes);
}

TEST_F(ChainTest, DiscardLeavesNothing)
{
    // "spammer" is a part of the sender's domain. With BlacklistAction 2 the message is discarded,
    // leaving no file, no row and no stats.dat.
    addToBlackList(test::databaseOf(ctx()), QStringLiteral("spammer"), {});
    ctx().config.BlacklistAction = 2;
    filter(incoming(QStringLiteral("m1.txt"), from("x@spammer.example").stored()));
    EXPECT_TRUE(incomingNames().isEmpty());
    EXPECT_TRUE(programFolderMessages().isEmpty());
    EXPECT_FALSE(onlyRow().has_value());
    EXPECT_EQ(ctx().stats.TotalSpam + ctx().stats.TotalGood, 0);
    EXPECT_FALSE(QFileInfo::exists(fx.path(QStringLiteral("stats.dat")))) << "nothing counted, nothing written";
}

} // namespace
