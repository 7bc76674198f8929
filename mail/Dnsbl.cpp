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

// The distinct reversed forms of a text's candidates that a scan would look up, at most
// maxAddressesPerScan, in text order.
QStringList lookupsOf(const QString &text, const QString &mailServerIP)
{
    QStringList out;
    QSet<QString> seen;
    AddressScanner scanner(text);
    while (const auto candidate = scanner.next()) {
        const auto reversed = reversedForLookup(candidate->trimmed(), mailServerIP);
        if (!reversed || seen.contains(*reversed))
            continue;
        if (seen.size() >= maxAddressesPerScan)
            break;
        seen.insert(*reversed);
        out.append(*reversed);
    }
    return out;
}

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

QStringList Dnsbl::zonesToAsk() const
{
    QStringList zones;
    for (const QString &zone : m_ctx.dialog.dnsblInUse) {
        if (!setAside(zone))
            zones.append(zone);
    }
    return zones;
}

QCoro::Task<> Dnsbl::checkZones()
{
    const QPointer<Dnsbl> self(this);
    const QString never = QStringLiteral("1.0.0.127");
    QStringList zones;
    for (const QString &zone : m_ctx.dialog.dnsblInUse) {
        const QString key = zone.trimmed().toLower();
        if (!key.isEmpty() && !m_zonesChecked.contains(key)) {
            m_zonesChecked.insert(key);
            zones.append(zone);
        }
    }
    m_lookups->prefetch({never}, zones);
    for (const QString &zone : zones) {
        const QList<QHostAddress> answer = co_await m_lookups->answer(never, zone);
        if (!self)
            co_return;
        // A zone that did not answer tells nothing; it is given up for the batch anyway.
        if (m_lookups->givenUp(zone))
            continue;
        const QString key = zone.trimmed().toLower();
        const bool listsEverything = classifyAnswer(answer).kind == ZoneVerdict::Listed;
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
    }
}

void Dnsbl::lookAhead(const QString &incomingFolder, const QString &current)
{
    const QDir dir(incomingFolder);
    const QString currentName = QFileInfo(current).fileName();
    int taken = 0;
    bool waiting = false;
    for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        if (name == currentName)
            continue;
        waiting = true;
        const QString path = dir.filePath(name);
        if (m_lookedAhead.contains(path))
            continue;
        if (taken++ >= lookAheadFiles)
            break;
        m_lookedAhead.insert(path);
        m_lookups->prefetch(lookupsOf(storedHeader(path), m_mailServerIP), zonesToAsk());
    }
    m_batchOver = !waiting;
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
    m_lookups->prefetch(lookupsOf(text, m_mailServerIP), zonesToAsk());
    AddressScanner scanner(text);
    QSet<QString> distinct;
    while (const auto candidate = scanner.next()) {
        if (const auto reversed = reversedForLookup(candidate->trimmed(), m_mailServerIP)) {
            if (!distinct.contains(*reversed) && distinct.size() >= maxAddressesPerScan)
                break;
            distinct.insert(*reversed);
        }
        co_await testIP(*candidate);
        if (!self)
            co_return 0;
        if (m_highScore >= m_ctx.config.DnsblThreshold)
            break;
    }
    co_return m_highScore;
}

QCoro::Task<> Dnsbl::testIP(QString address)
{
    const auto reversed = reversedForLookup(address.trimmed(), m_mailServerIP);
    if (reversed)
        co_await ORBS(*reversed, address);
}

QCoro::Task<> Dnsbl::ORBS(QString reversed, QString address)
{
    const QPointer<Dnsbl> self(this);
    const int hits = co_await lookupZones(reversed);
    if (!self)
        co_return;
    const float score = percentage(hits, zoneCount());
    sr1Addtext(m_ctx.testerResults, scoreLine(address, score));
    // HighScore is the rounded score: an address that ties the best unrounded score can stay below
    // it (66.67 after a 66.67 is below 67) and then adds no zone report.
    if (score >= static_cast<float>(m_highScore)) {
        m_highScore = roundScore(score);
        sr1Addtext(m_ctx.testerResults, m_zoneReport + QStringLiteral("\r\n"));
    }
}

QCoro::Task<int> Dnsbl::lookupZones(QString reversed)
{
    const QPointer<Dnsbl> self(this);
    const QStringList zones = m_ctx.dialog.dnsblInUse;
    m_zonesAsked = zones;
    m_zoneReport.clear();

    // Every zone is asked before the first answer is awaited, so the zones answer in parallel.
    m_lookups->prefetch({reversed}, zonesToAsk());

    int hits = 0;
    QString report;
    for (qsizetype i = 0; i < zones.size(); ++i) {
        QList<QHostAddress> answer;
        if (!setAside(zones[i]))
            answer = co_await m_lookups->answer(reversed, zones[i]);
        if (!self)
            co_return 0;
        const ZoneVerdict verdict = classifyAnswer(answer);
        if (verdict.kind == ZoneVerdict::Listed)
            ++hits;
        report += zoneReportLine(zones[i], verdict);
    }
    if (!self)
        co_return 0;
    m_zoneReport = report;
    co_return hits;
}

} // namespace ostrela
