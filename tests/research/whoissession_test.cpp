// The whois window's rules without the window: loading, the look-ups and what is sent to the whois
// server for each choice, the answer as shown, the abuse-contact look-up, a new lookup ending the
// last one, and Exit in the middle of a lookup.
#include "research/NameLookups.h"
#include "research/TraceProbe.h"
#include "research/WhoisSession.h"
#include "tests/research/WhoisTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QHash>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Name look-ups from two tables.
class TableLookups : public NameLookups {
public:
    QHash<QString, QString> addresses; // name -> address
    QHash<QString, QString> names;     // address -> name
    QStringList asked;
    std::chrono::milliseconds delay{0};

    QCoro::Task<QString> lookupAddress(QString name) override
    {
        asked.append(QStringLiteral("address of ") + name);
        const QString answer = addresses.value(name);
        if (delay.count() > 0) {
            auto wait = QCoro::sleepFor(delay);
            co_await std::move(wait);
        }
        co_return answer;
    }
    QCoro::Task<QString> lookupName(QString address) override
    {
        asked.append(QStringLiteral("name of ") + address);
        const QString answer = names.value(address);
        if (delay.count() > 0) {
            auto wait = QCoro::sleepFor(delay);
            co_await std::move(wait);
        }
        co_return answer;
    }
};

struct SessionRig {
    SessionRig()
    {
        lookups.addresses.insert(QStringLiteral("mail.spam.example.com"), QStringLiteral("192.0.2.7"));
        lookups.names.insert(QStringLiteral("192.0.2.7"), QStringLiteral("relay.spam.example.com"));
        lookups.addresses.insert(QStringLiteral("relay.spam.example.com"), QStringLiteral("192.0.2.7"));
        server.answer = [](const QByteArray &query) { return "% answer\nquery: " + query + "\n"; };
        WhoisSession::Services services{lookups, fx.prompts,
                                        [this](const QString &title, const QUrl &page) { browsed.append({title, page}); },
                                        [] { return QStringLiteral("192.0.2.53"); },
                                        [](QString *whyNot) {
                                            *whyNot = QStringLiteral("no probes in this test");
                                            return std::unique_ptr<TraceProbe>();
                                        }};
        session = std::make_unique<WhoisSession>(services, fx.path(QStringLiteral("whoisList.txt")));
        session->whoisPort = server.serverPort();
        session->traceFirst = false;
    }
    ~SessionRig() { fx.prompts.verifyAllAsked(); }

    void load(const QString &clipboard = QString())
    {
        session->load(clipboard);
        session->server = QStringLiteral("127.0.0.1");
        session->traceFirst = false;
    }
    void lookup(const QString &query)
    {
        session->search = query;
        runTask(session->lookup());
    }
    QString response() const { return session->response.text(); }

    ProgramFixture fx;
    TableLookups lookups;
    WhoisTestServer server;
    std::unique_ptr<WhoisSession> session;
    QList<QPair<QString, QUrl>> browsed;
};

TEST(WhoisSession, LoadReadsListDnsServerAndTheClipboardsFirstLine)
{
    SessionRig rig;
    rig.fx.writeFile(QStringLiteral("whoisList.txt"), "1\n2\n3\n4\n5\n6\n7\n8\nwhois.arin.net ARIN\n");
    rig.session->load(QStringLiteral("  192.0.2.7  \r\nReceived: from elsewhere\r\n"));
    EXPECT_TRUE(rig.session->isLoaded());
    EXPECT_EQ(rig.session->search, QStringLiteral("192.0.2.7"));
    EXPECT_EQ(rig.session->dnsServerText, QStringLiteral("192.0.2.53"));
    EXPECT_EQ(rig.session->server, QStringLiteral("whois.arin.net"));
    EXPECT_EQ(rig.session->entries.size(), 3);
}

TEST(WhoisSession, DeliveredListServesUntilTheFolderHasItsOwn)
{
    SessionRig rig;
    rig.fx.writeFile(QStringLiteral("delivered/whoisList.txt"), "1\n2\n3\n4\n5\n6\n7\n8\nwhois.arin.net ARIN\n");
    rig.session->deliveredListPath = rig.fx.path(QStringLiteral("delivered/whoisList.txt"));
    rig.session->load(QString());
    EXPECT_EQ(rig.session->server, QStringLiteral("whois.arin.net"));
    rig.fx.writeFile(QStringLiteral("whoisList.txt"), "1\n2\n3\n4\n5\n6\n7\n8\nwhois.ripe.net RIPE\n");
    rig.session->readList();
    EXPECT_TRUE(rig.session->entries.contains(QStringLiteral("whois.ripe.net RIPE")));
    EXPECT_FALSE(rig.session->entries.contains(QStringLiteral("whois.arin.net ARIN")));
}

