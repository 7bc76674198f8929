#pragma once

#include "base/TlsTrust.h"
#include "base/Waiter.h"
#include "servers/DescriptorLeg.h"
#include "servers/ServerTimings.h"
#include "servers/SmtpInspector.h"
#include "servers/SmtpReplies.h"
#include "settings/OptionsRecord.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace ostrela {

class Context;
class MailDatabase;

enum class RelayPhase {
    Connecting, // connecting to the real server (with TLS: until the handshake is done); the mail
                // program's bytes wait
    Securing,   // STARTTLS: the relay's own EHLO, STARTTLS and handshake; the mail program's bytes wait
    Relaying,   // bytes pass both ways
    Ending,     // one side has closed: the other is given its bounded time, then closed
    Ended,
};
const char *phaseName(RelayPhase phase);

// One session of the SMTP relay: the mail program's connection (smtpDownstream) and the connection
// to the real server (smtpUpstream, to SmtpServer at SmtpServerPort).
//
// Every byte passes unchanged both ways, as it comes; the mail program's bytes wait until the real
// server is connected. Plain connections (the mail program's always, the real server's without TLS)
// are read and written on their descriptors (DescriptorLeg); a TLS connection stays a QSslSocket.
//
// TLS to the real server (SmtpTls in options.dat; the mail program keeps talking plain SMTP):
// - Tls: the connection is TLS from its first byte; nothing passes either way before the handshake.
// - StartTls: the real server's greeting passes; when the mail program's first command line has
//   come, the relay sends its own "EHLO <the mail program's domain>", then STARTTLS, does the
//   handshake, and only then passes the mail program's bytes on, its EHLO first. The reply to the
//   relay's own EHLO is not passed on.
// - None: no TLS, everything as it comes (also a STARTTLS the mail program sends itself).
// With Tls and StartTls no byte of the mail program (so no AUTH) ever reaches the real server
// outside TLS, and STARTTLS is taken out of every capability list the mail program gets
// (CapabilityFilter). The certificate is checked by TlsTrust (the system's store, CaCertificates, the
// pinned SmtpCertificate). When TLS cannot be had (the certificate is refused, the handshake fails,
// STARTTLS is not offered or is refused) the log gets a "TLS: ..." entry, the user one box per run
// for the same problem, and the mail program the reply "421 4.7.0 ..."; the session then ends as
// when the real server closes. A plain connect that fails ends the session without a reply, as
// without TLS. The SmtpInspector reads the mail program's side: its echo goes to the
// "From Downstream" pane by the relay's rule, each receiver goes to addToWhiteList with an empty
// memo unless it is in `whiteListed` (receivers known to be on the white list; the owner empties
// it whenever the white list changes), and QUIT sets the run's session-over flag. The real server's replies are not echoed.
// Neither side can make the relay hold more than a bounded amount: a side that does not read stops
// the relay reading from the other.
//
// Ending:
// - the mail program closes (an orderly close, a reset, any error of its socket): clientClosed() is
//   emitted; what it sent goes on to the real server, whose connection is then closed (its close is
//   awaited up to closeWait). Errors other than the orderly close are logged as
//   "smtpDownstream_Error".
// - the real server closes, its connect fails or times out, or its socket reports an error (not
//   logged): the session-over flag is set, what it sent goes on to the mail program, whose own close
//   is awaited up to relayServerClosed (two seconds); then its connection is closed.
// - nothing passes either way for `idle`: both connections are closed.
// ended() is emitted once, when both sockets are closed; the session never deletes itself.
class SmtpRelaySession : public QObject {
    Q_OBJECT
public:
    // Takes over the mail program's connected socket.
    // `whiteListed` and `notices` must outlive the session.
    SmtpRelaySession(Context &ctx, MailDatabase &db, QTcpSocket *client, const ServerTimings &timings, QSet<QByteArray> &whiteListed,
                     TlsNotices &notices, QObject *parent = nullptr);
    ~SmtpRelaySession() override;

    void start();
    RelayPhase phase() const { return m_phase; }
    bool hasEnded() const { return m_phase == RelayPhase::Ended; }

signals:
    void clientClosed();
    void ended();

private:
    enum class Flow { Continue, ClientGone, ServerGone, Idle, Gone };

    QCoro::Task<> run();
    QCoro::Task<Flow> connectServer();
    QCoro::Task<Flow> relay();
    QCoro::Task<Flow> secure();
    // One reply of the real server to a command of the relay's own; empty when none came whole in time.
    QCoro::Task<QByteArray> serverReply(const QDeadlineTimer &deadline, Flow *flow);
    bool wantsSecuring() const;
    bool clientMayPass() const;
    Flow refuseTls(const TlsProblem &problem);
    QString serverName() const;
    QCoro::Task<Flow> endAfterClient();
    QCoro::Task<Flow> endAfterServer();
    // Waits until `leg` is closed or the time-out passes, dropping what either side still sends.
    QCoro::Task<Flow> awaitClose(RelayLeg &leg, std::chrono::milliseconds timeout);
    bool passClientBytes();
    bool passServerBytes();
    void watch(QTcpSocket &socket);
    void watch(DescriptorLeg &leg);
    // The connection to the real server, when TLS is not None.
    QSslSocket *tlsServer() const { return static_cast<QSslSocket *>(m_server.get()); }
    // Without TLS: the connected server socket's descriptor is read and written directly from here on.
    void takeOverPlainServer();

    Context &m_ctx;
    MailDatabase &m_db;
    ServerTimings m_timings;
    std::unique_ptr<Waiter> m_waiter;
    QTimer m_idleCheck; // wakes the relay's wait when the idle time may be up
    std::unique_ptr<DescriptorLeg> m_client;
    std::unique_ptr<QTcpSocket> m_server;  // connects; a QSslSocket unless TLS is None
    std::unique_ptr<RelayLeg> m_serverLeg; // on m_server, or on its descriptor once taken over
    SmtpInspector m_inspector;
    QSet<QByteArray> &m_whiteListed;
    TlsNotices &m_notices;
    TlsMode m_tls;
    TlsCheck *m_tlsCheck = nullptr;      // child of m_server
    CapabilityFilter m_capabilities;
    bool m_tcpConnected = false;
    RelayPhase m_phase = RelayPhase::Connecting;
    bool m_started = false;
};

} // namespace ostrela
