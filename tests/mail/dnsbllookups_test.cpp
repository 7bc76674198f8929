// The DNSBL look-ups: every (address, zone) pair asked once and kept, shared while in flight, a zone
// that does not answer given up for the batch with one log line; the check's prefetch, look-ahead,
// bound and reserved ranges; and the c-ares resolver against a DNS server in this process.
#include "mail/CaresResolver.h"
#include "mail/Dnsbl.h"
#include "mail/DnsblLookups.h"
#include "mail/DnsblText.h"
#include "tests/support/TableResolver.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// The look-ups of the messages, without the zones' test entries that the first check of a batch asks.
QStringList messageLookups(const QStringList &asked)
{
    // Tests compare the size and contents of this filtered list, so the zones' test entries never
    // shift the counts they expect.
    return withoutZoneTests(asked);
}

// A table whose zones named in `dead` never answer (the look-up ends as a time-out).
class DeadZoneResolver : public TableResolver {
public:
    // Matching is on a suffix that starts with a dot and is case-sensitive, so "dead.test" matches
    // "1.1.1.1.dead.test." but not "x.undead.test.".
    QStringList dead;
    // A name under a dead zone is recorded in `asked` here and never reaches the table; every
    // other name is answered through lookupHost.
    QCoro::Task<Answer> lookup(QString name) override
    {
        for (const QString &zone : dead) {
            if (name.endsWith(u'.' + zone + u'.')) {
                asked.append(name);
                // An empty answer marked as timed out, which the look-ups treat as a zone that
                // does not answer.
                co_return Answer{{}, true};
            }
        }
        Answer a;
        a.addresses = co_await lookupHost(name);
        co_return a;
    }
};

// Three addresses, one of them repeated, over two zones give two distinct addresses times two
// zones, so four names are asked.
TEST(DnsblLookups, EachPairIsAskedOnceAndItsAnswerKeptListedOrNot)
{
    TableResolver resolver;
    resolver.list(QStringLiteral("2.0.0.10.a.test."));
    DnsblLookups lookups(resolver, {});
    const QStringList addresses{QStringLiteral("2.0.0.10"), QStringLiteral("5.6.7.8"), QStringLiteral("2.0.0.10")};
    const QStringList zones{QStringLiteral("a.test"), QStringLiteral("b.test")};
    lookups.prefetch(addresses, zones);
    EXPECT_EQ(resolver.asked.size(), 4);
    EXPECT_EQ(runTask(lookups.answer(QStringLiteral("2.0.0.10"), QStringLiteral("a.test"))).size(), 1);
    // The zone is matched without regard to case: "B.TEST" finds the answer kept for b.test, and
    // the next count shows nothing new was asked.
    EXPECT_TRUE(runTask(lookups.answer(QStringLiteral("5.6.7.8"), QStringLiteral("B.TEST"))).isEmpty());
    lookups.prefetch(addresses, zones);
    EXPECT_EQ(resolver.asked.size(), 4) << "kept answers are not asked again";
}

// Two answers started before either finishes must share one look-up. An answer asked again after
// its keep time must be asked afresh.
TEST(DnsblLookups, APairInFlightIsSharedAndAKeptAnswerExpires)
{
    TableResolver resolver;
    // The delay keeps the first look-up pending while the second answer is started, so the second
    // can only join it.
    resolver.delay = 100ms;
    // The third argument is how long an answer is kept: 200 ms here, shorter than the 300 ms
    // waited below.
    DnsblLookups lookups(resolver, {}, 200ms);
    auto first = lookups.answer(QStringLiteral("1.2.3.4"), QStringLiteral("a.test"));
    auto second = lookups.answer(QStringLiteral("1.2.3.4"), QStringLiteral("a.test"));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(resolver.asked, QStringList{QStringLiteral("1.2.3.4.a.test.")});
    // The predicate never holds, so this just runs the event loop for 300 ms, past the 200 ms keep
    // time.
    waitUntil([] { return false; }, 300);
    runTask(lookups.answer(QStringLiteral("1.2.3.4"), QStringLiteral("a.test")));
    EXPECT_EQ(resolver.asked.size(), 2);
}

