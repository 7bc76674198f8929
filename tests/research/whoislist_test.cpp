// The whois server list: reading whoisList.txt, the default server, the IANA service's answers, and
// the refresh, which replaces the file only with a whole, sound answer (good, empty, cut off,
// garbled, silent and unreachable servers on loopback).
#include "research/WhoisListRefresh.h"
#include "research/WhoisServerList.h"
#include "tests/research/WhoisTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Eight items, split by commas and line ends: "header one", "header two", "three" through "eight".
// parseWhoisList skips exactly this many before reading entries.
const QByteArray kHeader = "header one, header two\r\nthree,four\r\nfive\r\nsix,seven,eight\r\n";

// After the header, runs of spaces collapse to one. Lines that start with a space or ";" are
// skipped, as are blank ones. LF and CR LF both end a line, and a last line without an end is
// kept.
TEST(WhoisList, HeaderOfEightItemsIsSkipped)
{
    const QByteArray file = kHeader + "whois.arin.net   American   registry\r\n"
                                      " indented comment\r\n"
                                      "; semicolon comment\r\n"
                                      "\r\n"
                                      "whois.ripe.net European registry\n"
                                      "whois.example.test";
    EXPECT_EQ(parseWhoisList(file), (QStringList{QStringLiteral("whois.arin.net American registry"),
                                                 QStringLiteral("whois.ripe.net European registry"),
                                                 QStringLiteral("whois.example.test")}));
}

// With eight items or fewer there is nothing to read. The header also counts correctly when its
// items are split by commas only or by LF only.
TEST(WhoisList, ShortOrOddFiles)
{
    EXPECT_TRUE(parseWhoisList(QByteArray()).isEmpty());
    EXPECT_TRUE(parseWhoisList("a,b,c\r\n").isEmpty());
    // The eighth item ends at a comma: the rest of its line is the first entry.
    EXPECT_EQ(parseWhoisList("1,2,3,4,5,6,7,8,whois.first.test rest\r\nwhois.second.test\r\n"),
              (QStringList{QStringLiteral("whois.first.test rest"), QStringLiteral("whois.second.test")}));
    EXPECT_EQ(parseWhoisList("1\n2\n3\n4\n5\n6\n7\n8\nwhois.lf.test  only  LF\n"),
              QStringList{QStringLiteral("whois.lf.test only LF")});
}

// readWhoisList adds the built-in entries to the file's, and a missing file gives the built-ins
// alone. "alpha" before "Zeta" shows a case-insensitive sort: in byte order 'Z' (0x5A) comes
// before 'a' (0x61).
TEST(WhoisList, ReadAddsTheBuiltInsSortsAndPicksTheRegistry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("whoisList.txt"));
    // A missing file gives the built-in entries only, and no registry entry to select.
    QStringList entries = readWhoisList(path);
    EXPECT_EQ(entries.size(), builtInWhoisEntries().size());
    EXPECT_EQ(defaultWhoisEntry(entries), -1);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kHeader + "Zeta.example.test last\r\nwhois.arin.net ARIN\r\nalpha.example.test first\r\n");
    file.close();
    entries = readWhoisList(path);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.first(), QStringLiteral("alpha.example.test first"));
    EXPECT_EQ(entries.last(), QStringLiteral("Zeta.example.test last"));
    // defaultWhoisEntry gives the index of the entry whose host is whois.arin.net, or -1 when
    // there is none.
    const int picked = defaultWhoisEntry(entries);
    ASSERT_GE(picked, 0);
    EXPECT_EQ(whoisEntryHost(entries[picked]), QStringLiteral("whois.arin.net"));
    EXPECT_TRUE(entries.contains(builtInWhoisEntries().first()));
}

// parseIanaAnswer returns the referred server and organisation. A key the service knows but gives
// no server, or one for which it returns 0 objects, is still a valid result with an empty server.
// Unsound text gives no value and a reason in *why.
TEST(WhoisList, IanaAnswers)
{
    QString why;
    const auto com = parseIanaAnswer(QStringLiteral("com"), ianaAnswer("com", "whois.verisign-grs.com", "VeriSign"), &why);
    ASSERT_TRUE(com.has_value()) << why.toStdString();
    EXPECT_EQ(com->server, QStringLiteral("whois.verisign-grs.com"));
    EXPECT_EQ(com->organisation, QStringLiteral("VeriSign"));

    // With an empty server, ianaAnswer writes neither the refer line nor the whois line.
    const auto none = parseIanaAnswer(QStringLiteral("zz"), ianaAnswer("zz", "", "No Whois Registry"), &why);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->server.isEmpty());

    const auto nothing = parseIanaAnswer(QStringLiteral("qq"), "% IANA WHOIS server\n% This query returned 0 objects.\n", &why);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->server.isEmpty());

    // The first "whois:" in this text is the whois line, since the banner is upper case and the
    // refer line has "whois." only. Adding 20 cuts six bytes into the host name.
    const QByteArray whole = ianaAnswer("net", "whois.verisign-grs.com", "VeriSign");
    const struct {
        QByteArray answer;
        const char *reason;
    } broken[] = {
        {QByteArray(), "was empty"},
        {whole.left(whole.indexOf("whois:") + 20), "was cut off"},
        {whole.left(whole.indexOf("source:")), "cut off or not in the service's form"},
        {"<html><body>Service unavailable</body></html>\n", "not in the service's form"},
        {"whois: evil host;rm -rf\nsource: IANA\n", "named no host"},
    };
    for (const auto &b : broken) {
        // Cleared so that each case's reason check sees only that case's text.
        why.clear();
        EXPECT_FALSE(parseIanaAnswer(QStringLiteral("net"), b.answer, &why).has_value()) << b.reason;
        EXPECT_TRUE(why.contains(QLatin1String(b.reason))) << why.toStdString();
    }
}

