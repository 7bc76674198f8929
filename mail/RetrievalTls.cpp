#include "mail/RetrievalClient.h"

#include "mail/Pop3Reply.h"
#include "settings/Context.h"

#include <QSslSocket>

// CAPA, and TLS on the connection to the real POP3 server.

namespace ostrela {

bool RetrievalClient::Capabilities::lists(QByteArrayView name) const
{
    for (const QByteArray &line : names) {
        const QByteArray upper = line.trimmed().toUpper();
        if (upper == name || upper.startsWith(name.toByteArray() + ' '))
            return true;
    }
    return false;
}

QCoro::Task<std::optional<RetrievalClient::Capabilities>> RetrievalClient::askCapabilities()
{
    // A server's list of capabilities is short: a reply longer than maxReplyLine ends the conversation.
    const std::optional<QByteArray> reply = co_await readListing(QByteArrayLiteral("CAPA\r\n"), m_limits.maxReplyLine);
    if (!reply)
        co_return std::nullopt;
    Capabilities capabilities;
    capabilities.refused = reply->startsWith('-');
    if (!capabilities.refused) {
        QList<QByteArray> lines = reply->split('\n');
        // The status line and the final "." are no capabilities.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (!line.isEmpty() && line != ".")
                capabilities.names.append(line);
        }
    }
    co_return capabilities;
}

QString RetrievalClient::serverName() const
{
    return QStringLiteral("the POP3 server %1 (port %2)").arg(m_ctx.config.Pop3Server, m_ctx.config.Pop3ServerPort);
}

TlsProblem RetrievalClient::handshakeProblem() const
{
    if (m_tlsCheck && m_tlsCheck->certificateRefused())
        return {TlsProblem::Kind::Certificate, m_tlsCheck->reason(), m_tlsCheck->fingerprint()};
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return {TlsProblem::Kind::Handshake, QStringLiteral("the handshake did not finish in time"), {}};
    return {TlsProblem::Kind::Handshake, m_tlsCheck ? m_tlsCheck->reason() : m_socket->errorString(), {}};
}

void RetrievalClient::tellTlsProblem(const TlsProblem &problem)
{
    const QString server = serverName();
    const QString upgrade = QStringLiteral("STLS");
    log(tlsProblemLogEntry(server, upgrade, problem));
    // Every check tells the log; the user is told once a run, not at every check of the schedule.
    if (m_tlsNotices.firstTime(tlsProblemKey(server, problem)))
        m_ctx.prompts().message(tlsProblemBoxTitle(), tlsProblemBoxText(server, upgrade, problem),
                                Prompts::Icon::Warning);
}

QCoro::Task<bool> RetrievalClient::startTls()
{
    const quint64 conversation = m_conversation;
    const std::optional<Capabilities> capabilities = co_await askCapabilities();
    if (abandoned(conversation))
        co_return false;
    if (!capabilities) {
        if (!connectionLost())
            abortSocket(); // no whole reply: what came late could not be told from what follows
        log(QStringLiteral("Upstream connection lost.\r\n"));
        co_return false;
    }
    // A server that refuses CAPA may still know STLS; one whose list lacks it does not.
    if (!capabilities->refused && !capabilities->lists("STLS")) {
        tellTlsProblem({TlsProblem::Kind::NotOffered, {}, {}});
        co_return false;
    }
    co_await sendCommand(QByteArrayLiteral("STLS\r\n"));
    const QByteArray reply = co_await readReply();
    if (abandoned(conversation))
        co_return false;
    if (!reply.startsWith("+OK")) {
        if (reply.isEmpty()) {
            log(QStringLiteral("Upstream connection lost.\r\n"));
        } else if (capabilities->refused) {
            tellTlsProblem({TlsProblem::Kind::NotOffered, {}, {}});
        } else {
            tellTlsProblem({TlsProblem::Kind::Refused,
                            peerTextForLog(reply, m_ctx.config.Password), {}});
        }
        co_return false;
    }
    // Bytes that came in clear after the go-ahead would be taken for part of the TLS conversation.
    if (!m_pending.isEmpty() || m_socket->bytesAvailable() > 0) {
        tellTlsProblem({TlsProblem::Kind::Handshake, QStringLiteral("the server sent more after its reply to STLS"), {}});
        abortSocket();
        co_return false;
    }
    m_socket->startClientEncryption();
    co_await waitUntil([this] { return m_socket->isEncrypted() || m_socket->state() == QAbstractSocket::UnconnectedState; },
                       m_timeouts.connect);
    if (abandoned(conversation))
        co_return false;
    if (m_socket->isEncrypted())
        co_return true;
    tellTlsProblem(handshakeProblem());
    abortSocket();
    co_return false;
}

} // namespace ostrela