// However many of its pairs time out, the zone is reported through the callback once. Only
// newBatch lets it be asked again.
TEST(DnsblLookups, AZoneThatDoesNotAnswerIsGivenUpOnceForTheBatch)
{
    DeadZoneResolver resolver;
    resolver.dead = {QStringLiteral("dead.test")};
    QStringList told;
    // The second constructor argument is called with each zone as it is given up.
    DnsblLookups lookups(resolver, [&told](const QString &zone) { told.append(zone); });
    lookups.prefetch({QStringLiteral("1.1.1.1"), QStringLiteral("2.2.2.2"), QStringLiteral("3.3.3.3")},
                     {QStringLiteral("dead.test"), QStringLiteral("ok.test")});
    EXPECT_EQ(told, QStringList{QStringLiteral("dead.test")});
    EXPECT_TRUE(lookups.givenUp(QStringLiteral("dead.test")));
    const qsizetype asked = resolver.asked.size();
    // A zone given up answers empty straight away, without a question to the resolver.
    EXPECT_TRUE(runTask(lookups.answer(QStringLiteral("4.4.4.4"), QStringLiteral("dead.test"))).isEmpty());
    EXPECT_EQ(resolver.asked.size(), asked) << "a zone given up is not asked";
    // newBatch clears the zones given up, so the next pair asks again, times out again and reports
    // the zone a second time.
    lookups.newBatch();
    runTask(lookups.answer(QStringLiteral("4.4.4.4"), QStringLiteral("dead.test")));
    EXPECT_EQ(resolver.asked.size(), asked + 1);
    EXPECT_EQ(told.size(), 2);
}

// With two zones in use, one listing scores 50.00, so the threshold of 100 needs both zones to
// list an address.
struct DnsblRig : ProgramFixture {
    TableResolver resolver;
    std::unique_ptr<Dnsbl> dnsbl;
    DnsblRig()
    {
        ctx->dialog.dnsblInUse = {QStringLiteral("a.test"), QStringLiteral("b.test")};
        ctx->config.DnsblThreshold = 100;
        ctx->config.SmtpServer.clear(); // no mail-server look-up: its box is kept
        // The check may show message boxes; allowing them keeps the fixture from failing, and they
        // are recorded in prompts.asked.
        prompts.allowUnexpected = true;
        dnsbl = std::make_unique<Dnsbl>(*ctx, resolver);
        dnsbl->mailIPReuse = std::chrono::hours(1);
    }
};

// The same address in two Received lines gets a score line for each, but each zone is asked only
// once, across both checks.
TEST(DnsblCheck, AnAddressSeenAgainIsScoredAgainButAskedOnce)
{
    DnsblRig rig;
    const QString header = QStringLiteral("Received: from x [8.8.4.4]\r\nReceived: from y [8.8.4.4]\r\n\r\n");
    runTask(rig.dnsbl->dnsblCheck(header));
    const QString results = rig.ctx->testerResults.text();
    EXPECT_EQ(results.count(QStringLiteral("8.8.4.4's score is 00.00")), 2) << results.toStdString();
    runTask(rig.dnsbl->dnsblCheck(header));
    // After two checks there are still only two names, one per zone: both the repeat inside the
    // header and the second check used kept answers.
    EXPECT_EQ(messageLookups(rig.resolver.asked), (QStringList{QStringLiteral("4.4.8.8.a.test."), QStringLiteral("4.4.8.8.b.test.")}));
}

// 150 distinct addresses exceed the bound of 100. So 100 addresses times two zones are asked, and
// 100 score lines are written.
TEST(DnsblCheck, AtMostAHundredDistinctAddressesOfAHeaderAreLookedUp)
{
    DnsblRig rig;
    QString header;
    for (int i = 0; i < 150; ++i)
        header += QStringLiteral("Received: from h [8.8.%1.%2]\r\n").arg(i / 100).arg(i % 100 + 1);
    runTask(rig.dnsbl->dnsblCheck(header + QStringLiteral("\r\n")));
    EXPECT_EQ(messageLookups(rig.resolver.asked).size(), 200);
    EXPECT_EQ(rig.ctx->testerResults.text().count(QStringLiteral("'s score is")), 100);
}

