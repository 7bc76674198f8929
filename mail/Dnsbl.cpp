#include "mail/Dnsbl.h"

#include "base/Cp1252.h"
#include "mail/DnsblLookups.h"
#include "mail/DnsblPanes.h"
#include "mail/DnsblText.h"
#include "mail/Resolver.h"
#include "base/Waiter.h"
#include "settings/Context.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>

#include <vector>

namespace ostrela {

namespace {

using namespace std::chrono_literals;

QString dottedAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

// The peer address of a TCP connection to host:port, or nullopt when it cannot be made in time.
QCoro::Task<std::optional<QString>> peerAddressOf(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    if (!co_await connectWithin(socket, host, port, timeout)) {
        socket.abort();
        co_return std::nullopt;
    }
    const QString peer = dottedAddress(socket.peerAddress());
    socket.disconnectFromHost();
    co_return peer;
}

// The distinct names a scan of a text would look up, at most maxAddressesPerScan addresses in all,
// in text order: the reversed IPv4 forms that name an address, and (when `ipv6`) the nibble forms of
// the IPv6 addresses, which take the room the IPv4 ones leave.
struct ScanLookups {
    QStringList ipv4;
    QStringList ipv6;
};

ScanLookups lookupsOf(const QString &text, const QString &mailServerIP, bool ipv6)
{
    ScanLookups out;
    QSet<QString> seen;
    AddressScanner scanner(text);
    while (const auto candidate = scanner.next()) {
        const auto reversed = reversedForLookup(candidate->trimmed(), mailServerIP);
        if (!reversed || seen.contains(*reversed))
            continue;
        if (seen.size() >= maxAddressesPerScan)
            return out;
        seen.insert(*reversed);
        if (namesIPv4Address(*reversed))
            out.ipv4.append(*reversed);
    }
    if (!ipv6)
        return out;
    const std::optional<QString> server = nibblesForLookup(mailServerIP);
    IPv6Scanner v6(text);
    while (const auto candidate = v6.next()) {
        if (candidate->nibbles == server || seen.contains(candidate->nibbles))
            continue;
        if (seen.size() >= maxAddressesPerScan)
            break;
        seen.insert(candidate->nibbles);
        out.ipv6.append(candidate->nibbles);
    }
    return out;
}

const QString kNotListedTest = QStringLiteral("1.0.0.127");
const QString kListedTest = QStringLiteral("2.0.0.127");

// The header of a stored message file as far as the look-ahead needs it: the text after the status
// line up to the first empty line, at most the tester's header length.
QString storedHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray head = file.read(kTesterHeaderLimit + 512);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end >= 0)
        head.truncate(end);
    return fromCp1252(head);
}

} // namespace

