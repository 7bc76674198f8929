// The DNSBL check beyond dotted IPv4: IPv6 addresses in their nibble form, asked of the zones that
// list IPv6; the zones' test entries (127.0.0.1 never listed, 127.0.0.2 always); candidates that
// name no address.
#include "mail/Dnsbl.h"
#include "mail/DnsblText.h"
#include "tests/support/TableResolver.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// ---------------------------------------------------------------------------------------------
// Nibble form

struct NibbleCase {
    // Also the gtest name of the case, given by the lambda at the end of the instantiation, so it
    // must be a valid test name.
    const char *name;
    QString address;
    QString nibbles; // empty: not an IPv6 address
};

class NibbleForm : public ::testing::TestWithParam<NibbleCase> {};

TEST_P(NibbleForm, OfTheAddress)
{
    // An empty expected `nibbles` means the address must be rejected. Otherwise the result must
    // equal the expected form exactly.
    const std::optional<QString> nibbles = nibblesForLookup(GetParam().address);
    if (GetParam().nibbles.isEmpty()) {
        // value_or lets the failure message print whatever was wrongly returned.
        EXPECT_FALSE(nibbles.has_value()) << nibbles.value_or(QString()).toStdString();
    } else {
        // This is an ASSERT so that the dereference below is never reached when there is no value.
        ASSERT_TRUE(nibbles.has_value());
        EXPECT_EQ(*nibbles, GetParam().nibbles);
    }
}

const QString kDocumentation = QStringLiteral("9.2.3.8.2.4.0.0.0.0.f.f.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2");
const QString kMapped = QStringLiteral("1.0.2.0.0.0.0.c.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0");