TEST(DnsblCheck, TheNextMessagesWaitingInIncomingAreAskedAhead)
{
    DnsblRig rig;
    QDir().mkpath(rig.ctx->incomingFolder());
    for (int i = 1; i <= 3; ++i)
        rig.writeFile(QStringLiteral("incoming/m%1.txt").arg(i),
                      QStringLiteral("+OK\r\nReceived: from x [9.9.9.%1]\r\n\r\nbody 1.2.3.4\r\n.\r\n").arg(i).toLatin1());
    // The second argument is the message checked now. Only the messages after it (m2 and m3) are
    // asked, two zones each.
    rig.dnsbl->lookAhead(rig.ctx->incomingFolder(), rig.ctx->incomingFolder() + QStringLiteral("/m1.txt"));
    EXPECT_EQ(messageLookups(rig.resolver.asked),
              (QStringList{QStringLiteral("2.9.9.9.a.test."), QStringLiteral("2.9.9.9.b.test."),
                           QStringLiteral("3.9.9.9.a.test."), QStringLiteral("3.9.9.9.b.test.")}));
    // Asked once: the message's own check and a second look-ahead ask nothing more.
    QFile::remove(rig.path(QStringLiteral("incoming/m1.txt")));
    rig.dnsbl->lookAhead(rig.ctx->incomingFolder(), rig.ctx->incomingFolder() + QStringLiteral("/m2.txt"));
    runTask(rig.dnsbl->dnsblCheck(QStringLiteral("Received: from x [9.9.9.2]\r\n\r\n")));
    // The second look-ahead and the check of m2 found every pair kept, so the count stays at four.
    EXPECT_EQ(messageLookups(rig.resolver.asked).size(), 4);
}

// One zone only, so each waiting message costs exactly one name.
TEST(DnsblCheck, TheLookAheadFindsMessagesThatArriveAndSeesTheBatchEndWhenTheOthersAreGone)
{
    DnsblRig rig;
    rig.ctx->dialog.dnsblInUse = {QStringLiteral("a.test")};
    QDir().mkpath(rig.ctx->incomingFolder());
    const auto write = [&](int i) {
        rig.writeFile(QStringLiteral("incoming/m%1.txt").arg(i),
                      QStringLiteral("+OK\r\nReceived: from x [9.9.9.%1]\r\n\r\n.\r\n").arg(i).toLatin1());
    };
    const auto ahead = [&](int current) {
        rig.dnsbl->lookAhead(rig.ctx->incomingFolder(), rig.ctx->incomingFolder() + QStringLiteral("/m%1.txt").arg(current));
    };
    for (int i = 1; i <= 3; ++i)
        write(i);
    // The folder is listed now with m1 to m3, and m2 and m3 are asked.
    ahead(1);
    // m4 arrives after the folder was listed; it is found once the names listed are used up.
    write(4);
    QFile::remove(rig.path(QStringLiteral("incoming/m1.txt")));
    // m3 is still unused from the earlier listing, so the folder is not listed again and m4 stays
    // unasked.
    ahead(2);
    EXPECT_TRUE(messageLookups(rig.resolver.asked).filter(QStringLiteral("4.9.9.9")).isEmpty());
    QFile::remove(rig.path(QStringLiteral("incoming/m2.txt")));
    // The names listed are used up, so the folder is listed again, m4 is found, and its address is
    // asked once.
    ahead(3);
    EXPECT_EQ(messageLookups(rig.resolver.asked).filter(QStringLiteral("4.9.9.9")).size(), 1);

}

// When the next message in the listing has gone and nothing else waits, the look-ahead ends the
// batch. The zone given up is then asked again.
TEST(DnsblCheck, TheBatchIsOverWhenTheMessageListedNextHasGone)
{
    ProgramFixture fx;
    DeadZoneResolver resolver;
    resolver.dead = {QStringLiteral("dead.test")};
    fx.ctx->dialog.dnsblInUse = {QStringLiteral("dead.test")};
    fx.ctx->config.SmtpServer.clear();
    fx.prompts.allowUnexpected = true;
    Dnsbl dnsbl(*fx.ctx, resolver);
    dnsbl.mailIPReuse = std::chrono::hours(1);
    QDir().mkpath(fx.ctx->incomingFolder());
    fx.writeFile(QStringLiteral("incoming/m1.txt"), "+OK\r\nReceived: [7.7.7.1]\r\n\r\n.\r\n");
    fx.writeFile(QStringLiteral("incoming/m2.txt"), "+OK\r\nReceived: [7.7.7.2]\r\n\r\n.\r\n");
    const QString m1 = fx.ctx->incomingFolder() + QStringLiteral("/m1.txt");
    dnsbl.lookAhead(fx.ctx->incomingFolder(), m1);
    // This first check meets the dead zone's time-out and gives the zone up for the batch.
    runTask(dnsbl.dnsblCheck(QStringLiteral("Received: [7.7.7.1]\r\n\r\n")));
    const qsizetype asked = resolver.asked.size();
    // m2 goes away unfiltered; m1 comes round again (a retest): nothing else waits.
    QFile::remove(fx.path(QStringLiteral("incoming/m2.txt")));
    // m2, the message listed next, has gone and only m1 is left, so the batch is over.
    dnsbl.lookAhead(fx.ctx->incomingFolder(), m1);
    runTask(dnsbl.dnsblCheck(QStringLiteral("Received: [7.7.7.1]\r\n\r\n")));
    EXPECT_GT(resolver.asked.size(), asked) << "the zone given up is asked again in the next batch";
}