// The composed file reads back with one entry per host, sorted by host, whatever the input order.
// IP keys become "IP addresses" and domain keys are listed as ".com .net". "VeriSign, Inc." loses
// its comma, and "zz", with no server, is left out. Since only these three come back, the composed
// file also starts with a header that parseWhoisList skips.
TEST(WhoisList, ComposedListReadsBack)
{
    const QList<IanaReferral> referrals = {
        {QStringLiteral("1.0.0.0"), QStringLiteral("whois.apnic.net"), QStringLiteral("APNIC")},
        {QStringLiteral("com"), QStringLiteral("whois.verisign-grs.com"), QStringLiteral("VeriSign, Inc.")},
        {QStringLiteral("net"), QStringLiteral("whois.verisign-grs.com"), QStringLiteral("VeriSign, Inc.")},
        {QStringLiteral("zz"), QString(), QStringLiteral("Nobody")},
        {QStringLiteral("23.0.0.0"), QStringLiteral("whois.arin.net"), QStringLiteral("ARIN")},
    };
    const QByteArray file = composeWhoisList(referrals, QStringLiteral("whois.iana.org"), QDate(2025, 1, 2));
    EXPECT_TRUE(file.contains("2025-01-02"));
    EXPECT_EQ(parseWhoisList(file), (QStringList{QStringLiteral("whois.apnic.net IP addresses (APNIC)"),
                                                 QStringLiteral("whois.arin.net IP addresses (ARIN)"),
                                                 QStringLiteral("whois.verisign-grs.com .com .net (VeriSign Inc.)")}));
}

// --- the refresh against scripted servers ----------------------------------------------------

