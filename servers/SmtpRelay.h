#pragma once

#include "servers/ServerTimings.h"
#include "servers/SessionListener.h"
#include "servers/SmtpRelaySession.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <memory>

namespace ostrela {

class Context;
class MailDatabase;

// The SMTP relay's listening socket (smtpDownstream while it listens) and its one session.
//
// One session at a time: a connection that comes while a session is open waits, unserved, until
// that session has ended (SessionListener); one whose mail program gave up meanwhile is dropped
// without a word. Taking a connection clears the run's session-over flag and hands it to an
// SmtpRelaySession. A peer that is not on this computer, or a process of another user of this
// computer, gets nothing: the log gets "Hack attempt code 2 - local/remote <local>/<peer>", the
// connection is closed, the session-over flag is set, and the listener goes on listening (no box
// is shown, so a prober cannot lock the user's mail program out).
//
// When the session ends the session-over flag is set and the next waiting connection is taken;
// with none waiting, listenWanted() asks for startDownstreamListen. clientClosed() passes on the mail program's close (the owner purges).
// An error of the listening socket itself is logged as "smtpDownstream_Error" and reported by
// listenerFailed(), after which the program ends.
class SmtpRelay : public QObject {
    Q_OBJECT
public:
    SmtpRelay(Context &ctx, MailDatabase &db, const ServerTimings &timings, QObject *parent = nullptr);
    ~SmtpRelay() override;

    bool isListening() const { return m_listener.isListening(); }
    quint16 listeningPort() const { return m_listener.serverPort(); }
    // Stops listening; a running session goes on.
    void stopListening() { m_listener.close(); }
    bool hasSession() const { return m_session && !m_session->hasEnded(); }

    // Listens on `port` at the listen address. False with the socket layer's text and code.
    bool listen(quint16 port, QString *errorText, int *errorCode);
    void closeAll();

    // Where the listener binds: 127.0.0.1 unless set otherwise.
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }

signals:
    void listenWanted();
    void clientClosed();
    void listenerFailed();

private:
    void takeConnection();
    void sessionEnded();
    void acceptFailed(QAbstractSocket::SocketError error);

    Context &m_ctx;
    MailDatabase &m_db;
    ServerTimings m_timings;
    QHostAddress m_listenAddress = QHostAddress(QHostAddress::LocalHost);
    SessionListener m_listener;
    std::unique_ptr<SmtpRelaySession> m_session;
    QSet<QByteArray> m_whiteListed; // receivers known to be on the white list since it last changed
    TlsNotices m_tlsNotices;        // TLS problems already shown to the user in this run
};

} // namespace ostrela