// Only m2 waits. Across the look-ahead and two checks of three addresses, dead.test gets one
// question and one log line; the other pairs find it given up.
TEST(DnsblCheck, AZoneThatDoesNotAnswerCostsOneTimeOutForTheBatchAndOneLogLine)
{
    ProgramFixture fx;
    DeadZoneResolver resolver;
    resolver.dead = {QStringLiteral("dead.test")};
    fx.ctx->dialog.dnsblInUse = {QStringLiteral("dead.test"), QStringLiteral("ok.test")};
    fx.ctx->config.DnsblThreshold = 100;
    fx.prompts.allowUnexpected = true;
    Dnsbl dnsbl(*fx.ctx, resolver);
    dnsbl.mailIPReuse = std::chrono::hours(1);
    QDir().mkpath(fx.ctx->incomingFolder());
    fx.writeFile(QStringLiteral("incoming/m2.txt"), "+OK\r\nReceived: [7.7.7.2]\r\n\r\n.\r\n");
    // m1 is not written: the current message need not exist, and the look-ahead asks only what
    // follows it.
    dnsbl.lookAhead(fx.ctx->incomingFolder(), fx.ctx->incomingFolder() + QStringLiteral("/m1.txt"));
    runTask(dnsbl.dnsblCheck(QStringLiteral("Received: [7.7.7.1]\r\n\r\n")));
    runTask(dnsbl.dnsblCheck(QStringLiteral("Received: [7.7.7.2]\r\nReceived: [7.7.7.3]\r\n\r\n")));
    EXPECT_EQ(resolver.asked.filter(QStringLiteral("dead.test")).size(), 1);
    const QString log = QString::fromLatin1(fx.readFile(QStringLiteral("log.txt")));
    EXPECT_EQ(log.count(QStringLiteral("DNSBL: the zone dead.test does not answer; it is not asked again until the next "
                                       "check.")),
              1)
        << log.toStdString();
    // The batch is over once nothing waits: the next check asks the zone again.
    QFile::remove(fx.path(QStringLiteral("incoming/m2.txt")));
    dnsbl.lookAhead(fx.ctx->incomingFolder(), fx.ctx->incomingFolder() + QStringLiteral("/m2.txt"));
    runTask(dnsbl.dnsblCheck(QStringLiteral("Received: [7.7.7.4]\r\n\r\n")));
    EXPECT_EQ(resolver.asked.filter(QStringLiteral("dead.test")).size(), 2);
}