// Full, Compressed and UpperCase must all give kDocumentation, so zero padding, the "::" gap and
// letter case all come to one lower-case form. Rejected inputs include plain IPv4, two gaps, three
// groups with no gap, nine groups and a scope id.
INSTANTIATE_TEST_SUITE_P(
    Dnsbl, NibbleForm,
    ::testing::Values(
        NibbleCase{"Full", QStringLiteral("2001:0db8:0000:0000:0000:ff00:0042:8329"), kDocumentation},
        NibbleCase{"Compressed", QStringLiteral("2001:db8::ff00:42:8329"), kDocumentation},
        NibbleCase{"UpperCase", QStringLiteral("2001:DB8::FF00:42:8329"), kDocumentation},
        NibbleCase{"Loopback", QStringLiteral("::1"),
                   QStringLiteral("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0")},
        NibbleCase{"MappedDotted", QStringLiteral("::ffff:192.0.2.1"), kMapped},
        NibbleCase{"MappedHex", QStringLiteral("::ffff:c000:201"), kMapped},
        NibbleCase{"ListedTestEntry", QStringLiteral("::ffff:127.0.0.2"),
                   QStringLiteral("2.0.0.0.0.0.f.7.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0")},
        NibbleCase{"IPv4", QStringLiteral("192.0.2.1"), QString()},
        NibbleCase{"TwoGaps", QStringLiteral("2001::db8::1"), QString()},
        NibbleCase{"Time", QStringLiteral("04:33:25"), QString()},
        NibbleCase{"NineGroups", QStringLiteral("1:2:3:4:5:6:7:8:9"), QString()},
        NibbleCase{"ScopeId", QStringLiteral("fe80::1%eth0"), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DnsblIPv6, TestEntriesAreTheMappedLoopbackAddresses)
{
    EXPECT_EQ(ipv6ListedTestEntry(), *nibblesForLookup(QStringLiteral("::ffff:7f00:2")));
    EXPECT_EQ(ipv6NotListedTestEntry(), *nibblesForLookup(QStringLiteral("::ffff:7f00:1")));
}

// ---------------------------------------------------------------------------------------------
// Finding IPv6 addresses in a header

struct IPv6ScanCase {
    const char *name;
    QString text;
    // Addresses are listed as written in the text, with letter case kept, and repeats are kept.
    QStringList found;
};

class IPv6ScannerFinds : public ::testing::TestWithParam<IPv6ScanCase> {};

TEST_P(IPv6ScannerFinds, AddressesInTextOrder)
{
    // next() yields one candidate at a time in text order, until it returns nothing.
    IPv6Scanner scanner(GetParam().text);
    QStringList found;
    while (const auto candidate = scanner.next()) {
        found.append(candidate->text);
        // The scanner's nibbles must equal what nibblesForLookup makes of the same text, so the
        // scan and the parser agree.
        EXPECT_EQ(candidate->nibbles, nibblesForLookup(candidate->text));
    }
    EXPECT_EQ(found, GetParam().found);
    EXPECT_FALSE(scanner.next().has_value()) << "a finished scan stays finished";
}

INSTANTIATE_TEST_SUITE_P(
    Dnsbl, IPv6ScannerFinds,
    ::testing::Values(
        IPv6ScanCase{"AddressLiteral", QStringLiteral("Received: from mx.example ([IPv6:2001:db8::25])\r\n\tby mx"),
                     {QStringLiteral("2001:db8::25")}},
        IPv6ScanCase{"InParentheses", QStringLiteral("from host (2a00:1450:4864:20::334) by"),
                     {QStringLiteral("2a00:1450:4864:20::334")}},
        IPv6ScanCase{"AfterEquals", QStringLiteral("Received-SPF: pass client-ip=2001:db8:1::7;"),
                     {QStringLiteral("2001:db8:1::7")}},
        IPv6ScanCase{"SentenceEnd", QStringLiteral("from 2001:db8::1."), {QStringLiteral("2001:db8::1")}},
        IPv6ScanCase{"ScopeIdCut", QStringLiteral("from [fe80::1%eth0]"), {QStringLiteral("fe80::1")}},
        IPv6ScanCase{"Repeated", QStringLiteral("[2001:db8::1] [2001:DB8::1]"),
                     {QStringLiteral("2001:db8::1"), QStringLiteral("2001:DB8::1")}},
        IPv6ScanCase{"MappedHexForm", QStringLiteral("from [::ffff:c0a8:11f]"), {QStringLiteral("::ffff:c0a8:11f")}},
        IPv6ScanCase{"MappedDottedLeftToTheIPv4Scan", QStringLiteral("from [::ffff:192.0.2.1]"), {}},
        IPv6ScanCase{"Times", QStringLiteral("Date: Thu, 17 Dec 2026 04:33:25 +0000"), {}},
        IPv6ScanCase{"HardwareAddress", QStringLiteral("mac 00:1a:2b:3c:4d:5e"), {}},
        IPv6ScanCase{"OtherLetters", QStringLiteral("Message-ID: <mail::queue@x>"), {}},
        IPv6ScanCase{"OnlyColons", QStringLiteral("a :: b"), {}},
        IPv6ScanCase{"TooLong", QStringLiteral("2001:0db8:0000:0000:0000:0000:0000:0001:0"), {}},
        IPv6ScanCase{"BesideIPv4", QStringLiteral("[192.0.2.1] [2001:db8::2]"), {QStringLiteral("2001:db8::2")}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reversed forms that name an address

TEST(DnsblText, OnlyFourDecimalPartsUpTo255NameAnAddress)
{
    // Reversed IPv4 forms need exactly four decimal parts, each from 0 to 255; a leading zero, as
    // in "01", still counts. Five parts, empty parts, 256, 999, three parts and the empty string
    // are refused.
    for (const char *yes : {"1.0.0.10", "2.0.0.127", "255.255.255.255", "0.0.0.0", "01.2.0.192"})
        EXPECT_TRUE(namesIPv4Address(QString::fromLatin1(yes))) << yes;
    for (const char *no : {"4.5.3.2.1", "2.1..", "....", "256.1.1.1", "1.2.3.999", "1.2.3", ""})
        EXPECT_FALSE(namesIPv4Address(QString::fromLatin1(no))) << no;
}

// ---------------------------------------------------------------------------------------------
// The check with fake DNS answers

const QString kListedV6Test = QStringLiteral("2.0.0.0.0.0.f.7.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0");
const QString kNotListedV6Test = QStringLiteral("1.0.0.0.0.0.f.7.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0");
const QString kAddress6 = QStringLiteral("5.2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2"); // 2001:db8::25

// A table whose names in `failing` get the server's failure.
class FailingResolver : public TableResolver {
public:
    QSet<QString> failing;
    // Names in `failing` are appended to `asked` and answered with the failure Answer. Every other
    // name gets the addresses from lookupHost, the table's own look-up.
    QCoro::Task<Answer> lookup(QString name) override
    {
        if (failing.contains(name)) {
            asked.append(name);
            co_return Answer{{}, false, true};
        }
        Answer answer;
        answer.addresses = co_await lookupHost(name);
        co_return answer;
    }
};

struct ZonesRig : ProgramFixture {
    FailingResolver resolver;
    std::unique_ptr<Dnsbl> dnsbl;
    ZonesRig()
    {
        // Three zones make each rejection worth a third, so one zone out of three gives 33.33.
        ctx->dialog.dnsblInUse = {QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("c.test")};
        // At 100, a check ends as listed only on a score of 100.00, as the last test reaches with
        // its single zone.
        ctx->config.DnsblThreshold = 100;
        ctx->config.SmtpServer.clear(); // no mail-server look-up: its box is kept
        dnsbl = std::make_unique<Dnsbl>(*ctx, resolver);
        dnsbl->mailIPReuse = std::chrono::hours(1);
        // A box that the Dnsbl shows does not fail the rig; dnsblBoxes counts such boxes instead.
        prompts.allowUnexpected = true;
    }
    // The zone lists IPv6 addresses, as its test entries show.
    void listsIPv6(const char *zone) { resolver.list(kListedV6Test + u'.' + QLatin1String(zone) + u'.'); }
    void list(const QString &reversed, const char *zone) { resolver.list(reversed + u'.' + QLatin1String(zone) + u'.'); }
    // Runs the check coroutine to its end; the result is true when a score reached the threshold.
    bool check(const QString &header) { return runTask(dnsbl->dnsblCheck(header)); }
    QString results() const { return ctx->testerResults.text(); }
    int dnsblBoxes() const
    {
        return int(std::count_if(prompts.asked.begin(), prompts.asked.end(),
                                 [&](const auto &a) { return a.box.title == QStringLiteral("DNSBL"); }));
    }
    // Counts how often `text` occurs in log.txt, read as Latin-1.
    int logCount(const QString &text) const { return QString::fromLatin1(readFile(QStringLiteral("log.txt"))).count(text); }
};

TEST(DnsblIPv6, AfterTheIPv4AddressesAnIPv6AddressIsScoredAmongTheZonesThatListIPv6)
{
    ZonesRig rig;
    rig.listsIPv6("a.test");
    rig.listsIPv6("c.test");
    rig.list(kAddress6, "a.test");
    rig.list(QStringLiteral("1.2.0.192"), "b.test");
    rig.ctx->config.DnsblThreshold = 50;
    EXPECT_TRUE(rig.check(QStringLiteral("Received: from x ([IPv6:2001:db8::25])\r\nReceived: from y [192.0.2.1]\r\n")));
    // The IPv4 address first, scored among all three zones, exactly as without IPv6.
    EXPECT_EQ(rig.results(), QStringLiteral("192.0.2.1's score is 33.33 (the lower the better).\r\n"
                                            "a.test Accepted\r\nb.test Rejected as 127.0.0.2\r\nc.test Accepted\r\n\r\n"
                                            "2001:db8::25's score is 50.00 (the lower the better).\r\n"
                                            "a.test Rejected as 127.0.0.2\r\n"
                                            "b.test Not asked (it lists no IPv6 addresses)\r\n"
                                            "c.test Accepted\r\n\r\n"));
    EXPECT_EQ(rig.dnsbl->highScore(), 50);
    EXPECT_TRUE(rig.dnsbl->listsIPv6(QStringLiteral("a.test")));
    EXPECT_FALSE(rig.dnsbl->listsIPv6(QStringLiteral("b.test")));
    // withoutZoneTests drops the look-ups of the zones' test entries; what is left is counted by
    // the address's reversed form.
    EXPECT_EQ(withoutZoneTests(rig.resolver.asked).filter(kAddress6).size(), 2) << "only the two IPv6 lists are asked";
}

TEST(DnsblIPv6, TheTestersGoBeforeAnyCheckJudgesTheZonesToo)
{
    ZonesRig rig;
    rig.listsIPv6("c.test");
    rig.list(kAddress6, "c.test");
    // testerGo judges the zones itself: only c.test lists IPv6, and its single rejection gives 1/1
    // = 100.00.
    runTask(rig.dnsbl->testerGo(QStringLiteral("[2001:db8::25]")));
    EXPECT_EQ(rig.results(), QStringLiteral("2001:db8::25's score is 100.00 (the lower the better).\r\n"
                                            "a.test Not asked (it lists no IPv6 addresses)\r\n"
                                            "b.test Not asked (it lists no IPv6 addresses)\r\n"
                                            "c.test Rejected as 127.0.0.2\r\n\r\n"));
}

TEST(DnsblIPv6, AnIPv4AddressThatReachesTheThresholdEndsTheScanBeforeTheIPv6Ones)
{
    ZonesRig rig;
    rig.listsIPv6("a.test");
    rig.list(QStringLiteral("1.2.0.192"), "b.test");
    rig.ctx->config.DnsblThreshold = 30;
    // At threshold 30 the IPv4 score of 33.33 already reaches it, so the IPv6 address is never
    // scored.
    EXPECT_TRUE(rig.check(QStringLiteral("Received: from x ([IPv6:2001:db8::25])\r\nReceived: from y [192.0.2.1]\r\n")));
    EXPECT_FALSE(rig.results().contains(QStringLiteral("2001:db8::25")));
}

TEST(DnsblIPv6, TheOptionOffOrNoIPv6ListLeavesIPv6AddressesAlone)
{
    {
        ZonesRig rig;
        rig.listsIPv6("a.test");
        rig.list(kAddress6, "a.test");
        // With the option off, the check neither asks any IPv6 test entry nor scores the IPv6
        // address.
        rig.ctx->options.dnsblIPv6 = false;
        EXPECT_FALSE(rig.check(QStringLiteral("Received: from x ([IPv6:2001:db8::25])\r\n")));
        EXPECT_TRUE(rig.results().isEmpty()) << rig.results().toStdString();
        // ".f.f.f.f." is the ffff part of both IPv6 test entries' names, so no match means that
        // neither entry was asked.
        EXPECT_TRUE(rig.resolver.asked.filter(QStringLiteral(".f.f.f.f.")).isEmpty()) << "no IPv6 test entry asked";
        EXPECT_TRUE(rig.resolver.asked.filter(kAddress6).isEmpty());
    }
    {
        ZonesRig rig; // no zone lists its IPv6 test entry
        EXPECT_FALSE(rig.check(QStringLiteral("Received: from x ([IPv6:2001:db8::25])\r\n")));
        EXPECT_TRUE(rig.results().isEmpty());
        EXPECT_TRUE(rig.resolver.asked.filter(kAddress6).isEmpty());
    }
}

TEST(DnsblIPv6, AZoneThatListsEveryIPv6AddressIsNoIPv6List)
{
    ZonesRig rig;
    rig.listsIPv6("a.test");
    rig.listsIPv6("b.test");
    // b.test lists its not-listed entry too, so it lists every IPv6 address and is not taken as an
    // IPv6 list. Its listing of kAddress6 then counts for nothing, while a.test accepts, giving
    // 00.00.
    rig.list(kNotListedV6Test, "b.test");
    rig.list(kAddress6, "b.test");
    rig.check(QStringLiteral("[2001:db8::25]"));
    EXPECT_TRUE(rig.dnsbl->listsIPv6(QStringLiteral("a.test")));
    EXPECT_FALSE(rig.dnsbl->listsIPv6(QStringLiteral("b.test")));
    EXPECT_TRUE(rig.results().startsWith(QStringLiteral("2001:db8::25's score is 00.00")));
}

TEST(DnsblIPv6, IPv6AddressesTakeTheRoomTheIPv4OnesLeave)
{
    ZonesRig rig;
    rig.listsIPv6("a.test");
    QString header;
    for (int i = 1; i <= 98; ++i)
        header += QStringLiteral("Received: [8.8.8.%1]\r\n").arg(i);
    for (int i = 1; i <= 5; ++i)
        header += QStringLiteral("Received: [2001:db8::%1]\r\n").arg(i);
    rig.check(header);
    EXPECT_EQ(rig.results().count(QStringLiteral("'s score is")), 100);
    EXPECT_TRUE(rig.results().contains(QStringLiteral("2001:db8::2's score")));
    EXPECT_FALSE(rig.results().contains(QStringLiteral("2001:db8::3's score")));
    // ".8.b.d.0.1.0.0.2." ends every reversed 2001:db8:: address, so the count is the number of
    // IPv6 look-ups.
    EXPECT_EQ(withoutZoneTests(rig.resolver.asked).filter(QStringLiteral(".8.b.d.0.1.0.0.2.")).size(), 2);
}

TEST(DnsblIPv6, TheNextMessagesIPv6AddressesAreAskedAhead)
{
    ZonesRig rig;
    rig.listsIPv6("a.test");
    // The incoming folder must exist before the waiting message is written there.
    QDir().mkpath(rig.ctx->incomingFolder());
    rig.writeFile(QStringLiteral("incoming/m2.txt"), "+OK\r\nReceived: [IPv6:2001:db8::25]\r\n\r\nbody\r\n.\r\n");
    // The check judges the zones first, so lookAhead knows that a.test is the only IPv6 list.
    rig.check(QStringLiteral("Received: [192.0.2.1]\r\n"));
    rig.dnsbl->lookAhead(rig.ctx->incomingFolder(), rig.ctx->incomingFolder() + QStringLiteral("/m1.txt"));
    // The waiting m2.txt is read ahead, and its IPv6 address is asked once, of a.test only.
    EXPECT_EQ(rig.resolver.asked.filter(kAddress6), QStringList{kAddress6 + QStringLiteral(".a.test.")});
}

// ---------------------------------------------------------------------------------------------
// The zones' test entries

TEST(DnsblZoneCheck, AZoneThatDoesNotListItsListedTestEntryIsLoggedOnceAndStillCounts)
{
    ZonesRig rig;
    rig.resolver.answers.insert(QStringLiteral("2.0.0.127.b.test."), {});
    rig.resolver.answers.insert(QStringLiteral("2.0.0.127.c.test."), {QHostAddress(QStringLiteral("127.255.255.254"))});
    rig.list(QStringLiteral("1.0.0.10"), "a.test");
    rig.list(QStringLiteral("1.0.0.10"), "b.test");
    rig.ctx->config.DnsblThreshold = 60;
    EXPECT_TRUE(rig.check(QStringLiteral("Received: [10.0.0.1]\r\n")));
    // Still asked and counted: two of three zones.
    EXPECT_TRUE(rig.results().startsWith(QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\r\n"
                                                        "a.test Rejected as 127.0.0.2\r\nb.test Rejected as 127.0.0.2\r\n")));
    EXPECT_TRUE(rig.dnsbl->failsListedTest(QStringLiteral("b.test")));
    EXPECT_TRUE(rig.dnsbl->failsListedTest(QStringLiteral("c.test")));
    EXPECT_FALSE(rig.dnsbl->failsListedTest(QStringLiteral("a.test")));
    EXPECT_FALSE(rig.dnsbl->setAside(QStringLiteral("b.test")));
    EXPECT_EQ(rig.dnsblBoxes(), 0) << "told in the log only";
    EXPECT_EQ(rig.logCount(QStringLiteral("DNSBL: the zone b.test does not list 127.0.0.2")), 1);
    EXPECT_EQ(rig.logCount(QStringLiteral("DNSBL: the zone c.test does not list 127.0.0.2")), 1);

    // The next batch finds the same: nothing told again. Then b.test lists its entry again.
    rig.dnsbl->lookAhead(rig.ctx->incomingFolder(), QString()); // nothing waits: the batch is over
    // The next batch finds the same failures; each is logged once only.
    rig.check(QStringLiteral("Received: [10.0.0.1]\r\n"));
    EXPECT_EQ(rig.logCount(QStringLiteral("DNSBL: the zone b.test does not list 127.0.0.2")), 1);
    // Without the empty answer, the table's own answer for b.test's entry applies. The new Dnsbl
    // asks again and clears b.test, while c.test's wrong answer still fails it.
    rig.resolver.answers.remove(QStringLiteral("2.0.0.127.b.test."));
    rig.dnsbl = std::make_unique<Dnsbl>(*rig.ctx, rig.resolver); // its kept answers go with it
    rig.check(QStringLiteral("Received: [10.0.0.1]\r\n"));
    EXPECT_FALSE(rig.dnsbl->failsListedTest(QStringLiteral("b.test")));
    EXPECT_TRUE(rig.dnsbl->failsListedTest(QStringLiteral("c.test")));
}

TEST(DnsblZoneCheck, AFailedAnswerTellsNothing)
{
    ZonesRig rig;
    // A failed look-up of a listed entry, or of both of b.test's entries, proves nothing about the
    // zone, so neither zone fails and nothing is logged.
    rig.resolver.failing = {QStringLiteral("2.0.0.127.a.test."), QStringLiteral("1.0.0.127.b.test."),
                            QStringLiteral("2.0.0.127.b.test.")};
    rig.check(QStringLiteral("Received: [10.0.0.1]\r\n"));
    EXPECT_FALSE(rig.dnsbl->failsListedTest(QStringLiteral("a.test")));
    EXPECT_FALSE(rig.dnsbl->failsListedTest(QStringLiteral("b.test")));
    EXPECT_EQ(rig.logCount(QStringLiteral("does not list 127.0.0.2")), 0);
}

TEST(DnsblZoneCheck, CandidatesThatNameNoAddressAreScoredButNotAsked)
{
    ZonesRig rig;
    rig.ctx->dialog.dnsblInUse = {QStringLiteral("a.test")};
    EXPECT_TRUE(rig.check(QStringLiteral("X-Version: 999.1.2.3\r\nReceived: [127.0.0.2]\r\n")));
    EXPECT_TRUE(rig.resolver.asked.filter(QStringLiteral("999")).isEmpty());
    // The loop-back test entry in a header is a real address, listed as every list lists it.
    EXPECT_EQ(rig.results(), QStringLiteral("999.1.2.3's score is 00.00 (the lower the better).\r\na.test Accepted\r\n\r\n"
                                            "127.0.0.2's score is 100.00 (the lower the better).\r\n"
                                            "a.test Rejected as 127.0.0.2\r\n\r\n"));
}

} // namespace