TEST(WhoisSession, EmptyClipboardKeepsTheQuery)
{
    SessionRig rig;
    rig.session->search = QStringLiteral("kept.example");
    rig.session->load(QStringLiteral("\r\n"));
    EXPECT_EQ(rig.session->search, QStringLiteral("kept.example"));
}

TEST(WhoisSession, LookupsAndWhatIsSent)
{
    const struct {
        const char *query;
        bool withName;
        const char *nameIp, *forward, *reverse, *sent;
    } cases[] = {
        {"mail.spam.example.com", false, "mail.spam.example.com", "192.0.2.7", "relay.spam.example.com",
         "mail.spam.example.com"},
        {"mail.spam.example.com", true, "mail.spam.example.com", "192.0.2.7", "relay.spam.example.com", "example.com"},
        {"192.0.2.7", false, "192.0.2.7", "relay.spam.example.com", "192.0.2.7", "192.0.2.7"},
        {"192.0.2.7", true, "192.0.2.7", "relay.spam.example.com", "192.0.2.7", "example.com"},
        {"=mail.spam.example.com", false, "mail.spam.example.com", "192.0.2.7", "relay.spam.example.com",
         "=mail.spam.example.com"},
        {"unknown.example", false, "unknown.example", "N/A", "N/A", "unknown.example"},
        {"192.0.2.99", true, "192.0.2.99", "N/A", "N/A", "N/A"},
        {"b.c", true, "b.c", "N/A", "N/A", "b.c"},
    };
    for (const auto &c : cases) {
        SessionRig rig;
        rig.load();
        rig.session->queryWithName = c.withName;
        rig.lookup(QString::fromUtf8(c.query));
        EXPECT_EQ(rig.session->nameIp, QString::fromUtf8(c.nameIp)) << c.query;
        EXPECT_EQ(rig.session->forward, QString::fromUtf8(c.forward)) << c.query;
        EXPECT_EQ(rig.session->reverse, QString::fromUtf8(c.reverse)) << c.query;
        ASSERT_EQ(rig.server.queries.size(), 1) << c.query;
        EXPECT_EQ(rig.server.queries[0], QByteArray(c.sent)) << c.query;
        if (c.withName) {
            EXPECT_EQ(rig.session->search, QString::fromUtf8(c.sent)) << c.query;
        }
        EXPECT_EQ(rig.response(), QStringLiteral("% answer\r\nquery: ") + QString::fromUtf8(c.sent) + QStringLiteral("\r\n"))
            << c.query;
        EXPECT_FALSE(rig.session->isBusy());
    }
}

TEST(WhoisSession, EmptyQueryCannotFindName)
{
    SessionRig rig;
    rig.load();
    rig.lookup(QString());
    EXPECT_EQ(rig.response(), QStringLiteral("Cannot find name!\r\n"));
    EXPECT_TRUE(rig.server.queries.isEmpty());
    EXPECT_EQ(rig.session->forward, QStringLiteral("N/A"));
}

TEST(WhoisSession, UnreachableServerLeavesTheAnswerEmpty)
{
    SessionRig rig;
    rig.load();
    rig.session->whoisPort = freeTcpPort();
    rig.lookup(QStringLiteral("192.0.2.7"));
    EXPECT_TRUE(rig.response().isEmpty());
}

TEST(WhoisSession, BoundedAnswersSayWhereTheyStopped)
{
    SessionRig rig;
    rig.load();
    rig.server.manner = WhoisTestServer::Manner::Flood;
    rig.session->maxAnswerBytes = 4096;
    rig.lookup(QStringLiteral("192.0.2.7"));
    EXPECT_EQ(rig.response(), QString(4096, u'x') + QStringLiteral("\r\n[The answer is longer than 4 KiB; Ostrela read no further.]\r\n"));

    rig.server.manner = WhoisTestServer::Manner::Silent;
    rig.session->answerTimeout = 300ms;
    rig.lookup(QStringLiteral("192.0.2.7"));
    EXPECT_EQ(rig.response(), QStringLiteral("[The whois server did not end its answer within 1 seconds; Ostrela stopped waiting.]\r\n"));
}