TEST(DnsblCheck, AZoneThatListsItsNeverListedTestAddressIsSetAsideUntilItAnswersCorrectly)
{
    DnsblRig rig;
    // With a threshold of 50, one zone's listing out of two is enough to fail a message.
    rig.ctx->config.DnsblThreshold = 50;
    // b.test answers everything as listed, its test address 127.0.0.1 included.
    for (const char *name : {"1.0.0.127.b.test.", "5.5.5.5.b.test.", "6.6.6.6.b.test."})
        rig.resolver.list(QString::fromLatin1(name));
    rig.resolver.list(QStringLiteral("6.6.6.6.a.test."));
    const auto logCount = [&](const QString &text) {
        return QString::fromLatin1(rig.readFile(QStringLiteral("log.txt"))).count(text);
    };
    const QString setAside = QStringLiteral("DNSBL: the zone b.test lists 127.0.0.1, which no list may list; it answers "
                                            "every address as listed and is not asked until it answers correctly again.");

    EXPECT_FALSE(runTask(rig.dnsbl->dnsblCheck(QStringLiteral("Received: [5.5.5.5]\r\n\r\n"))));
    EXPECT_TRUE(rig.dnsbl->setAside(QStringLiteral("b.test")));
    EXPECT_FALSE(rig.dnsbl->setAside(QStringLiteral("a.test")));
    EXPECT_TRUE(messageLookups(rig.resolver.asked).filter(QStringLiteral("b.test")).isEmpty()) << "not asked";
    // Its report line reads as for an address it does not list; the share is still of both zones.
    EXPECT_TRUE(rig.ctx->testerResults.text().contains(QStringLiteral("5.5.5.5's score is 00.00")))
        << rig.ctx->testerResults.text().toStdString();
    EXPECT_TRUE(rig.ctx->testerResults.text().contains(QStringLiteral("b.test Accepted")));
    EXPECT_TRUE(runTask(rig.dnsbl->dnsblCheck(QStringLiteral("Received: [6.6.6.6]\r\n\r\n"))));
    // a.test lists 6.6.6.6. The score is still divided over both zones, so one listing scores
    // 50.00, which meets the threshold of 50.
    EXPECT_TRUE(rig.ctx->testerResults.text().contains(QStringLiteral("6.6.6.6's score is 50.00")));
    // Two checks give one log line and one message box: the zone is set aside once, not on every
    // check.
    EXPECT_EQ(logCount(setAside), 1);
    const auto boxes = std::count_if(rig.prompts.asked.begin(), rig.prompts.asked.end(), [](const auto &a) {
        return a.box.text.startsWith(QStringLiteral("The blacklist b.test answers every address as listed"));
    });
    EXPECT_EQ(boxes, 1);

    // The next run, when the zone answers its test address correctly: it is used again.
    rig.resolver.answers.remove(QStringLiteral("1.0.0.127.b.test."));
    rig.dnsbl = std::make_unique<Dnsbl>(*rig.ctx, rig.resolver);
    EXPECT_TRUE(runTask(rig.dnsbl->dnsblCheck(QStringLiteral("Received: [5.5.5.5]\r\n\r\n"))));
    EXPECT_FALSE(rig.dnsbl->setAside(QStringLiteral("b.test")));
}

// A DNS server on a loopback port in this process: names ending in "listed.test" get 127.0.0.2,
// "silent.test" nothing, everything else NXDOMAIN.
class TinyDns : public QObject {
public:
    TinyDns()
    {
        // Port 0 lets the system choose a free port; the tests read it back through localPort.
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray q(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(q.data(), q.size(), &from, &port);
                // The counter is increased before silent names are skipped, so it counts every
                // question received, answered or not.
                ++questions;
                QString name;
                // The question's name starts after the 12-byte DNS header. Each label follows its
                // length byte, and the loop stops at the zero byte. For example, the labels 1,
                // silent and test build "1.silent.test.".
                for (int i = 12; i < q.size() && q[i] != 0; i += q[i] + 1)
                    name += QString::fromLatin1(q.mid(i + 1, q[i])) + u'.';
                // No reply is sent, so the resolver can only end this look-up by its time-out.
                if (name.endsWith(QLatin1String("silent.test.")))
                    continue;
                // The reply starts from the query up to the name's zero byte plus the four bytes
                // after it, so the question is echoed unchanged.
                const qsizetype end = q.indexOf('\0', 12) + 5;
                QByteArray r = q.left(end);
                // The flag bytes are set differently for a listed name and an unlisted one.
                r[2] = char(0x81);
                const bool listed = name.endsWith(QLatin1String("listed.test."));
                r[3] = char(listed ? 0x80 : 0x83);
                r[6] = 0;
                // The answer count is one only when a record is appended below; the remaining
                // counts are cleared.
                r[7] = listed ? 1 : 0;
                r[8] = r[9] = r[10] = r[11] = 0;
                if (listed)
                    r += QByteArray::fromHex("c00c000100010000003c00047f000002");
                socket.writeDatagram(r, from, port);
            }
        });
    }
    QUdpSocket socket;
    int questions = 0;
};

