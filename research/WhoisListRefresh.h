#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ostrela {

// Refreshing whoisList.txt from the IANA whois service, which answers for every top-level domain
// and every block of IPv4 addresses with the whois server that holds its registrations (its
// "whois:" field). The refresh asks it about a fixed set of keys (the five regional internet
// registries' address blocks and the top-level domains met most in mail) and writes one list entry
// per server named.
//
// The list is replaced only when every answer arrived whole within the time-out and at least one
// named a server: the new file is written beside the old one and renamed over it. Anything else (no
// connection, an answer cut off, empty or not in the service's form, the time-out) leaves the old
// file as it was.

// The keys asked: the address blocks first, then the top-level domains.
const QStringList &whoisRefreshKeys();

// What one answer of the service says about its key.
struct IanaReferral {
    QString key;
    QString server;       // the "whois:" field (else "refer:"); empty when the key has no whois server
    QString organisation; // the first "organisation:" field
};

// Reads one answer. Nothing (and `error` set) when it is not a whole answer of the service: it must
// end with a line end and either carry the record's closing "source:" field or say that the query
// returned no object (then the referral is empty).
std::optional<IanaReferral> parseIanaAnswer(const QString &key, const QByteArray &answer, QString *error);

// The list file for a set of referrals: a header of eight comment lines, then one line per server
// ("host  what it answers for (organisation)"), sorted by host. Keys without a server are left out.
QByteArray composeWhoisList(const QList<IanaReferral> &referrals, const QString &source, const QDate &date);

// One refresh: asks `host`:`port` about every key (a few at a time), and on success replaces the
// file at `listPath`. `progress` receives one line of text (CR LF included) per answered key and the
// closing line. The result is the closing line: how many servers the list now holds, or why the old
// list was kept.
class WhoisListRefresh : public QObject {
    Q_OBJECT
public:
    struct Source {
        QString host = QStringLiteral("whois.iana.org");
        quint16 port = 43;
        QStringList keys = whoisRefreshKeys();
    };
    struct Result {
        bool replaced = false;
        int servers = 0;
        QString text; // the closing line, CR LF included
    };

    explicit WhoisListRefresh(QObject *parent = nullptr);
    ~WhoisListRefresh() override;

    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    int parallel = 4;
    qint64 maxAnswerBytes = 64 * 1024;

    QCoro::Task<Result> run(Source source, QString listPath, std::function<void(const QString &)> progress);
    // Ends a running refresh at once; the old list is kept.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void cancelRequested();

private:
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ostrela
