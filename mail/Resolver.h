#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QString>

namespace ostrela {

// Name-to-address look-ups as the DNSBL check asks them. The program uses the system resolver
// (SystemResolver); unit tests answer from a table.
//
// Contract for implementations: a look-up starts before lookupHost() first suspends, so several
// look-ups started one after another run at the same time; a pending look-up never touches the
// resolver object after it has started, so the resolver may go away while one is pending (its
// answer is then whatever the look-up already had, or empty).
class Resolver {
public:
    virtual ~Resolver() = default;
    // The addresses the name resolves to. Empty when the name does not exist, has no address
    // record, or the look-up fails or runs out of time: callers cannot tell these apart.
    virtual QCoro::Task<QList<QHostAddress>> lookupHost(QString name) = 0;

    // The same, telling a server that did not answer in time, and a server that answered with a
    // failure (refused, server failure, a broken reply), apart from an answer that the name has no
    // address (it does not exist, or has no address record).
    struct Answer {
        QList<QHostAddress> addresses;
        bool timedOut = false;
        bool failed = false;
    };
    // By default no time-out is told apart.
    virtual QCoro::Task<Answer> lookup(QString name);

    // Ends at once, as timed out, the look-ups of names under `domain` that wait to be sent (a
    // resolver that keeps a line); those sent already run on. For a domain whose server has been
    // found silent: its waiting look-ups would each wait out the time-out in turn.
    virtual void abandonWaiting(const QString &domain) { Q_UNUSED(domain); }
};

} // namespace ostrela

#include <chrono>
#include <optional>

namespace ostrela {

// The system resolver (getaddrinfo, through QHostInfo's asynchronous look-up), with a time-out of
// its own on top of the resolver's: a look-up that has not answered in time is abandoned and
// counts as no answer.
class SystemResolver : public Resolver {
public:
    explicit SystemResolver(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QCoro::Task<QList<QHostAddress>> lookupHost(QString name) override;

private:
    std::chrono::milliseconds m_timeout;
};

// One answer of the system resolver: the look-up of a name, or for an address its reverse look-up.
// Nothing when it fails or has not come within `timeout` (the look-up is then abandoned).
QCoro::Task<std::optional<QHostInfo>> askSystemResolver(QString name, std::chrono::milliseconds timeout);

} // namespace ostrela