// 180 look-ups go out at once, one third each to the listed, other and silent zones. The resolver
// sends up to defaultMaxInFlight of them and queues the rest.
TEST(CaresResolver, AnswersListedNotListedAndTimesOutWithManyInFlight)
{
    TinyDns dns;
    CaresResolver resolver(500ms);
    ASSERT_TRUE(resolver.initError().isEmpty()) << resolver.initError().toStdString();
    ASSERT_TRUE(resolver.setServers(QStringLiteral("127.0.0.1:%1").arg(dns.socket.localPort())));
    std::vector<QCoro::Task<Resolver::Answer>> answers;
    constexpr int count = 180;
    for (int i = 0; i < count; ++i)
        answers.push_back(resolver.lookup(QStringLiteral("%1.0.0.10.%2.")
                                              .arg(i)
                                              .arg(i % 3 == 0 ? QStringLiteral("listed.test")
                                                              : i % 3 == 1 ? QStringLiteral("other.test")
                                                                           : QStringLiteral("silent.test"))));
    // This is checked before any task is awaited: the limit is reached at once and the remainder
    // waits in line.
    EXPECT_EQ(resolver.inFlight(), CaresResolver::defaultMaxInFlight) << "the look-ups are in flight together";
    EXPECT_EQ(resolver.waiting(), count - CaresResolver::defaultMaxInFlight);
    for (int i = 0; i < count; ++i) {
        const Resolver::Answer a = runTask(std::move(answers[size_t(i)]), 10000);
        if (i % 3 == 0) {
            EXPECT_EQ(a.addresses, QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2"))}) << i;
        } else {
            EXPECT_TRUE(a.addresses.isEmpty()) << i;
            // Only the silent names end as timed out; an unlisted name ends with no addresses and
            // no time-out.
            EXPECT_EQ(a.timedOut, i % 3 == 2) << i;
        }
    }
    EXPECT_EQ(resolver.inFlight(), 0);
}

// A DNS server that answers after a delay and, like a forwarder at its limit, drops every question
// that arrives while `capacity` are in progress. Addresses ending in an even number are listed.
class BusyDns : public QObject {
public:
    explicit BusyDns(int capacity) : capacity(capacity)
    {
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        // Room for the whole burst in the socket, so that every drop is the server's own.
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray q(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(q.data(), q.size(), &from, &port);
                // A question that arrives while `capacity` replies are pending is dropped without
                // a trace to the sender.
                if (inProgress >= this->capacity) {
                    ++dropped;
                    continue;
                }
                ++inProgress;
                most = std::max(most, inProgress);
                // The first label's length byte is at offset 12 and its text follows it.
                // "4.0.0.10.z4.test." gives "4", which is even, so that name is listed.
                const QString first = QString::fromLatin1(q.mid(13, q[12]));
                const bool listed = first.toInt() % 2 == 0;
                const qsizetype end = q.indexOf('\0', 12) + 5;
                QByteArray r = q.left(end);
                r[2] = char(0x81);
                r[3] = char(listed ? 0x80 : 0x83);
                r[6] = 0;
                r[7] = listed ? 1 : 0;
                r[8] = r[9] = r[10] = r[11] = 0;
                if (listed)
                    r += QByteArray::fromHex("c00c000100010000003c00047f000002");
                // Each reply is held for 20 ms and frees its slot only when sent, so a burst soon
                // fills the capacity.
                QTimer::singleShot(20ms, this, [this, r, from, port] {
                    --inProgress;
                    socket.writeDatagram(r, from, port);
                });
            }
        });
    }
    QUdpSocket socket;
    int capacity;
    int inProgress = 0;
    int most = 0;
    int dropped = 0;
};

// Ten zones over the addresses of the messages waiting: a burst far beyond what the server takes
// at once.
std::vector<QCoro::Task<Resolver::Answer>> burst(CaresResolver &resolver, int count)
{
    std::vector<QCoro::Task<Resolver::Answer>> answers;
    for (int i = 0; i < count; ++i)
        answers.push_back(resolver.lookup(QStringLiteral("%1.0.0.10.z%2.test.").arg(i).arg(i % 10)));
    return answers;
}