struct RefreshRig {
    // Writes the old list, then scripts the server: com and net share one host, the two IP keys
    // have their own, and anything else is answered with no server.
    RefreshRig()
    {
        path = dir.filePath(QStringLiteral("whoisList.txt"));
        QFile file(path);
        // Checks both the open and that every byte was written, so the byte-for-byte comparisons
        // later start from a known file.
        if (!file.open(QIODevice::WriteOnly) || file.write(oldList) != oldList.size())
            ADD_FAILURE() << "cannot write the old list";
        server.answer = [](const QByteArray &key) {
            if (key == "com" || key == "net")
                return ianaAnswer(key, "whois.verisign-grs.com", "VeriSign");
            if (key == "1.0.0.0")
                return ianaAnswer(key, "whois.apnic.net", "APNIC");
            if (key == "23.0.0.0")
                return ianaAnswer(key, "whois.arin.net", "ARIN");
            return ianaAnswer(key, "", "No Whois");
        };
    }
    // Sets the refresh's time limit, then runs it against the loopback server with the rig's keys,
    // appending each progress line to progress.
    WhoisListRefresh::Result run(std::chrono::milliseconds timeout = 10s)
    {
        refresh.timeout = timeout;
        WhoisListRefresh::Source source;
        source.host = QStringLiteral("127.0.0.1");
        source.port = server.serverPort();
        source.keys = keys;
        return runTask(refresh.run(source, path, [this](const QString &line) { progress += line; }));
    }
    QByteArray file() const
    {
        QFile f(path);
        // An unreadable or missing file reads as empty, which fails the comparison with oldList.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path;
    const QByteArray oldList = kHeader + "whois.old.test the list before\r\n";
    // Five keys give five queries. They name three distinct hosts, and "zz" names none.
    QStringList keys = {QStringLiteral("1.0.0.0"), QStringLiteral("23.0.0.0"), QStringLiteral("com"),
                        QStringLiteral("net"), QStringLiteral("zz")};
    WhoisTestServer server;
    WhoisListRefresh refresh;
    QString progress;
};

// Five good answers replace the file with three servers: com and net share one, and zz adds none.
// There is one query per key and one progress line per key. The new file defaults to
// whois.arin.net and no longer holds the old entry.
TEST(WhoisRefresh, GoodAnswersReplaceTheList)
{
    RefreshRig rig;
    const auto result = rig.run();
    EXPECT_TRUE(result.replaced);
    EXPECT_EQ(result.servers, 3);
    EXPECT_EQ(result.text, QStringLiteral("whoisList.txt now lists 3 whois servers, as 127.0.0.1 names them.\r\n"));
    EXPECT_EQ(rig.server.queries.size(), 5);
    EXPECT_TRUE(rig.progress.contains(QStringLiteral("com: whois.verisign-grs.com\r\n")));
    EXPECT_TRUE(rig.progress.contains(QStringLiteral("zz: no whois server\r\n")));
    QStringList entries = readWhoisList(rig.path);
    EXPECT_EQ(whoisEntryHost(entries[defaultWhoisEntry(entries)]), QStringLiteral("whois.arin.net"));
    EXPECT_FALSE(entries.contains(QStringLiteral("whois.old.test the list before")));
    EXPECT_FALSE(rig.refresh.isRunning());
}

// Every failure leaves the old file byte for byte.
TEST(WhoisRefresh, UnsoundAnswersKeepTheOldList)
{
    const struct {
        const char *name;
        std::function<void(RefreshRig &)> setUp;
        const char *reason;
    } cases[] = {
        {"empty", [](RefreshRig &r) { r.server.answer = [](const QByteArray &) { return QByteArray(); }; }, "was empty"},
        {"cut in the middle",
         [](RefreshRig &r) {
             r.server.answer = [](const QByteArray &key) {
                 const QByteArray whole = ianaAnswer(key, "whois.example.test", "Example");
                 return key == "com" ? whole.left(whole.size() / 2) : whole;
             };
         },
         "cut off"},
        {"no server named",
         [](RefreshRig &r) { r.server.answer = [](const QByteArray &key) { return ianaAnswer(key, "", "Nobody"); }; },
         "named no whois server"},
        {"garbled",
         [](RefreshRig &r) { r.server.answer = [](const QByteArray &) { return QByteArray("HTTP/1.0 400 Bad Request\r\n"); }; },
         "not in the service's form"},
        {"silent", [](RefreshRig &r) { r.server.manner = WhoisTestServer::Manner::Silent; }, "time allowed"},
        {"flood", [](RefreshRig &r) { r.server.manner = WhoisTestServer::Manner::Flood; }, "far too long"},
        {"unreachable", [](RefreshRig &r) { r.server.close(); }, "no connection"},
    };
    for (const auto &c : cases) {
        RefreshRig rig;
        c.setUp(rig);
        // 1500 ms keeps the silent case short, while staying long enough for the other cases'
        // quick answers.
        const auto result = rig.run(1500ms);
        EXPECT_FALSE(result.replaced) << c.name;
        EXPECT_TRUE(result.text.startsWith(QStringLiteral("The whois server list was not refreshed: "))) << c.name;
        EXPECT_TRUE(result.text.contains(QLatin1String(c.reason))) << c.name << ": " << result.text.toStdString();
        EXPECT_TRUE(result.text.endsWith(QStringLiteral(" whoisList.txt is unchanged.\r\n"))) << c.name;
        EXPECT_EQ(rig.file(), rig.oldList) << c.name;
        // Only whoisList.txt remains afterwards, so a failed refresh leaves no other file behind
        // in the directory.
        EXPECT_EQ(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("whoisList.txt")}) << c.name;
    }
}

// A cancel while the server is silent ends the refresh with "cancelled" in its text and the old
// file untouched.
TEST(WhoisRefresh, CancelKeepsTheOldList)
{
    RefreshRig rig;
    rig.server.manner = WhoisTestServer::Manner::Silent;
    std::optional<WhoisListRefresh::Result> result;
    auto run = [](RefreshRig &r, std::optional<WhoisListRefresh::Result> &out) -> QCoro::Task<> {
        WhoisListRefresh::Source source;
        source.host = QStringLiteral("127.0.0.1");
        source.port = r.server.serverPort();
        source.keys = r.keys;
        // An empty progress callback is passed, so run has to accept one.
        auto refreshing = r.refresh.run(source, r.path, {});
        out = co_await std::move(refreshing);
    };
    auto task = run(rig, result);
    // The first query shows the refresh is waiting on the server when cancel comes.
    ASSERT_TRUE(waitUntil([&] { return !rig.server.queries.isEmpty(); }));
    rig.refresh.cancel();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->replaced);
    EXPECT_TRUE(result->text.contains(QLatin1String("cancelled")));
    EXPECT_EQ(rig.file(), rig.oldList);
}

} // namespace