Dnsbl::Dnsbl(Context &ctx, Resolver &resolver, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_resolver(resolver)
{
    const EventLog *log = &ctx.log();
    m_lookups = std::make_unique<DnsblLookups>(resolver, [log](const QString &zone) {
        log->write(QStringLiteral("DNSBL: the zone %1 does not answer; it is not asked again until the next "
                                  "check.\r\n").arg(zone.left(255)));
    });
}

qint64 Dnsbl::lookupsAsked() const
{
    return m_lookups->asked();
}

bool Dnsbl::setAside(const QString &zone) const
{
    return m_setAside.contains(zone.trimmed().toLower());
}

bool Dnsbl::failsListedTest(const QString &zone) const
{
    return m_failsListed.contains(zone.trimmed().toLower());
}

bool Dnsbl::listsIPv6(const QString &zone) const
{
    return m_ipv6.contains(zone.trimmed().toLower());
}

bool Dnsbl::ipv6On() const
{
    return m_ctx.options.dnsblIPv6;
}

QStringList Dnsbl::zonesToAsk() const
{
    QStringList zones;
    for (const QString &zone : m_ctx.dialog.dnsblInUse) {
        if (!setAside(zone))
            zones.append(zone);
    }
    return zones;
}

QStringList Dnsbl::ipv6Zones() const
{
    QStringList zones;
    if (!ipv6On())
        return zones;
    for (const QString &zone : m_ctx.dialog.dnsblInUse) {
        if (!setAside(zone) && listsIPv6(zone))
            zones.append(zone);
    }
    return zones;
}

void Dnsbl::judgeZone(const QString &zone, const QList<QHostAddress> &notListed, const QList<QHostAddress> &listed,
                      bool listedKnown)
{
    const QString key = zone.trimmed().toLower();
    const bool listsEverything = classifyAnswer(notListed).kind == ZoneVerdict::Listed;
    if (listsEverything && !m_setAside.contains(key)) {
        m_setAside.insert(key);
        m_ctx.log().write(QStringLiteral("DNSBL: the zone %1 lists 127.0.0.1, which no list may list; it "
                                         "answers every address as listed and is not asked until it "
                                         "answers correctly again.\r\n")
                              .arg(zone.left(255)));
        m_ctx.prompts().message(
            QStringLiteral("DNSBL"),
            QStringLiteral("The blacklist %1 answers every address as listed (it lists 127.0.0.1, its test "
                           "address for \"not listed\"). Lists do this for queries that reach them through "
                           "large public DNS resolvers.\r\n\r\nIt is not asked until it answers correctly "
                           "again; meanwhile it lists no address.")
                .arg(zone.left(255)),
            Prompts::Icon::Warning);
    } else if (!listsEverything && m_setAside.remove(key)) {
        m_ctx.log().write(
            QStringLiteral("DNSBL: the zone %1 answers its test address correctly again and is asked again.\r\n")
                .arg(zone.left(255)));
    }
    if (listsEverything || !listedKnown)
        return;
    // Told in the log only: nothing changes in how the zone is used, and a message box would stand
    // in the way at every start where the DNS answers no name at all.
    const bool listsTest = classifyAnswer(listed).kind == ZoneVerdict::Listed;
    if (!listsTest && !m_failsListed.contains(key)) {
        m_failsListed.insert(key);
        m_ctx.log().write(QStringLiteral("DNSBL: the zone %1 does not list 127.0.0.2, which every list lists; "
                                         "it may have shut down or refuse our queries. It is still asked and "
                                         "counted, so scores are lower than without it.\r\n")
                              .arg(zone.left(255)));
    } else if (listsTest && m_failsListed.remove(key)) {
        m_ctx.log().write(QStringLiteral("DNSBL: the zone %1 lists its test address 127.0.0.2 again.\r\n")
                              .arg(zone.left(255)));
    }
}

QCoro::Task<> Dnsbl::checkZones()
{
    const QPointer<Dnsbl> self(this);
    QStringList zones;
    for (const QString &zone : m_ctx.dialog.dnsblInUse) {
        const QString key = zone.trimmed().toLower();
        if (!key.isEmpty() && !m_zonesChecked.contains(key)) {
            m_zonesChecked.insert(key);
            zones.append(zone);
        }
    }
    const bool ipv6 = ipv6On();
    const QString ipv6Listed = ipv6ListedTestEntry();
    const QString ipv6NotListed = ipv6NotListedTestEntry();
    QStringList tests{kNotListedTest, kListedTest};
    if (ipv6)
        tests << ipv6Listed << ipv6NotListed;
    m_lookups->prefetch(tests, zones);
    for (const QString &zone : zones) {
        const QString key = zone.trimmed().toLower();
        m_ipv6.remove(key);
        const QList<QHostAddress> notListed = co_await m_lookups->answer(kNotListedTest, zone);
        if (!self)
            co_return;
        const QList<QHostAddress> listed = co_await m_lookups->answer(kListedTest, zone);
        if (!self)
            co_return;
        // A zone that did not answer tells nothing; it is given up for the batch anyway.
        if (m_lookups->givenUp(zone) || m_lookups->failed(kNotListedTest, zone))
            continue;
        judgeZone(zone, notListed, listed, !m_lookups->failed(kListedTest, zone));
        if (!ipv6 || setAside(zone))
            continue;
        const QList<QHostAddress> listed6 = co_await m_lookups->answer(ipv6Listed, zone);
        if (!self)
            co_return;
        const QList<QHostAddress> notListed6 = co_await m_lookups->answer(ipv6NotListed, zone);
        if (!self)
            co_return;
        if (classifyAnswer(listed6).kind == ZoneVerdict::Listed && classifyAnswer(notListed6).kind != ZoneVerdict::Listed)
            m_ipv6.insert(key);
    }
}

void Dnsbl::lookAhead(const QString &incomingFolder, const QString &current)
{
    const QDir dir(incomingFolder);
    const QString currentName = QFileInfo(current).fileName();
    // The folder is listed again only when the names listed last are used up, are of another folder,
    // or the next of them is gone: listing a folder of thousands of messages for each of them would
    // cost more than filtering them.
    qsizetype at = -1;
    if (m_waitingFolder == incomingFolder) {
        at = m_waitingNames.indexOf(currentName, m_waitingAt);
        if (at < 0)
            at = m_waitingNames.indexOf(currentName);
    }
    if (at < 0 || at + 1 >= m_waitingNames.size() || !QFile::exists(dir.filePath(m_waitingNames[at + 1]))) {
        m_waitingNames = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        m_waitingFolder = incomingFolder;
        m_aheadUpTo = 0;
        at = m_waitingNames.indexOf(currentName);
    }
    m_waitingAt = std::max<qsizetype>(at, 0);
    const bool waiting = at + 1 < m_waitingNames.size();
    m_batchOver = !waiting;
    const QStringList zones = zonesToAsk();
    if (zones.isEmpty())
        return;
    const QStringList zones6 = ipv6Zones();
    // Names before the current one have been filtered (the chain takes them in name order). The
    // window is the next lookAheadFiles names; those asked at an earlier message are passed over.
    const qsizetype end = std::min<qsizetype>(m_waitingNames.size(), at + 1 + lookAheadFiles);
    for (qsizetype i = std::max(at + 1, m_aheadUpTo); i < end; ++i) {
        const QString path = dir.filePath(m_waitingNames[i]);
        if (m_lookedAhead.contains(path))
            continue;
        m_lookedAhead.insert(path);
        const ScanLookups lookups = lookupsOf(storedHeader(path), m_mailServerIP, !zones6.isEmpty());
        m_lookups->prefetch(lookups.ipv4, zones);
        m_lookups->prefetch(lookups.ipv6, zones6);
    }
    m_aheadUpTo = std::max(m_aheadUpTo, end);
}

Dnsbl::~Dnsbl() = default;

QCoro::Task<bool> Dnsbl::dnsblCheck(std::optional<QString> headerBlock)
{
    if (!headerBlock)
        co_return false;
    const QPointer<Dnsbl> self(this);
    const std::optional<TurnQueue::Turn> turn = co_await m_turns.take();
    if (!turn)
        co_return false;
    if (m_batchOver) {
        // The messages that waited together are done: zones given up are asked again.
        m_lookups->newBatch();
        m_lookedAhead.clear();
        m_zonesChecked.clear();
        m_batchOver = false;
    }
    co_await checkZones();
    if (!self)
        co_return false;
    const QString header = headerBlock->left(kTesterHeaderLimit);
    m_ctx.testerHeader.setText(header);
    m_ctx.testerResults.clear();
    if (smtpServerKey() != m_mailIPServer || m_mailIPFresh.hasExpired()) {
        co_await getMailIP();
        if (!self)
            co_return false;
    }
    const int highScore = co_await testIPs(header);
    if (!self)
        co_return false;
    co_return highScore >= m_ctx.config.DnsblThreshold;
}

QCoro::Task<> Dnsbl::testerGo(QString header)
{
    const QPointer<Dnsbl> self(this);
    std::optional<TurnQueue::Turn> turn = co_await m_turns.take();
    if (!turn)
        co_return;
    if (m_ctx.testerHeader.text() != header)
        m_ctx.testerHeader.setText(header);
    m_ctx.testerResults.clear();
    // The zones are judged as for the chain's checks (a Go! before any check of the run included), so
    // the tester shows what a check would find.
    co_await checkZones();
    if (!self)
        co_return;
    co_await getMailIP();
    if (!self)
        co_return;
    co_await testIPs(header);
    if (!self)
        co_return;
    turn.reset(); // the next check may run while "Done!" waits for the user
    co_await m_ctx.prompts().message(QString(), QStringLiteral("Done!"));
}

QString Dnsbl::smtpServerKey() const
{
    return m_ctx.config.SmtpServer.trimmed() + u':' + m_ctx.config.SmtpServerPort.trimmed();
}

QCoro::Task<> Dnsbl::getMailIP()
{
    const QPointer<Dnsbl> self(this);
    const QString host = m_ctx.config.SmtpServer.trimmed();
    bool portValid = false;
    const quint16 port = m_ctx.config.SmtpServerPort.trimmed().toUShort(&portValid);
    std::optional<QString> peer;
    if (!host.isEmpty() && portValid && port != 0)
        peer = co_await peerAddressOf(host, port, connectTimeout);
    if (!self)
        co_return;
    m_mailIPServer = smtpServerKey();
    m_mailIPFresh.setRemainingTime(mailIPReuse);
    if (!peer) {
        co_await m_ctx.prompts().message(QStringLiteral("Error"),
                                         QStringLiteral("Cannot lookup your mail server's I.P. address!"),
                                         Prompts::Icon::Critical);
        co_return;
    }
    m_mailServerIP = *peer;
    m_ctx.testerMailServer.setText(m_mailServerIP);
}

QCoro::Task<int> Dnsbl::testIPs(QString text)
{
    const QPointer<Dnsbl> self(this);
    m_highScore = 0;
    // Every pair of the scan is asked at once; the scan below reads the answers in its own order.
    const QStringList zones6 = ipv6Zones();
    const ScanLookups lookups = lookupsOf(text, m_mailServerIP, !zones6.isEmpty());
    m_lookups->prefetch(lookups.ipv4, zonesToAsk());
    m_lookups->prefetch(lookups.ipv6, zones6);
    AddressScanner scanner(text);
    QSet<QString> distinct;
    while (const auto candidate = scanner.next()) {
        if (const auto reversed = reversedForLookup(candidate->trimmed(), m_mailServerIP)) {
            if (!distinct.contains(*reversed) && distinct.size() >= maxAddressesPerScan)
                co_return m_highScore;
            distinct.insert(*reversed);
        }
        co_await testIP(*candidate);
        if (!self)
            co_return 0;
        if (m_highScore >= m_ctx.config.DnsblThreshold)
            co_return m_highScore;
    }
    if (!zones6.isEmpty()) {
        co_await testIPv6(text, maxAddressesPerScan - int(distinct.size()));
        if (!self)
            co_return 0;
    }
    co_return m_highScore;
}

QCoro::Task<> Dnsbl::testIPv6(QString text, int room)
{
    const QPointer<Dnsbl> self(this);
    const std::optional<QString> server = nibblesForLookup(m_mailServerIP);
    IPv6Scanner scanner(text);
    QSet<QString> distinct;
    while (const auto candidate = scanner.next()) {
        if (candidate->nibbles == server)
            continue;
        if (!distinct.contains(candidate->nibbles) && distinct.size() >= room)
            co_return;
        distinct.insert(candidate->nibbles);
        co_await ORBS(candidate->nibbles, candidate->text, Family::IPv6);
        if (!self)
            co_return;
        if (m_highScore >= m_ctx.config.DnsblThreshold)
            co_return;
    }
}

QCoro::Task<> Dnsbl::testIP(QString address)
{
    const auto reversed = reversedForLookup(address.trimmed(), m_mailServerIP);
    if (reversed)
        co_await ORBS(*reversed, address);
}

QCoro::Task<> Dnsbl::ORBS(QString reversed, QString address, Family family)
{
    const QPointer<Dnsbl> self(this);
    const int hits = co_await lookupZones(reversed, family);
    if (!self)
        co_return;
    const float score = percentage(hits, m_zonesCounted);
    sr1Addtext(m_ctx.testerResults, scoreLine(address, score));
    // HighScore is the rounded score: an address that ties the best unrounded score can stay below
    // it (66.67 after a 66.67 is below 67) and then adds no zone report.
    if (score >= static_cast<float>(m_highScore)) {
        m_highScore = roundScore(score);
        sr1Addtext(m_ctx.testerResults, m_zoneReport + QStringLiteral("\r\n"));
    }
}

QCoro::Task<int> Dnsbl::lookupZones(QString reversed, Family family)
{
    const QPointer<Dnsbl> self(this);
    const QStringList zones = m_ctx.dialog.dnsblInUse;
    m_zoneReport.clear();
    const bool ipv6 = family == Family::IPv6;
    // A name that is no address is in no list: not asked, every zone answers "not listed".
    const bool ask = ipv6 || namesIPv4Address(reversed);
    const QStringList asked = ipv6 ? ipv6Zones() : zonesToAsk();
    m_zonesCounted = ipv6 ? int(asked.size()) : int(zones.size());

    // Every zone is asked before the first answer is awaited, so the zones answer in parallel.
    if (ask)
        m_lookups->prefetch({reversed}, asked);

    int hits = 0;
    QString report;
    for (const QString &zone : zones) {
        if (ipv6 && !asked.contains(zone)) {
            report += zone + QStringLiteral(" Not asked (it lists no IPv6 addresses)\r\n");
            continue;
        }
        QList<QHostAddress> answer;
        if (ask && !setAside(zone))
            answer = co_await m_lookups->answer(reversed, zone);
        if (!self)
            co_return 0;
        const ZoneVerdict verdict = classifyAnswer(answer);
        if (verdict.kind == ZoneVerdict::Listed)
            ++hits;
        report += zoneReportLine(zone, verdict);
    }
    m_zoneReport = report;
    co_return hits;
}

} // namespace ostrela
