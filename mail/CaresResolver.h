#pragma once

#include "mail/Resolver.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>

class QSocketNotifier;
struct ares_channeldata;

namespace ostrela {

// The DNSBL check's resolver: c-ares, reading the system's resolver configuration (resolv.conf),
// driven by the event loop (socket notifiers and one timer), so hundreds of look-ups can be in
// flight at once without a thread. Asks for the address (A) record of the name as given (a name
// ending in "." is absolute; no search domains are tried for it).
//
// A look-up that has no answer within `timeout` counts as no answer, as do every error and a name
// that does not exist. When the resolver cannot be set up (no usable resolver configuration), every
// look-up answers nothing at once and initError() says why. Destroying the resolver ends every
// pending look-up with no answer.
//
// At most `maxInFlight` questions are out at once; further look-ups wait in line in the order they
// were asked and are sent as answers come back. A burst of thousands (ten zones over the addresses
// of the messages waiting) would otherwise overrun the DNS server's receive buffer or its limit on
// questions in progress (dnsmasq's is 150), and the questions dropped there would end as time-outs
// that give a zone up. c-ares' time-out runs from the moment a question is sent; a look-up waiting in
// line waits besides for the rounds of the line ahead of it.
class CaresResolver : public QObject, public Resolver {
    Q_OBJECT
public:
    static constexpr int defaultMaxInFlight = 100;
    explicit CaresResolver(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                           int maxInFlight = defaultMaxInFlight, QObject *parent = nullptr);
    // Asks `servers` ("127.0.0.1:5353,...") instead of those of the resolver configuration (tests).
    bool setServers(const QString &servers);
    ~CaresResolver() override;

    QCoro::Task<QList<QHostAddress>> lookupHost(QString name) override;
    QCoro::Task<Answer> lookup(QString name) override;
    void abandonWaiting(const QString &domain) override;

    const QString &initError() const { return m_initError; }
    // Questions sent and not answered yet (at most maxInFlight()).
    int inFlight() const { return m_inFlight; }
    // Look-ups waiting for their turn to be sent.
    int waiting() const { return int(m_waiting.size()); }
    int maxInFlight() const { return m_maxInFlight; }

    struct Pending;
    // Called by a look-up's answer: the next one in line is sent.
    void lookUpEnded();

private:
    static void socketState(void *self, int fd, int readable, int writable);
    void watch(int fd, bool readable, bool writable);
    void process(int readFd, int writeFd);
    void rearmTimer();
    void send(const QByteArray &name, const std::shared_ptr<Pending> &pending);
    void sendWaiting();

    ares_channeldata *m_channel = nullptr;
    QString m_initError;
    std::chrono::milliseconds m_timeout;
    struct Notifiers {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    std::map<int, Notifiers> m_notifiers;
    QTimer m_timer;
    int m_inFlight = 0;
    int m_maxInFlight;
    bool m_sending = false;
    struct Waiting {
        QByteArray name;
        std::shared_ptr<Pending> pending;
    };
    std::deque<Waiting> m_waiting;
};

} // namespace ostrela
