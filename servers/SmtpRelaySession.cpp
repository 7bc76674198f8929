#include "servers/SmtpRelaySession.h"

#include "base/Prompts.h"
#include "mail/ListFilters.h"
#include "servers/DownstreamEcho.h"
#include "servers/SocketSend.h"
#include "servers/SocketText.h"
#include "base/Cp1252.h"
#include "settings/Context.h"
#include "base/EventLog.h"

namespace ostrela {

namespace {

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

bool isClosed(const QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// Closed, and nothing it sent is left to pass on.
bool isDone(const QTcpSocket &socket)
{
    return isClosed(socket) && socket.bytesAvailable() == 0;
}

// The domain of the mail program's EHLO or HELO, for the relay's own EHLO; "localhost" when its
// first line is something else or names no plausible domain.
QByteArray clientDomain(QByteArrayView firstLine)
{
    QByteArrayView line = firstLine;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const auto isGreeting = [&line](QByteArrayView verb) {
        return line.size() > 5 && line.first(4).compare(verb, Qt::CaseInsensitive) == 0 && line[4] == ' ';
    };
    if (!isGreeting("EHLO") && !isGreeting("HELO"))
        return "localhost";
    QByteArrayView domain = line.sliced(5).trimmed();
    if (const qsizetype blank = domain.indexOf(' '); blank >= 0)
        domain = domain.first(blank);
    const bool plausible = !domain.isEmpty() && domain.size() <= 255 &&
                           std::all_of(domain.begin(), domain.end(), [](char c) {
                               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                      c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
                           });
    return plausible ? domain.toByteArray() : QByteArray("localhost");
}

// A text of the peer or of the TLS layer as a reply line may carry it: printable ASCII, bounded.
QByteArray replyText(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        if (out.size() >= 300)
            break;
        out += (c.unicode() >= 32 && c.unicode() < 127) ? char(c.unicode()) : '?';
    }
    return out;
}

} // namespace

const char *phaseName(RelayPhase phase)
{
    switch (phase) {
    case RelayPhase::Connecting: return "connecting";
    case RelayPhase::Securing: return "securing";
    case RelayPhase::Relaying: return "relaying";
    case RelayPhase::Ending: return "ending";
    case RelayPhase::Ended: return "ended";
    }
    return "?";
}

SmtpRelaySession::SmtpRelaySession(Context &ctx, MailDatabase &db, QTcpSocket *client, const ServerTimings &timings,
                                   QSet<QByteArray> &whiteListed, TlsNotices &notices, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_timings(timings), m_waiter(std::make_unique<Waiter>()), m_client(client),
      m_server(std::make_unique<QSslSocket>()), m_whiteListed(whiteListed), m_notices(notices),
      m_tls(ctx.options.smtpTls)
{
    m_client->setParent(nullptr);
    // Commands and replies are small and each waits for the other: none may sit in the kernel
    // waiting for an acknowledgement (Nagle), as a message's last piece, its ".", would.
    m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    watch(*m_client);
    watch(*m_server);
    m_idleCheck.setSingleShot(true);
    connect(&m_idleCheck, &QTimer::timeout, this, [this] { m_waiter->wake(); });
    connect(m_server.get(), &QAbstractSocket::connected, this, [this] {
        m_tcpConnected = true;
        m_server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(m_server.get(), &QSslSocket::encrypted, this, [this] { m_waiter->wake(); });
    if (m_tls != TlsMode::None) {
        TlsTrust trust;
        trust.pinnedCertificate = m_ctx.options.smtpCertificate;
        QString error;
        if (!loadAuthorities(m_ctx.options.caCertificates, &trust.authorities, &error))
            m_ctx.log().write(QStringLiteral("TLS: the certificate authorities in %1 cannot be read (%2); the "
                                             "system's store alone is used.\r\n")
                                  .arg(m_ctx.options.caCertificates, error));
        m_tlsCheck = new TlsCheck(*m_server, trust);
    }
    connect(m_client.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The mail program's orderly close arrives as an error too; it is the close event.
        if (error != QAbstractSocket::RemoteHostClosedError)
            m_ctx.log().write(socketErrorEntry(QStringLiteral("smtpDownstream_Error"), m_client->errorString(), int(error)));
    });
}

void SmtpRelaySession::watch(QTcpSocket &socket)
{
    socket.setReadBufferSize(readChunk);
    const auto wake = [this] { m_waiter->wake(); };
    connect(&socket, &QIODevice::readyRead, this, wake);
    connect(&socket, &QIODevice::bytesWritten, this, wake);
    connect(&socket, &QAbstractSocket::stateChanged, this, wake);
    connect(&socket, &QAbstractSocket::errorOccurred, this, wake);
}

SmtpRelaySession::~SmtpRelaySession()
{
    m_client->disconnect(this);
    m_server->disconnect(this);
    // Resumes a waiting coroutine with Gone while every member still exists; it returns at once.
    m_waiter.reset();
    m_client->abort();
    m_server->abort();
}

void SmtpRelaySession::start()
{
    if (m_started)
        return;
    m_started = true;
    run();
}

QCoro::Task<> SmtpRelaySession::run()
{
    Flow flow = co_await connectServer();
    if (flow == Flow::Continue) {
        m_phase = RelayPhase::Relaying;
        flow = co_await relay();
    }
    if (flow == Flow::Gone)
        co_return;
    m_phase = RelayPhase::Ending;
    if (flow == Flow::ClientGone)
        flow = co_await endAfterClient();
    else if (flow == Flow::ServerGone)
        flow = co_await endAfterServer();
    if (flow == Flow::Gone)
        co_return;
    m_client->abort();
    m_server->abort();
    m_phase = RelayPhase::Ended;
    emit ended();
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::connectServer()
{
    const std::optional<quint16> port = portFromSetting(m_ctx.config.SmtpServerPort);
    if (!port || m_ctx.config.SmtpServer.trimmed().isEmpty())
        co_return Flow::ServerGone;
    if (m_tls == TlsMode::Tls)
        m_server->connectToHostEncrypted(m_ctx.config.SmtpServer.trimmed(), *port);
    else
        m_server->connectToHost(m_ctx.config.SmtpServer.trimmed(), *port);
    QDeadlineTimer deadline(m_timings.relayConnect);
    const auto ready = [this] {
        return m_server->state() == QAbstractSocket::ConnectedState && (m_tls != TlsMode::Tls || m_server->isEncrypted());
    };
    while (!ready()) {
        if (isClosed(*m_server)) {
            // A connection that came and went before its handshake was done: TLS failed.
            if (m_tls == TlsMode::Tls && m_tcpConnected)
                co_return refuseTls({m_tlsCheck->certificateRefused() ? TlsProblem::Kind::Certificate
                                                                      : TlsProblem::Kind::Handshake,
                                     m_tlsCheck->reason(), m_tlsCheck->fingerprint()});
            co_return Flow::ServerGone;
        }
        if (isDone(*m_client))
            co_return Flow::ClientGone;
        if (deadline.hasExpired()) {
            m_server->abort();
            co_return Flow::ServerGone;
        }
        if ((co_await m_waiter->wait(remaining(deadline))) == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::relay()
{
    QDeadlineTimer idle(m_timings.idle);
    while (true) {
        if (wantsSecuring()) {
            m_phase = RelayPhase::Securing;
            if (const Flow flow = co_await secure(); flow != Flow::Continue)
                co_return flow;
            m_phase = RelayPhase::Relaying;
            idle.setRemainingTime(m_timings.idle);
        }
        const bool fromClient = passClientBytes();
        const bool fromServer = passServerBytes();
        if (fromClient || fromServer) {
            idle.setRemainingTime(m_timings.idle);
            continue;
        }
        if (isDone(*m_client))
            co_return Flow::ClientGone;
        if (isDone(*m_server) || (isClosed(*m_server) && isClosed(*m_client)))
            co_return Flow::ServerGone;
        if (idle.hasExpired())
            co_return Flow::Idle;
        // The idle check is started again only once it has fired: a timer started and stopped
        // around each wait would cost two timer registrations for every block passed. When it
        // fires early (traffic moved the deadline on), it is started for what is left.
        if (!m_idleCheck.isActive())
            m_idleCheck.start(remaining(idle));
        if ((co_await m_waiter->wait(std::chrono::milliseconds(-1))) == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
}

bool SmtpRelaySession::clientMayPass() const
{
    return m_tls == TlsMode::None || m_server->isEncrypted();
}

bool SmtpRelaySession::wantsSecuring() const
{
    // After the greeting has passed, at the mail program's first whole command line.
    return m_tls == TlsMode::StartTls && !m_server->isEncrypted() && m_capabilities.repliesSeen() >= 1 &&
           m_client->canReadLine() && m_server->state() == QAbstractSocket::ConnectedState;
}

QString SmtpRelaySession::serverName() const
{
    return QStringLiteral("the SMTP server %1 (port %2)")
        .arg(m_ctx.config.SmtpServer.trimmed(), m_ctx.config.SmtpServerPort.trimmed());
}

SmtpRelaySession::Flow SmtpRelaySession::refuseTls(const TlsProblem &problem)
{
    const QString server = serverName();
    const QString upgrade = QStringLiteral("STARTTLS");
    m_ctx.log().write(tlsProblemLogEntry(server, upgrade, problem));
    if (m_notices.firstTime(tlsProblemKey(server, problem)))
        m_ctx.prompts().message(tlsProblemBoxTitle(), tlsProblemBoxText(server, upgrade, problem),
                                Prompts::Icon::Warning);
    m_server->abort();
    // The mail program hears it as its server's refusal, and shows the user why.
    QString why;
    switch (problem.kind) {
    case TlsProblem::Kind::NotOffered: why = QStringLiteral("the server does not offer STARTTLS"); break;
    case TlsProblem::Kind::Refused: why = QStringLiteral("the server refused STARTTLS"); break;
    default: why = problem.detail; break;
    }
    if (m_client->state() == QAbstractSocket::ConnectedState) {
        m_client->write("421 4.7.0 No secure connection to " + replyText(m_ctx.config.SmtpServer.trimmed()) + ": " +
                        replyText(why) + "\r\n");
        m_client->flush();
    }
    return Flow::ServerGone;
}

QCoro::Task<QByteArray> SmtpRelaySession::serverReply(const QDeadlineTimer &deadline, Flow *flow)
{
    constexpr qsizetype maxReply = CapabilityFilter::maxHeld;
    QByteArray reply;
    *flow = Flow::Continue;
    while (true) {
        while (m_server->canReadLine()) {
            const QByteArray line = m_server->readLine(maxReply);
            reply += line;
            if (smtpReplyEnd(line) >= 0)
                co_return reply;
            if (reply.size() > maxReply)
                co_return QByteArray();
        }
        if (isDone(*m_client)) {
            *flow = Flow::ClientGone;
            co_return QByteArray();
        }
        if (isClosed(*m_server) || deadline.hasExpired())
            co_return QByteArray();
        if ((co_await m_waiter->wait(remaining(deadline))) == Waiter::Result::Gone) {
            *flow = Flow::Gone;
            co_return QByteArray();
        }
    }
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::secure()
{
    const QDeadlineTimer deadline(m_timings.relayConnect);
    Flow flow = Flow::Continue;
    const QByteArray firstLine = m_client->peek(SmtpInspector::maxCommandLine);
    m_server->write("EHLO " + clientDomain(firstLine.left(firstLine.indexOf('\n') + 1)) + "\r\n");
    m_server->flush();
    const QByteArray ehlo = co_await serverReply(deadline, &flow);
    if (flow != Flow::Continue)
        co_return flow;
    if (ehlo.isEmpty() && (isClosed(*m_server) || deadline.hasExpired()))
        co_return Flow::ServerGone; // lost or silent: ends as without TLS
    if (smtpReplyCode(ehlo) != 250 || !smtpOffers(ehlo, "STARTTLS"))
        co_return refuseTls({TlsProblem::Kind::NotOffered, {}, {}});

    m_server->write("STARTTLS\r\n");
    m_server->flush();
    const QByteArray go = co_await serverReply(deadline, &flow);
    if (flow != Flow::Continue)
        co_return flow;
    if (smtpReplyCode(go) != 220) {
        if (go.isEmpty())
            co_return Flow::ServerGone;
        co_return refuseTls({TlsProblem::Kind::Refused, QString::fromLatin1(replyText(QString::fromLatin1(go.trimmed()))), {}});
    }
    // Whatever came in clear after the go-ahead would be taken for part of the TLS conversation.
    if (m_server->bytesAvailable() > 0)
        co_return refuseTls({TlsProblem::Kind::Handshake,
                             QStringLiteral("the server sent more after its reply to STARTTLS"), {}});
    m_server->startClientEncryption();
    while (!m_server->isEncrypted()) {
        if (isDone(*m_client))
            co_return Flow::ClientGone;
        if (isClosed(*m_server) || deadline.hasExpired())
            co_return refuseTls({m_tlsCheck->certificateRefused() ? TlsProblem::Kind::Certificate
                                                                  : TlsProblem::Kind::Handshake,
                                 deadline.hasExpired() && !isClosed(*m_server)
                                     ? QStringLiteral("the handshake did not finish in time")
                                     : m_tlsCheck->reason(),
                                 m_tlsCheck->fingerprint()});
        if ((co_await m_waiter->wait(remaining(deadline))) == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

bool SmtpRelaySession::passClientBytes()
{
    if (m_client->bytesAvailable() == 0 || m_server->state() != QAbstractSocket::ConnectedState ||
        m_server->bytesToWrite() >= sendBufferLimit || !clientMayPass())
        return false;
    // No more than is there: a block Qt holds whole is handed over without a copy.
    const QByteArray data = m_client->read(std::min(m_client->bytesAvailable(), readChunk));
    // Out first, at once, not at the event loop's next turn: the mail program waits for the reply
    // to every command, and nothing below changes what is passed on. The monitor echo and the
    // white list are served while the real server answers.
    sendAtOnce(*m_server, data);
    SmtpInspector::Found found;
    m_inspector.feedClient(data, found);
    if (!found.echo.isEmpty())
        echoRelayBlock(m_ctx.downstreamPane, found.echo);
    // "Automatically Add Receiver To 'Trusted' List": only while it says Yes.
    const bool addReceivers = m_ctx.config.AutoAddReceivers != 0;
    for (const QByteArray &receiver : found.receivers) {
        // A mail program writing to the same people again does not wait for the same look-up.
        if (!addReceivers || m_whiteListed.contains(receiver))
            continue;
        const ListAdd added = addToWhiteList(m_db, fromCp1252(receiver), QString());
        if (added == ListAdd::Added || added == ListAdd::Present)
            m_whiteListed.insert(receiver);
    }
    if (found.quit)
        m_ctx.run.smtpSessionOver = true;
    return true;
}

bool SmtpRelaySession::passServerBytes()
{
    if (m_server->bytesAvailable() == 0 || m_client->state() != QAbstractSocket::ConnectedState ||
        m_client->bytesToWrite() >= sendBufferLimit)
        return false;
    QByteArray data = m_server->read(std::min(m_server->bytesAvailable(), readChunk));
    if (m_tls != TlsMode::None) {
        data = m_capabilities.feed(data);
        if (data.isEmpty())
            return true;
    }
    sendAtOnce(*m_client, data);
    m_inspector.feedServer(data);
    return true;
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::endAfterClient()
{
    emit clientClosed();
    // What the mail program sent has been passed on; the real server gets an orderly close.
    if (!isClosed(*m_server))
        m_server->disconnectFromHost();
    co_return co_await awaitClose(*m_server, m_timings.closeWait);
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::endAfterServer()
{
    m_ctx.run.smtpSessionOver = true;
    // The mail program reads the real server's last reply and closes; one that does not is closed.
    if (const Flow flow = co_await awaitClose(*m_client, m_timings.relayServerClosed); flow != Flow::Continue)
        co_return flow;
    if (!isClosed(*m_client))
        m_client->disconnectFromHost();
    co_return co_await awaitClose(*m_client, m_timings.closeWait);
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::awaitClose(QTcpSocket &socket, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!isClosed(socket) && !deadline.hasExpired()) {
        for (QTcpSocket *s : {m_client.get(), static_cast<QTcpSocket *>(m_server.get())}) {
            if (s->bytesAvailable() > 0)
                s->skip(s->bytesAvailable());
        }
        if ((co_await m_waiter->wait(remaining(deadline))) == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

} // namespace ostrela
