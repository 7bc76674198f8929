/*
 * Owns the POP3 listener, at most one Pop3Session and the watchdog timer, and passes connections
 * between them. takeConnection sorts the waiting connections: foreign peers go to refuse and
 * askAboutRefusal, and the user's own mail program gets a purge, a started watchdog and a new
 * session. sessionEnded and watchdogTick clear a finished session, then either take the next
 * waiting connection or emit listenWanted for the owner to listen again. The OctetCache is kept
 * here, so measured message sizes carry over from one session to the next.
 */
#include "servers/Pop3Server.h"

#include "mail/MailDatabase.h"
#include "servers/SocketOwner.h"
#include "servers/SocketText.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QPointer>
#include <QTcpSocket>

namespace ostrela {

Pop3Server::Pop3Server(Context &ctx, MailDatabase &db, const ServerTimings &timings, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_timings(timings)
{
    m_watchdog.setInterval(m_timings.watchdog);
    connect(&m_watchdog, &QTimer::timeout, this, &Pop3Server::watchdogTick);
    connect(&m_listener, &QTcpServer::newConnection, this, &Pop3Server::takeConnection);
    connect(&m_listener, &QTcpServer::acceptError, this, &Pop3Server::acceptFailed);
}

Pop3Server::~Pop3Server()
{
    closeAll();
}

LocalServers::SocketState Pop3Server::state() const
{
    // Connected wins over Listening: a server with a live session and an open listener reports
    // Connected.
    if (isConnected())
        return LocalServers::Connected;
    return isListening() ? LocalServers::Listening : LocalServers::Closed;
}

bool Pop3Server::listen(quint16 port, QString *errorText, int *errorCode)
{
    if (m_listener.listen(m_listenAddress, port))
        return true;
    *errorText = m_listener.errorString();
    *errorCode = int(m_listener.serverError());
    return false;
}

void Pop3Server::closeAll()
{
    m_watchdog.stop();
    m_listener.close();
    // Destroying the session aborts its socket.
    m_session.reset();
}

void Pop3Server::purge()
{
    m_db.purgeMailTables(isConnected());
}

void Pop3Server::takeConnection()
{
    // The loop skips clients that gave up and refused local peers within one call; it stops once a
    // session has started.
    while (!isConnected() && m_listener.hasPendingConnections()) {
        QTcpSocket *socket = m_listener.nextPendingConnection();
        const PeerKind peer = classifyPeer(*socket);
        if (peer == PeerKind::Gone) {
            // The client gave up while it waited: nobody to greet, nothing to report.
            socket->abort();
            delete socket;
            continue;
        }
        m_session.reset(); // one that ended and was not yet cleared away
        purge();
        // The watchdog also starts for a refused peer, so a listener closed after a remote refusal
        // is opened again at its next tick.
        m_watchdog.start();
        if (peer != PeerKind::Own) {
            refuse(socket, peer == PeerKind::Remote);
            // A remote refusal has closed the listener, so no other connection is left to take.
            if (peer == PeerKind::Remote)
                return;
            continue;
        }
        // The session takes the socket for itself.
        m_session = std::make_unique<Pop3Session>(m_ctx, m_db, m_octets, socket, m_timings);
        // Queued: the session emits ended() from its own coroutine, which must finish before the
        // session is deleted.
        connect(m_session.get(), &Pop3Session::ended, this, &Pop3Server::sessionEnded, Qt::QueuedConnection);
        m_session->start();
        return;
    }
}

void Pop3Server::refuse(QTcpSocket *socket, bool remote)
{
    const QString local = addressText(socket->localAddress());
    const QString peer = addressText(socket->peerAddress());
    socket->abort();
    delete socket;
    if (remote)
        m_listener.close();
    m_ctx.log().write(QStringLiteral("Hack attempt code 1 - local/remote ") + local + QLatin1Char('/') + peer +
                      QStringLiteral("\r\n"));
    // Only one pair of boxes is shown at a time; refusals made while they are open are only
    // logged.
    if (!m_askingAboutRefusal)
        askAboutRefusal(local, peer, remote);
}

QCoro::Task<> Pop3Server::askAboutRefusal(QString local, QString peer, bool offerWhois)
{
    // The server may be destroyed while a box is open; after each await the coroutine returns at
    // once if so, before it touches any member.
    QPointer<Pop3Server> self(this);
    Prompts &prompts = m_ctx.prompts();
    m_askingAboutRefusal = true;
    co_await prompts.message(QStringLiteral("Ostrela"),
                             QStringLiteral("SMTP probe code 1 - local/remote ") + local + QLatin1Char('/') + peer +
                                 QStringLiteral("\r\n"),
                             Prompts::Icon::Critical);
    if (!self)
        co_return;
    if (!offerWhois) {
        m_askingAboutRefusal = false;
        co_return;
    }
    const bool lookUp = co_await prompts.yesNo(QStringLiteral("Ostrela"),
                                               QStringLiteral("Perform a WHOIS lookup on ") + peer + QLatin1Char('?'),
                                               Prompts::Answer::No);
    if (!self)
        co_return;
    // Cleared only after the second box, so no new refusal box appears between the two.
    m_askingAboutRefusal = false;
    if (lookUp) {
        prompts.setClipboardText(QString());
        prompts.setClipboardText(peer);
        prompts.showWindow(Prompts::Window::Whois);
    }
}

void Pop3Server::watchdogTick()
{
    if (isConnected())
        return;
    m_watchdog.stop();
    // The reset also clears a session that ended before its queued ended() was handled.
    m_session.reset();
    emit listenWanted();
    takeConnection();
}

void Pop3Server::sessionEnded()
{
    // ended() is queued, so it can arrive after its session was replaced; a newer session that is
    // still connected is then left alone.
    if (!m_session || m_session->isConnected())
        return;
    m_session.reset();
    m_watchdog.stop();
    purge();
    // A connection that queued during the session is served now; only when none is waiting does
    // the server ask for a listen.
    if (m_listener.hasPendingConnections())
        takeConnection();
    else
        emit listenWanted();
}

void Pop3Server::acceptFailed(QAbstractSocket::SocketError error)
{
    m_ctx.log().write(socketErrorEntry(QStringLiteral("Downstream_Error"), m_listener.errorString(), int(error)));
    // The watchdog opens the listener again.
    m_listener.close();
    m_watchdog.start();
}

} // namespace ostrela
