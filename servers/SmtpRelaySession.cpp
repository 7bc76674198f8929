#include "servers/SmtpRelaySession.h"

#include "base/Prompts.h"
#include "mail/ListFilters.h"
#include "servers/DownstreamEcho.h"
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

// The connection to the real server: a QSslSocket when it is to carry TLS. Without TLS a plain socket,
// whose descriptor the relay then reads and writes itself (a QSslSocket does not give its out).
std::unique_ptr<QTcpSocket> serverSocket(TlsMode tls)
{
    if (tls == TlsMode::None)
        return std::make_unique<QTcpSocket>();
    return std::make_unique<QSslSocket>();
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
    : QObject(parent), m_ctx(ctx), m_db(db), m_timings(timings), m_waiter(std::make_unique<Waiter>()),
      m_server(serverSocket(ctx.options.smtpTls)), m_serverLeg(std::make_unique<SocketLeg>(*m_server)),
      m_whiteListed(whiteListed), m_notices(notices), m_tls(ctx.options.smtpTls)
{
    const std::unique_ptr<QTcpSocket> socket(client);
    socket->setParent(nullptr);
    // Commands and replies are small and each waits for the other: none may sit in the kernel
    // waiting for an acknowledgement (Nagle), as a message's last piece, its ".", would.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_client = std::make_unique<DescriptorLeg>(*socket, readChunk);
    watch(*m_client);
    connect(m_client.get(), &DescriptorLeg::failed, this, [this](const QString &text, int code) {
        m_ctx.log().write(socketErrorEntry(QStringLiteral("smtpDownstream_Error"), text, code));
    });
    watch(*m_server);
    m_idleCheck.setSingleShot(true);
    connect(&m_idleCheck, &QTimer::timeout, this, [this] { m_waiter->wake(); });
    connect(m_server.get(), &QAbstractSocket::connected, this, [this] {
        m_tcpConnected = true;
        m_server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    if (m_tls != TlsMode::None) {
        connect(tlsServer(), &QSslSocket::encrypted, this, [this] { m_waiter->wake(); });
        TlsTrust trust;
        trust.pinnedCertificate = m_ctx.options.smtpCertificate;
        QString error;
        if (!loadAuthorities(m_ctx.options.caCertificates, &trust.authorities, &error))
            m_ctx.log().write(QStringLiteral("TLS: the certificate authorities in %1 cannot be read (%2); the "
                                             "system's store alone is used.\r\n")
                                  .arg(m_ctx.options.caCertificates, error));
        m_tlsCheck = new TlsCheck(*tlsServer(), trust);
    }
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

void SmtpRelaySession::watch(DescriptorLeg &leg)
{
    connect(&leg, &DescriptorLeg::changed, this, [this] { m_waiter->wake(); });
}

void SmtpRelaySession::takeOverPlainServer()
{
    m_server->disconnect(this);
    m_serverLeg.reset();
    auto leg = std::make_unique<DescriptorLeg>(*m_server, readChunk);
    watch(*leg);
    m_serverLeg = std::move(leg);
}

SmtpRelaySession::~SmtpRelaySession()
{
    m_client->disconnect(this);
    m_server->disconnect(this);
    if (auto *leg = dynamic_cast<QObject *>(m_serverLeg.get()))
        leg->disconnect(this);
    // Resumes a waiting coroutine with Gone while every member still exists; it returns at once.
    m_waiter.reset();
    m_client->abort();
    m_serverLeg->abort();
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
    if (flow == Flow::Continue && m_tls == TlsMode::None)
        takeOverPlainServer();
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
    m_serverLeg->abort();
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
        tlsServer()->connectToHostEncrypted(m_ctx.config.SmtpServer.trimmed(), *port);
    else
        m_server->connectToHost(m_ctx.config.SmtpServer.trimmed(), *port);
    QDeadlineTimer deadline(m_timings.relayConnect);
    const auto ready = [this] {
        return m_server->state() == QAbstractSocket::ConnectedState && (m_tls != TlsMode::Tls || tlsServer()->isEncrypted());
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
        if (m_client->isDone())
            co_return Flow::ClientGone;
        if (deadline.hasExpired()) {
            m_server->abort();
            co_return Flow::ServerGone;
        }
        const Waiter::Result woken = co_await m_waiter->wait(remaining(deadline));
        if (woken == Waiter::Result::Gone)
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
        if (m_client->isDone())
            co_return Flow::ClientGone;
        if (m_serverLeg->isDone() || (m_serverLeg->isClosed() && m_client->isClosed()))
            co_return Flow::ServerGone;
        if (idle.hasExpired())
            co_return Flow::Idle;
        // The idle check is started again only once it has fired: a timer started and stopped
        // around each wait would cost two timer registrations for every block passed. When it
        // fires early (traffic moved the deadline on), it is started for what is left.
        if (!m_idleCheck.isActive())
            m_idleCheck.start(remaining(idle));
        const Waiter::Result woken = co_await m_waiter->wait(std::chrono::milliseconds(-1));
        if (woken == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
}

bool SmtpRelaySession::clientMayPass() const
{
    return m_tls == TlsMode::None || tlsServer()->isEncrypted();
}

bool SmtpRelaySession::wantsSecuring() const
{
    // After the greeting has passed, at the mail program's first whole command line.
    return m_tls == TlsMode::StartTls && !tlsServer()->isEncrypted() && m_capabilities.repliesSeen() >= 1 &&
           m_client->heldBytes().indexOf('\n') >= 0 && m_server->state() == QAbstractSocket::ConnectedState;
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
    m_client->send("421 4.7.0 No secure connection to " + replyText(m_ctx.config.SmtpServer.trimmed()) + ": " +
                   replyText(why) + "\r\n");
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
        if (m_client->isDone()) {
            *flow = Flow::ClientGone;
            co_return QByteArray();
        }
        if (isClosed(*m_server) || deadline.hasExpired())
            co_return QByteArray();
        const Waiter::Result woken = co_await m_waiter->wait(remaining(deadline));
        if (woken == Waiter::Result::Gone) {
            *flow = Flow::Gone;
            co_return QByteArray();
        }
    }
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::secure()
{
    const QDeadlineTimer deadline(m_timings.relayConnect);
    Flow flow = Flow::Continue;
    const QByteArrayView held = m_client->heldBytes();
    const QByteArrayView firstLine = held.first(std::min(held.size(), SmtpInspector::maxCommandLine));
    m_server->write("EHLO " + clientDomain(firstLine.first(firstLine.indexOf('\n') + 1)) + "\r\n");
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
    tlsServer()->startClientEncryption();
    while (!tlsServer()->isEncrypted()) {
        if (m_client->isDone())
            co_return Flow::ClientGone;
        if (isClosed(*m_server) || deadline.hasExpired())
            co_return refuseTls({m_tlsCheck->certificateRefused() ? TlsProblem::Kind::Certificate
                                                                  : TlsProblem::Kind::Handshake,
                                 deadline.hasExpired() && !isClosed(*m_server)
                                     ? QStringLiteral("the handshake did not finish in time")
                                     : m_tlsCheck->reason(),
                                 m_tlsCheck->fingerprint()});
        const Waiter::Result woken = co_await m_waiter->wait(remaining(deadline));
        if (woken == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

bool SmtpRelaySession::passClientBytes()
{
    if (m_client->held() == 0 || !m_serverLeg->isConnected() || m_serverLeg->unsent() >= sendBufferLimit ||
        !clientMayPass())
        return false;
    const QByteArrayView data = m_client->take(readChunk);
    // Out first, at once, not at the event loop's next turn: the mail program waits for the reply
    // to every command, and nothing below changes what is passed on. The monitor echo and the
    // white list are served while the real server answers.
    m_serverLeg->send(data);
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
    if (m_serverLeg->held() == 0 || !m_client->isConnected() || m_client->unsent() >= sendBufferLimit)
        return false;
    QByteArrayView data = m_serverLeg->take(readChunk);
    QByteArray filtered;
    if (m_tls != TlsMode::None) {
        filtered = m_capabilities.feed(data);
        if (filtered.isEmpty())
            return true;
        data = filtered;
    }
    m_client->send(data);
    m_inspector.feedServer(data);
    return true;
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::endAfterClient()
{
    emit clientClosed();
    // What the mail program sent has been passed on; the real server gets an orderly close.
    if (!m_serverLeg->isClosed())
        m_serverLeg->close();
    co_return co_await awaitClose(*m_serverLeg, m_timings.closeWait);
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::endAfterServer()
{
    m_ctx.run.smtpSessionOver = true;
    // The mail program reads the real server's last reply and closes; one that does not is closed.
    if (const Flow flow = co_await awaitClose(*m_client, m_timings.relayServerClosed); flow != Flow::Continue)
        co_return flow;
    if (!m_client->isClosed())
        m_client->close();
    co_return co_await awaitClose(*m_client, m_timings.closeWait);
}

QCoro::Task<SmtpRelaySession::Flow> SmtpRelaySession::awaitClose(RelayLeg &leg, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!leg.isClosed() && !deadline.hasExpired()) {
        m_client->dropHeld();
        m_serverLeg->dropHeld();
        const Waiter::Result woken = co_await m_waiter->wait(remaining(deadline));
        if (woken == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

} // namespace ostrela
