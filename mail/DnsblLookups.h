#pragma once

#include "mail/Resolver.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrela {

// The DNSBL zones' answers as the check asks for them: every (address, zone) pair is asked once and
// its answer kept for `keep`, listed or not; a pair asked while its look-up is in flight waits for
// that look-up. So the look-ups of a message, and of the messages after it (prefetch), run at the
// same time, and an address seen again is not asked again.
//
// A zone that leaves a look-up unanswered (the resolver's time-out) is given up: its pairs answer
// nothing at once, and `giveUp` is told once (the caller logs it), until newBatch(); then it is asked
// again.
//
// Memory is bounded: answers past their time are dropped when the store grows beyond `maxKept`.
// Look-ups in flight when the object goes away end into nothing.
class DnsblLookups {
public:
    DnsblLookups(Resolver &resolver, std::function<void(const QString &zone)> giveUp,
                 std::chrono::milliseconds keep = std::chrono::minutes(5));
    ~DnsblLookups();

    static constexpr qsizetype maxKept = 50000;

    // Starts the look-up of every pair not known and not in flight; does not wait.
    void prefetch(const QStringList &reversedAddresses, const QStringList &zones);
    // The answer of one pair: kept, awaited when in flight, otherwise asked now.
    QCoro::Task<QList<QHostAddress>> answer(QString reversed, QString zone);
    // The zones given up are asked again from now on.
    void newBatch();
    bool givenUp(const QString &zone) const;
    // Whether the pair's kept answer is the server's failure (refused, server failure) rather than
    // an answer about the name; true as well when no answer is kept.
    bool failed(const QString &reversed, const QString &zone) const;
    // Look-ups sent to the resolver so far (for tests and benchmarks).
    qint64 asked() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace ostrela
