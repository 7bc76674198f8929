/*
 * Accepts connections on the relay's listening socket and keeps at most one live SmtpRelaySession.
 * takeConnection works through the pending connections until a session is running, silently
 * dropping peers that already left and logging and closing foreign ones. The session's ended
 * signal arrives queued in sessionEnded, which frees the session and either takes the next waiting
 * connection or asks to listen again. The white-list cache, shared by reference with each session,
 * is emptied whenever the database reports a white-list change.
 */
#include "servers/SmtpRelay.h"

#include "mail/MailDatabase.h"
#include "servers/SocketOwner.h"
#include "servers/SocketText.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QTcpSocket>

namespace ostrela {

SmtpRelay::SmtpRelay(Context &ctx, MailDatabase &db, const ServerTimings &timings, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_timings(timings)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &SmtpRelay::takeConnection);
    connect(&m_listener, &QTcpServer::acceptError, this, &SmtpRelay::acceptFailed);
    // Whatever changes the white list (the manager's deletions above all) makes every receiver worth
    // a look-up again.
    connect(&m_db, &MailDatabase::changed, this, [this](Table table) {
        if (table == Table::WhiteList)
            m_whiteListed.clear();
    });
}

SmtpRelay::~SmtpRelay()
{
    closeAll();
}

bool SmtpRelay::listen(quint16 port, QString *errorText, int *errorCode)
{
    // Both out pointers are written without a check on failure, so callers must pass valid ones.
    if (m_listener.listen(m_listenAddress, port))
        return true;
    *errorText = m_listener.errorString();
    *errorCode = int(m_listener.serverError());
    return false;
}

void SmtpRelay::closeAll()
{
    m_listener.close();
    m_session.reset();
}

void SmtpRelay::takeConnection()
{
    // Each dropped or refused peer only continues the loop; only handing a connection to a new
    // session returns.
    while (!hasSession() && m_listener.hasPendingConnections()) {
        QTcpSocket *socket = m_listener.nextPendingConnection();
        const PeerKind peer = classifyPeer(*socket);
        if (peer == PeerKind::Gone) {
            // The mail program gave up while it waited: nothing to relay, nothing to report.
            socket->abort();
            delete socket;
            continue;
        }
        // Discards an ended session not yet freed by its queued sessionEnded, which then finds no
        // session and returns early.
        m_session.reset();
        if (peer != PeerKind::Own) {
            // The addresses are read before the socket is aborted and deleted below.
            const QString local = addressText(socket->localAddress());
            const QString remote = addressText(socket->peerAddress());
            socket->abort();
            delete socket;
            m_ctx.log().write(QStringLiteral("Hack attempt code 2 - local/remote ") + local + QLatin1Char('/') + remote +
                              QStringLiteral("\r\n"));
            m_ctx.run.smtpSessionOver = true;
            continue;
        }
        m_ctx.run.smtpSessionOver = false;
        m_session = std::make_unique<SmtpRelaySession>(m_ctx, m_db, socket, m_timings, m_whiteListed, m_tlsNotices);
        connect(m_session.get(), &SmtpRelaySession::clientClosed, this, &SmtpRelay::clientClosed);
        // Queued: the session emits ended() from its own coroutine, which must finish before the
        // session is deleted.
        connect(m_session.get(), &SmtpRelaySession::ended, this, &SmtpRelay::sessionEnded, Qt::QueuedConnection);
        m_session->start();
        return;
    }
}

void SmtpRelay::sessionEnded()
{
    // Ignores a queued call whose session was already replaced or has not ended.
    if (!m_session || !m_session->hasEnded())
        return;
    m_session.reset();
    m_ctx.run.smtpSessionOver = true;
    if (m_listener.hasPendingConnections())
        takeConnection();
    else
        emit listenWanted();
}

void SmtpRelay::acceptFailed(QAbstractSocket::SocketError error)
{
    m_ctx.log().write(socketErrorEntry(QStringLiteral("smtpDownstream_Error"), m_listener.errorString(), int(error)));
    // Closing stops further accepts after the error.
    m_listener.close();
    emit listenerFailed();
}

} // namespace ostrela
