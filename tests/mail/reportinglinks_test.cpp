// The complaint editor's research and reporting entries: the checks in their order, and the pages
// they open, with the selection percent-encoded.
#include "mail/ReportingLinks.h"
#include "settings/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::reporting;

namespace {

// A real report address and SpamCop URL, distinct from the placeholders, so in rows that pass them
// only the selection decides the result.
const QString kLart = QStringLiteral("lart@example.org");
const QString kSpamCop = QStringLiteral("https://www.spamcop.net/sc?id=z1234abcd");

// Each row asks refusal whether an entry may run with a given selection, report address and
// SpamCop URL; nullopt means it may run. Rows that fail two checks show the order: ApplySpamCop
// with no selection and the placeholder address gets the no-selection message. ReportSpamCop needs
// no selection. A URL that merely starts with the placeholder is refused too.
TEST(ReportingLinks, Checks)
{
    const struct {
        const char *what;
        Entry entry;
        QString query;
        QString lart;
        QString spamCop;
        std::optional<QString> refusal;
    } rows[] = {
        {"lookup without a selection", Entry::SpamhausLookup, {}, kLart, kSpamCop, noSelectionMessage},
        {"lookup", Entry::SpamCopLookup, QStringLiteral("192.0.2.7"), placeholderLartAddress, {}, std::nullopt},
        {"apply without a selection", Entry::ApplySpamCop, {}, placeholderLartAddress, kSpamCop, noSelectionMessage},
        {"apply with the placeholder address", Entry::ApplySpamCop, QStringLiteral("x"), placeholderLartAddress, kSpamCop,
         noAddressMessage},
        {"apply with no address", Entry::ApplySpamCop, QStringLiteral("x"), QString(), kSpamCop, noAddressMessage},
        {"apply", Entry::ApplySpamCop, QStringLiteral("x"), kLart, {}, std::nullopt},
        {"report with the placeholder", Entry::ReportSpamCop, QStringLiteral("x"), kLart,
         placeholderSpamCopUrl + QStringLiteral("&more"), noSpamCopUrlMessage},
        {"report with nothing set", Entry::ReportSpamCop, {}, kLart, QString(), noSpamCopUrlMessage},
        {"report without a selection", Entry::ReportSpamCop, {}, placeholderLartAddress, kSpamCop, std::nullopt},
        {"abuse contact without a selection", Entry::AbuseContact, {}, kLart, kSpamCop, noSelectionMessage},
        {"whois without a selection", Entry::Whois, {}, kLart, kSpamCop, noSelectionMessage},
        {"apply help", Entry::ApplyHelp, {}, {}, {}, std::nullopt},
        {"research", Entry::Research, {}, {}, {}, std::nullopt},
        {"word lists", Entry::EditWordLists, {}, {}, {}, std::nullopt},
        {"update", Entry::Update, {}, {}, {}, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(refusal(row.entry, row.query, row.lart, row.spamCop), row.refusal) << row.what;
}

// The title and encoded address for each entry that opens a page. The query is percent-encoded, so
// '/', '?', '#', ':', '&', '=' and spaces cannot change the URL's shape. AbuseContact strips
// brackets, takes the part after '@', drops a trailing dot and chooses type=ip or type=domain.
TEST(ReportingLinks, Pages)
{
    const struct {
        Entry entry;
        const char *query;
        const char *title;
        const char *address;
    } rows[] = {
        {Entry::SpamhausLookup, "192.0.2.7", "Spamhaus Lookup", "https://check.spamhaus.org/query/ip/192.0.2.7"},
        {Entry::SpamhausLookup, "2001:db8::1", "Spamhaus Lookup", "https://check.spamhaus.org/query/ip/2001%3Adb8%3A%3A1"},
        {Entry::SpamhausLookup, "../../x?y#z", "Spamhaus Lookup", "https://check.spamhaus.org/query/ip/..%2F..%2Fx%3Fy%23z"},
        {Entry::SpamCopLookup, "192.0.2.7", "SpamCop Blocking List Lookup", "https://www.spamcop.net/bl.shtml?192.0.2.7"},
        {Entry::SpamCopLookup, "a b&c=d", "SpamCop Blocking List Lookup", "https://www.spamcop.net/bl.shtml?a%20b%26c%3Dd"},
        {Entry::ReportSpamCop, "", "Report Spam to SpamCop", "https://www.spamcop.net/sc?id=z1234abcd"},
        {Entry::ApplySpamCop, "x", "SpamCop Free Reporting Service Application", "https://www.spamcop.net/fom-serve/cache/285.html"},
        {Entry::AbuseContact, "192.0.2.7", "Abuse Contact Lookup", "https://client.rdap.org/?type=ip&object=192.0.2.7"},
        {Entry::AbuseContact, "[192.0.2.7]", "Abuse Contact Lookup", "https://client.rdap.org/?type=ip&object=192.0.2.7"},
        {Entry::AbuseContact, "spammer@bad.example.", "Abuse Contact Lookup", "https://client.rdap.org/?type=domain&object=bad.example"},
        {Entry::AbuseContact, "evil.example&type=ip", "Abuse Contact Lookup",
         "https://client.rdap.org/?type=domain&object=evil.example%26type%3Dip"},
    };
    for (const auto &row : rows) {
        const auto page = pageFor(row.entry, QString::fromUtf8(row.query), kSpamCop);
        ASSERT_TRUE(page) << row.query;
        EXPECT_EQ(page->title, QLatin1String(row.title)) << row.query;
        EXPECT_EQ(page->address.toEncoded(), QByteArray(row.address)) << row.query;
        EXPECT_TRUE(page->address.isValid()) << row.query;
    }
    // Entries that open no page return an empty optional, whatever the query.
    for (Entry none : {Entry::ApplyHelp, Entry::Whois, Entry::Research, Entry::EditWordLists, Entry::Update})
        EXPECT_FALSE(pageFor(none, QStringLiteral("x"), kSpamCop));
}

// queryText keeps the text before the first line break and trims the blanks around it. CR LF, LF
// and the Unicode paragraph separator all count as breaks, so a leading break gives an empty
// query.
TEST(ReportingLinks, QueryIsTheFirstLineTrimmed)
{
    const struct {
        QString selection;
        const char *query;
    } rows[] = {
        {QStringLiteral("  192.0.2.7 \t"), "192.0.2.7"},
        {QStringLiteral("192.0.2.7\u2029Received: from x"), "192.0.2.7"},
        {QStringLiteral("a\r\nb"), "a"},
        {QStringLiteral("\nsecond"), ""},
        {QString(), ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(queryText(row.selection), QLatin1String(row.query));
}

// The three numbers are joined with dots after the fixed title text.
TEST(ReportingLinks, UpdateTitle)
{
    EXPECT_EQ(updateTitle(4, 0, 32), QStringLiteral("Check For Updates - Current Version = 4.0.32"));
}

} // namespace
