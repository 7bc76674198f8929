#pragma once

#include "base/Waiter.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace ostrela {

// One probe with a chosen time-to-live towards an IPv4 address, and who answered it: the router at
// which the time-to-live ran out, or the target itself. Needs no privileges:
//
//  - IcmpEcho: an ICMP echo request from an unprivileged ICMP datagram socket ("ping socket"), where
//    net.ipv4.ping_group_range admits the user's group; the target answers with an echo reply.
//  - UdpPort: a UDP datagram to a high port (33434 and up, as traceroute does); the target answers
//    "port unreachable".
//
// Routers' "time exceeded" answers are read from the socket's error queue (IP_RECVERR), which the
// kernel fills for both kinds; a socket notifier wakes the waiting probe.
//
// One probe at a time. Destroying the object while a probe waits is safe: the probe then gives no
// answer without touching the object.
class TraceProbe : public QObject {
    Q_OBJECT
public:
    enum class Method { IcmpEcho, UdpPort };
    struct Answer {
        QHostAddress from;
        bool fromTarget = false; // the target answered (echo reply, or port unreachable from it)
    };
    // The outcome of one probe: an answer, no answer within the wait, or a send that failed
    // (`error` says why; the network cannot reach the target at all).
    struct Outcome {
        std::optional<Answer> answer;
        QString error;
    };

    // Opens a probe socket: ICMP echo where the kernel allows it, else UDP. Null when neither can be
    // opened; `error` then says why.
    static std::unique_ptr<TraceProbe> open(QString *error);
    // Opens a socket of one method only (tests choose).
    static std::unique_ptr<TraceProbe> open(Method method, QString *error);

    ~TraceProbe() override;

    Method method() const { return m_method; }

    QCoro::Task<Outcome> probe(QHostAddress target, int ttl, std::chrono::milliseconds wait);

private:
    TraceProbe(Method method, int fd);
    // Reads everything waiting on the socket; returns the answer to the probe with `sequence` when
    // one was among it.
    std::optional<Answer> drain(quint16 sequence, const QHostAddress &target);
    std::optional<Answer> readErrorQueue(quint16 sequence, const QHostAddress &target, bool *more);
    std::optional<Answer> readReply(quint16 sequence, const QHostAddress &target, bool *more);
    bool sendProbe(const QHostAddress &target, int ttl, quint16 sequence, QString *error);

    Method m_method;
    int m_fd;
    quint16 m_sequence = 0;
    QSocketNotifier *m_notifier;
    Waiter m_waiter;
};

} // namespace ostrela
