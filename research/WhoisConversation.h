#pragma once

#include "base/Waiter.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <chrono>

namespace ostrela {

// One whois conversation over TCP (port 43 by default): connect, send the query and CR LF, and read
// until the server closes the connection. No referral is followed.
//
// The answer is bounded: at most `maxBytes` are read (the connection is then dropped) and the whole
// conversation, connecting included, ends after `timeout`. Every piece of the answer is signalled
// as it arrives, so a window can show a slow answer as it comes.
//
// One conversation at a time per object. cancel() ends a running one at once (its task returns
// Cancelled). Destroying the object while a conversation runs is safe: the task then returns
// Cancelled without touching the object.
class WhoisConversation : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBytes = 1 << 20;
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
    };
    enum class End {
        Closed,        // the server closed the connection after its answer
        CannotConnect, // no connection could be made (name unknown, refused, unreachable, time-out)
        TimedOut,      // connected, but the answer did not end within the time-out
        TooLong,       // the answer passed maxBytes; `bytes` holds its first maxBytes
        Cancelled,     // cancel() or the object went away
    };
    struct Answer {
        End end = End::Closed;
        QByteArray bytes;
        QString error; // the socket's error text for CannotConnect
    };

    explicit WhoisConversation(QObject *parent = nullptr);
    ~WhoisConversation() override;

    QCoro::Task<Answer> ask(QString host, quint16 port, QByteArray query, Limits limits);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // A piece of the answer, in order; the pieces together are Answer::bytes.
    void received(const QByteArray &bytes);

private:
    // Connects, or waits until the connection is refused, cancelled or late; false when the object
    // went away meanwhile (it must not be touched then).
    QCoro::Task<bool> connectTo(QString host, quint16 port, QDeadlineTimer deadline);

    QTcpSocket m_socket;
    Waiter m_waiter;
    bool m_running = false;
    bool m_cancelled = false;
};

} // namespace ostrela
