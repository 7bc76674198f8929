#pragma once

#include "servers/OctetCache.h"
#include "servers/Pop3Session.h"
#include "servers/ServerTimings.h"
#include "servers/SessionListener.h"
#include "base/LocalServers.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <memory>

namespace ostrela {

class Context;
class MailDatabase;

// The local POP3 server's socket (Downstream) and its session watchdog (Timer1).
//
// One session at a time: a connection that comes while a session is open waits, unserved, until
// that session has ended (SessionListener). A waiting connection whose client gave up meanwhile is
// dropped without a word. Taking a connection first runs the purge (the session slot is free, so
// ValidEmail is purged too), then starts the watchdog and greets.
//
// A peer that is not on this computer (not a loopback address) gets nothing: the log gets
// "Hack attempt code 1 - local/remote <local>/<peer>", the connection is closed, and the user sees
// the box "SMTP probe code 1 - local/remote ..." and the question "Perform a WHOIS lookup on
// <peer>?" (Yes puts the address on the clipboard and shows the whois window). While those boxes
// are open, further refusals are only logged. The listener is closed after a refusal (connections
// waiting behind it are dropped) and listens again at the watchdog's next tick.
//
// A process of another user of this computer is refused the same way, with the same log entry and
// box, but without the whois question (a loopback address has no owner to look up) and without
// closing the listener (a local user could otherwise keep the user's own mail program out).
//
// When a session ends (QUIT, the client's close, an error, the idle bound) the purge runs and the
// next waiting connection is taken; with none waiting, listenWanted() asks for
// startDownstreamListen. The watchdog is the fallback: at each tick without a connected session it
// stops itself and asks for a listen.
class Pop3Server : public QObject {
    Q_OBJECT
public:
    Pop3Server(Context &ctx, MailDatabase &db, const ServerTimings &timings, QObject *parent = nullptr);
    ~Pop3Server() override;

    LocalServers::SocketState state() const;
    bool isConnected() const { return m_session && m_session->isConnected(); }
    bool isListening() const { return m_listener.isListening(); }
    quint16 listeningPort() const { return m_listener.serverPort(); }

    // Listens on `port` at the listen address. False with the socket layer's text and code.
    bool listen(quint16 port, QString *errorText, int *errorCode);
    // Stops listening; a running session goes on.
    void stopListening() { m_listener.close(); }
    // Ends everything at once: the listener, the session, the watchdog (the program is ending).
    void closeAll();

    // Where the listener binds: 127.0.0.1 unless set otherwise.
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }

signals:
    void listenWanted();

private:
    void takeConnection();
    void refuse(QTcpSocket *socket, bool remote);
    QCoro::Task<> askAboutRefusal(QString local, QString peer, bool offerWhois);
    void watchdogTick();
    void sessionEnded();
    void acceptFailed(QAbstractSocket::SocketError error);
    void purge();

    Context &m_ctx;
    MailDatabase &m_db;
    ServerTimings m_timings;
    QHostAddress m_listenAddress = QHostAddress(QHostAddress::LocalHost);
    SessionListener m_listener;
    QTimer m_watchdog;
    OctetCache m_octets;
    std::unique_ptr<Pop3Session> m_session;
    bool m_askingAboutRefusal = false;
};

} // namespace ostrela
