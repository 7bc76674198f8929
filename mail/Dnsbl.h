#pragma once

#include "base/TurnQueue.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace ostrela {

class Context;
class Resolver;
class DnsblLookups;

// The DNSBL check: finds every dotted IPv4 address in a header, looks each one up in every zone of
// the in-use list (Context::dialog.dnsblInUse, in list order) and scores it by the share of zones
// that list it. The chain's check and the blacklist tester's "Go!" both work on the tester's boxes
// (Context::testerHeader, testerResults, testerMailServer) and on this object's state, so one object
// serves the whole run and the two take turns: a check or "Go!" asked for while another is running
// waits for it to end.
//
// MailServerIP, the address of the user's SMTP server, is learned by getMailIP, shown in the
// mail-server box and kept for the run (a failed getMailIP keeps the old value); an address equal
// to it is never looked up. HighScore and the zone report belong to the current scan.
//
// Look-ups (DnsblLookups): every (address, zone) pair of a scan is asked at once, before the scan
// reads the answers in its own order, so verdicts, scores and reports are those of one pair after
// another; answers are kept for a few minutes, listed or not, and a zone that does not answer is
// given up, with one log line, until the messages waiting in incoming are done. The chain's check
// also asks ahead for the addresses of the next messages waiting in incoming (lookAhead). A scan
// looks up at most maxAddressesPerScan distinct addresses.
//
// Zones that do not answer as a list must: at the first check of each batch, every zone in use is
// asked for RFC 5782's test entries, 127.0.0.1 (no list may list it) and 127.0.0.2 (every list lists
// it). A zone that lists 127.0.0.1 (as some lists do for queries that reach them through large
// public resolvers) is set aside, with one log line and one message box: it is not asked, and its
// report line reads as for an address it does not list, until a later batch finds that it answers
// its test address correctly again. A zone that does not list 127.0.0.2 (it has shut down, or
// refuses our queries) is told once in the log (and again when it lists it again), and otherwise
// treated as before: still asked and still counted, so its real listings count and it can only
// lower scores, never add a listing. A failed or missing answer tells nothing.
//
// IPv6 (the DnsblIPv6 option): after the header's IPv4 addresses, when the scan has not reached the
// threshold, the header's IPv6 addresses (IPv6Scanner) are tested in text order the same way, in the
// nibble form of RFC 5782, in the zones that list IPv6: those that list ::ffff:127.0.0.2 and not
// ::ffff:127.0.0.1, the test entries RFC 5782 gives an IPv6 list (asked with the others). An IPv6
// address's score is the share of those zones that list it; the other zones get the report line
// zone + " Not asked (it lists no IPv6 addresses)". The distinct IPv6 addresses take the room
// maxAddressesPerScan leaves after the IPv4 ones. With no such zone, IPv6 addresses are not tested.
//
// Every operation that waits is a coroutine. The object must not outlive the context or the
// resolver; destroying it while an operation waits is safe: the operation ends at its next resume
// (a check then reports "not listed") without touching the object.
class Dnsbl : public QObject {
    Q_OBJECT
public:
    Dnsbl(Context &ctx, Resolver &resolver, QObject *parent = nullptr);
    ~Dnsbl() override;

    // Longest wait for getMailIP's connection to the SMTP server.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    // How long the chain's checks rely on the last getMailIP for the same SMTP server and port
    // instead of connecting again for every message. A failed attempt counts too: the error box
    // and the connection's time-out then come once for a batch, not once for every message.
    std::chrono::milliseconds mailIPReuse = std::chrono::seconds(60);

    // The chain's check of one message; true when it is listed. headerBlock is the header block
    // extractBody returned for the message file, read as windows-1252 text, or nullopt for its header
    // error (then nothing is looked up, the boxes keep their contents and the message is not listed).
    // The header, cut to its first 24000 characters, goes into the header box, the results box is
    // emptied, then getMailIP and testIPs run on that header; the message is listed when HighScore
    // reaches DnsblThreshold. What else writes the header box meanwhile (the tester's user, a
    // Research) does not change the message's verdict.
    QCoro::Task<bool> dnsblCheck(std::optional<QString> headerBlock);

    // The tester's "Go!" on `header`, the header box as the user left it when pressing: when its turn
    // comes (a check of the chain may have used the box meanwhile) the box shows `header` again, the
    // results box is emptied, the zones not yet checked in this batch are checked as for a check,
    // then getMailIP, testIPs on `header`, and the message box "Done!".
    QCoro::Task<> testerGo(QString header);