TEST(WhoisSession, NewLookupEndsTheRunningOne)
{
    SessionRig rig;
    rig.load();
    rig.server.manner = WhoisTestServer::Manner::Silent;
    rig.session->search = QStringLiteral("192.0.2.7");
    auto first = rig.session->lookup();
    ASSERT_TRUE(waitUntil([&] { return rig.server.queries.size() == 1; }));
    rig.server.manner = WhoisTestServer::Manner::Whole;
    rig.lookup(QStringLiteral("mail.spam.example.com"));
    EXPECT_EQ(rig.response(), QStringLiteral("% answer\r\nquery: mail.spam.example.com\r\n"));
    EXPECT_EQ(rig.session->nameIp, QStringLiteral("mail.spam.example.com"));
}

TEST(WhoisSession, UnloadDuringALookupEndsItAndEmptiesTheWindow)
{
    SessionRig rig;
    rig.load();
    rig.lookups.delay = 200ms;
    rig.session->search = QStringLiteral("mail.spam.example.com");
    bool done = false;
    auto run = [](WhoisSession &s, bool &flag) -> QCoro::Task<> {
        co_await s.lookup();
        flag = true;
    };
    auto task = run(*rig.session, done);
    rig.session->unload();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(rig.session->search.isEmpty());
    EXPECT_TRUE(rig.session->forward.isEmpty()) << "a look-up that answers after Exit writes nothing";
    EXPECT_TRUE(rig.session->traceFirst) << "the next load shows the choices' defaults";
    EXPECT_FALSE(rig.session->queryWithName);
    EXPECT_TRUE(rig.response().isEmpty());
    EXPECT_TRUE(rig.server.queries.isEmpty());
    EXPECT_FALSE(rig.session->isBusy());
}

TEST(WhoisSession, SessionGoingAwayMidLookupIsSafe)
{
    SessionRig rig;
    rig.load();
    rig.server.manner = WhoisTestServer::Manner::Silent;
    rig.session->search = QStringLiteral("192.0.2.7");
    auto task = rig.session->lookup();
    ASSERT_TRUE(waitUntil([&] { return rig.server.queries.size() == 1; }));
    rig.session.reset();
    waitUntil([] { return false; }, 50);
}

TEST(WhoisSession, AbuseContactLookup)
{
    SessionRig rig;
    rig.fx.prompts.expect(QStringLiteral("You must select an DOMAIN in the Whois window\r\nbefore using this function!"));
    runTask(rig.session->abuseContactLookup(QStringLiteral("  \r\n")));
    EXPECT_TRUE(rig.browsed.isEmpty());

    rig.fx.prompts.expect(QStringLiteral("Is it OK to launch the Ostrela Web Browser\r\nto lookup the abuse email address?"),
                          Prompts::Answer::No);
    runTask(rig.session->abuseContactLookup(QStringLiteral("spam.example.com")));
    EXPECT_TRUE(rig.browsed.isEmpty());

    rig.fx.prompts.expect(QStringLiteral("Is it OK to launch"), Prompts::Answer::Yes);
    runTask(rig.session->abuseContactLookup(QStringLiteral(" spam&co.example \nnext line")));
    ASSERT_EQ(rig.browsed.size(), 1);
    EXPECT_EQ(rig.browsed[0].first, QStringLiteral("ICANN Abuse Contact Lookup"));
    EXPECT_EQ(rig.browsed[0].second.toString(QUrl::FullyEncoded),
              QStringLiteral("https://lookup.icann.org/en/lookup?name=spam%26co.example"));
}

TEST(WhoisSession, TraceWithoutProbesSaysWhyInOneLine)
{
    SessionRig rig;
    rig.load();
    rig.session->traceFirst = true;
    rig.lookup(QStringLiteral("192.0.2.7"));
    EXPECT_EQ(rig.session->traceOutput.text(), QStringLiteral("Cannot trace the route: no probes in this test.\r\n"));
    EXPECT_EQ(rig.server.queries.size(), 1);
}

TEST(WhoisSession, RefreshRereadsTheList)
{
    SessionRig rig;
    rig.load();
    rig.session->refreshHost = QStringLiteral("127.0.0.1");
    rig.session->refreshPort = rig.server.serverPort();
    rig.session->refreshKeys = {QStringLiteral("23.0.0.0")};
    rig.server.answer = [](const QByteArray &key) { return ianaAnswer(key, "whois.arin.net", "ARIN"); };
    runTask(rig.session->refresh());
    EXPECT_TRUE(rig.response().startsWith(QStringLiteral("Asking 127.0.0.1 which whois servers answer for 1 address blocks and domains.\r\n")));
    EXPECT_TRUE(rig.response().endsWith(QStringLiteral("whoisList.txt now lists 1 whois servers, as 127.0.0.1 names them.\r\n")));
    EXPECT_EQ(rig.session->server, QStringLiteral("whois.arin.net"));
    EXPECT_EQ(rig.session->entries.size(), 3);
}

} // namespace