TEST(CaresResolver, ABurstBeyondWhatTheServerTakesAtOnceGetsEveryAnswer)
{
    constexpr int count = 1500;
    {
        // Without a line, the server drops most of the burst and look-ups end without an answer.
        BusyDns dns(CaresResolver::defaultMaxInFlight);
        // The second argument sets how many look-ups may be in flight. With all 1500 allowed at
        // once, the server's capacity is overrun.
        CaresResolver resolver(700ms, count);
        ASSERT_TRUE(resolver.setServers(QStringLiteral("127.0.0.1:%1").arg(dns.socket.localPort())));
        auto answers = burst(resolver, count);
        int unanswered = 0;
        for (auto &a : answers)
            unanswered += runTask(std::move(a), 10000).timedOut ? 1 : 0;
        EXPECT_GT(dns.dropped, 0);
        EXPECT_GT(unanswered, 0);
    }
    BusyDns dns(CaresResolver::defaultMaxInFlight);
    // The default limit equals the server's capacity, so no question is ever sent while the server
    // is full.
    CaresResolver resolver(2000ms);
    ASSERT_TRUE(resolver.setServers(QStringLiteral("127.0.0.1:%1").arg(dns.socket.localPort())));
    auto answers = burst(resolver, count);
    EXPECT_EQ(resolver.inFlight(), CaresResolver::defaultMaxInFlight);
    EXPECT_EQ(resolver.waiting(), count - CaresResolver::defaultMaxInFlight);
    for (int i = 0; i < count; ++i) {
        const Resolver::Answer a = runTask(std::move(answers[size_t(i)]), 60000);
        EXPECT_FALSE(a.timedOut) << i;
        EXPECT_EQ(a.addresses, i % 2 == 0 ? QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2"))}
                                          : QList<QHostAddress>{})
            << i;
    }
    EXPECT_EQ(dns.dropped, 0);
    // The server never held more questions at once than the resolver's limit.
    EXPECT_LE(dns.most, CaresResolver::defaultMaxInFlight);
    EXPECT_EQ(resolver.inFlight(), 0);
    EXPECT_EQ(resolver.waiting(), 0);
}

TEST(CaresResolver, AbandoningADomainEndsItsLookUpsWaitingInLineAtOnce)
{
    TinyDns dns;
    // With a limit of two, the first two silent names are sent; the other two silent names and the
    // listed one wait, three in all.
    CaresResolver resolver(1000ms, 2);
    ASSERT_TRUE(resolver.setServers(QStringLiteral("127.0.0.1:%1").arg(dns.socket.localPort())));
    std::vector<QCoro::Task<Resolver::Answer>> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(resolver.lookup(QStringLiteral("%1.silent.test.").arg(i)));
    auto listed = resolver.lookup(QStringLiteral("2.0.0.127.listed.test."));
    EXPECT_EQ(resolver.waiting(), 3);
    // The domain is matched without regard to case: both waiting silent names are removed, while
    // the listed name keeps its place.
    resolver.abandonWaiting(QStringLiteral("Silent.Test"));
    EXPECT_EQ(resolver.waiting(), 1) << "the other domain's look-up keeps its place";
    for (size_t i = 2; i < silent.size(); ++i)
        EXPECT_TRUE(runTask(std::move(silent[i]), 500).timedOut) << "ended at once, before the time-out";
    // The two sent run on until their time-out; then the other look-up is sent and answered.
    const Resolver::Answer answer = runTask(std::move(listed), 15000);
    EXPECT_EQ(answer.addresses, QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2"))});
}

TEST(CaresResolver, GoingAwayEndsEveryPendingLookUpWithNoAnswer)
{
    TinyDns dns;
    // Held in a unique_ptr so that it can be destroyed while its look-ups are pending.
    auto resolver = std::make_unique<CaresResolver>(5000ms);
    ASSERT_TRUE(resolver->setServers(QStringLiteral("127.0.0.1:%1").arg(dns.socket.localPort())));
    std::vector<QCoro::Task<Resolver::Answer>> pending;
    // Some sent, some waiting in line.
    for (int i = 0; i < CaresResolver::defaultMaxInFlight + 20; ++i)
        pending.push_back(resolver->lookup(QStringLiteral("%1.silent.test.").arg(i)));
    // Twenty more than the limit are queued; the rest are sent to a server that never answers
    // them.
    EXPECT_EQ(resolver->waiting(), 20);
    resolver.reset();
    for (auto &p : pending)
        EXPECT_TRUE(runTask(std::move(p), 2000).addresses.isEmpty());
}

} // namespace