    // Learns MailServerIP by connecting to SmtpServer at SmtpServerPort (rather than port 25, which
    // many providers block) and taking the peer's address; the connection is closed at once. When
    // the connection fails or does not complete within connectTimeout, shows "Cannot lookup your
    // mail server's I.P. address!" (title "Error") and keeps the old MailServerIP.
    QCoro::Task<> getMailIP();

    // Scans `text` (what the header box was given) for address candidates (AddressScanner) and
    // tests each in text order until HighScore reaches DnsblThreshold; returns HighScore.
    QCoro::Task<int> testIPs(QString text);

    // Tests one candidate: skipped when reversedForLookup says so, otherwise scored by ORBS.
    QCoro::Task<> testIP(QString address);

    enum class Family { IPv4, IPv6 };
    // Scores one address (reversed for look-up, or its nibble form for IPv6; address as found, for the
    // report): appends its score line to the results box, and when the score is at least HighScore,
    // sets HighScore to the score rounded (halves to even) and appends the zone report and CR LF.
    QCoro::Task<> ORBS(QString reversed, QString address, Family family = Family::IPv4);

    // Asks every in-use zone (for IPv6: every zone that lists IPv6) for reversed + "." + zone + "." at
    // once and returns the number of zones that list the address. The zone report gets one line per
    // in-use zone in list order (zoneReportLine). A reversed IPv4 form that names no address
    // (namesIPv4Address) is not asked: no zone lists it.
    QCoro::Task<int> lookupZones(QString reversed, Family family = Family::IPv4);

    // Starts the look-ups of the addresses in the headers of the next message files waiting in
    // `incomingFolder` after `current` (in name order, the next lookAheadFiles of them), so their
    // answers are there when their turn comes. When none is waiting, the batch is over: zones
    // given up are asked again at the next check.
    void lookAhead(const QString &incomingFolder, const QString &current);
    int lookAheadFiles = 64;
    // Look-ups sent so far (benchmarks).
    qint64 lookupsAsked() const;
    // Whether a zone is set aside (it lists 127.0.0.1).
    bool setAside(const QString &zone) const;
    // Whether a zone answered in this batch's check that it does not list 127.0.0.2.
    bool failsListedTest(const QString &zone) const;
    // Whether a zone answered in this batch's check as a list of IPv6 addresses.
    bool listsIPv6(const QString &zone) const;

    const QString &mailServerIP() const { return m_mailServerIP; }
    int highScore() const { return m_highScore; }
    const QString &zoneReport() const { return m_zoneReport; }

private:
    QString smtpServerKey() const; // SmtpServer:SmtpServerPort as the settings stand
    // The in-use zones that are not set aside.
    QStringList zonesToAsk() const;
    // The in-use zones asked for IPv6 addresses (none when the option is off).
    QStringList ipv6Zones() const;
    bool ipv6On() const;
    // Asks the zones in use not yet checked in this batch for their test entries and sets aside (or
    // takes back) each by its answers; tells of zones that do not list 127.0.0.2.
    QCoro::Task<> checkZones();
    // Judges one zone's answers to its test entries.
    void judgeZone(const QString &zone, const QList<QHostAddress> &notListed, const QList<QHostAddress> &listed,
                   bool listedKnown);
    // The IPv6 addresses of `text` after the IPv4 scan, while HighScore stays below the threshold.
    QCoro::Task<> testIPv6(QString text, int room);

    Context &m_ctx;
    Resolver &m_resolver;
    QString m_mailServerIP;
    QString m_mailIPServer;              // SmtpServer:SmtpServerPort of the last getMailIP
    QDeadlineTimer m_mailIPFresh{0};     // until when the chain relies on it
    int m_highScore = 0;
    QString m_zoneReport;
    std::unique_ptr<DnsblLookups> m_lookups;
    QSet<QString> m_lookedAhead; // files whose addresses were asked ahead in this batch
    bool m_batchOver = false;    // the last look-ahead found nothing waiting
    QString m_waitingFolder;     // the folder the look-ahead listed last
    QStringList m_waitingNames;  // its message files then, in name order
    qsizetype m_waitingAt = 0;   // where the last current file stood among them
    qsizetype m_aheadUpTo = 0;   // the names before this one have been asked ahead
    QSet<QString> m_zonesChecked; // lower-case zones whose test address was asked in this batch
    QSet<QString> m_setAside;     // lower-case zones that list 127.0.0.1
    QSet<QString> m_failsListed;  // lower-case zones that do not list 127.0.0.2 (told once)
    QSet<QString> m_ipv6;         // lower-case zones that list IPv6, as this batch's check found
    int m_zonesCounted = 0;       // the zones the last look-up's score is shared by
    // Checks and "Go!" take turns; closed with this object, so that waiting ones end untouched.
    TurnQueue m_turns;
};

} // namespace ostrela
