/*
 * Runs one POP3 mail check as a chain of coroutines over a single QSslSocket: checkMail() starts
 * converse(), which prepares and connects (optionally with TLS), logs on and reads the STAT count,
 * settles pipelining, fetches the mailbox, sends QUIT and hands the stored files over through
 * finishConversation(). Socket signals and a single-shot timer call wake() or resumeWaiter() to
 * resume the coroutine parked in m_waiter. Each step records m_conversation before it suspends and
 * gives up once abandoned() reports that number; checkMail(), closeUpstream() and the destructor
 * advance the counter. Steps that show prompts hold a QPointer to notice the client being
 * destroyed meanwhile.
 */
#include "mail/RetrievalClient.h"

#include "mail/MessageFile.h"
#include "mail/Pop3Reply.h"
#include "base/Cp1252.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QDir>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace ostrela {

namespace {

const QString BoxTitle = QStringLiteral("Ostrela");
const QByteArray Crlf = QByteArrayLiteral("\r\n");

// Rounds the loosely read setting to the nearest whole number and gives 0 outside 1 to 65535:
// "110" gives 110, " 1 10" also 110 since blanks are skipped, while "99999" and "" give 0.
quint16 portNumber(const QString &text)
{
    const double value = std::nearbyint(parseLooseNumber(text.toLatin1()));
    return value >= 1 && value <= 65535 ? quint16(value) : 0;
}

// A setting put into a command must not end the command early.
QByteArray commandArgument(const QString &value)
{
    // Converts with toCp1252, then drops every CR and LF, so a password "a\r\nDELE 1" is sent as
    // "aDELE 1" on the one PASS line.
    QByteArray bytes = toCp1252(value);
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
    return bytes;
}

} // namespace

// The phase as text for display; "?" only for a value outside the enumerators.
const char *RetrievalClient::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Closing: return "closing";
    case Phase::Connecting: return "connecting";
    case Phase::LoggingOn: return "logging on";
    case Phase::Counting: return "counting";
    case Phase::Downloading: return "downloading";
    case Phase::Quitting: return "quitting";
    }
    return "?";
}

RetrievalClient::RetrievalClient(Context &ctx, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_socket(new QSslSocket(this))
    , m_echo(ctx.upstreamPane)
    , m_waitTimer(new QTimer(this))
{
    m_socket->setObjectName(QStringLiteral("Upstream"));
    // Caps how much the socket buffers unread; setLimits() applies a new readChunk the same way.
    m_socket->setReadBufferSize(m_limits.readChunk);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &RetrievalClient::onSocketError);
    // New data, state changes and a finished handshake all wake the parked step so it tests its
    // condition again.
    connect(m_socket, &QIODevice::readyRead, this, &RetrievalClient::wake);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &RetrievalClient::wake);
    connect(m_socket, &QSslSocket::encrypted, this, &RetrievalClient::wake);
    // Records that TCP came up, which connectUpstream() uses to tell a failed handshake from a
    // failed connection.
    connect(m_socket, &QAbstractSocket::connected, this, [this] { m_tcpConnected = true; });
    m_waitTimer->setSingleShot(true);
    // Ends a wait when its time runs out.
    connect(m_waitTimer, &QTimer::timeout, this, &RetrievalClient::resumeWaiter);
}

RetrievalClient::~RetrievalClient()
{
    // A check parked in a wait ends here, while every member is still whole: its conversation is
    // abandoned and the socket closed, so each wait finds its condition settled and each coroutine
    // of the check returns at its next step without logging or asking anything. Their frames are
    // freed and the files they were writing are discarded; checkMail() returns false to its caller
    // (before this destructor returns). A waiting coroutine never parks again once abandoned.
    ++m_conversation;
    m_socket->abort();
    m_waitTimer->stop();
    // Each handle is cleared before it is resumed, and the loop also resumes any waiter that
    // registers while the previous one runs.
    while (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

void RetrievalClient::setLimits(const Limits &limits)
{
    m_limits = limits;
    m_socket->setReadBufferSize(m_limits.readChunk);
}

void RetrievalClient::closeUpstream()
{
    // The number advances before the abort, so a step woken by the socket closing finds its
    // conversation abandoned.
    ++m_conversation;
    abortSocket();
}

void RetrievalClient::abortSocket()
{
    // A new connection binds any free local port again.
    m_socket->abort();
}

void RetrievalClient::log(const QString &text) const
{
    m_ctx.log().write(text);
}

bool RetrievalClient::connectionLost() const
{
    // Not lost while bytes still wait in the socket or in m_pending: a reply sent just before the
    // server closed is still read.
    return m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0
           && m_pending.isEmpty();
}

void RetrievalClient::onSocketError(QAbstractSocket::SocketError error)
{
    // The server closing its end is how a conversation normally ends, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    // A failed handshake is told by the step that asked for it, with its reason.
    if (error == QAbstractSocket::SslHandshakeFailedError) {
        wake();
        return;
    }
    // Logs the error text, the SocketError value as a number and the configured server and port,
    // then aborts and wakes the waiting step, which finds the socket unconnected.
    log(QStringLiteral("Upstream_Error\r\n") + m_socket->errorString() + QStringLiteral("\r\nWinsock Error: ")
        + QString::number(int(error)) + QStringLiteral("\r\nUpstream: ") + m_ctx.config.Pop3Server
        + QStringLiteral(" Port: ") + m_ctx.config.Pop3ServerPort + QStringLiteral("\r\n"));
    abortSocket();
    wake();
}

// --- the conversation -------------------------------------------------------------------------------

QCoro::Task<bool> RetrievalClient::checkMail()
{
    // A second call while a check runs returns false at once and leaves the running check alone.
    if (m_running)
        co_return false;
    m_running = true;
    // Results of the previous check are cleared, so a check that fails early hands back nothing
    // stale.
    m_stored = {};
    // A new conversation number marks any step of an earlier conversation as abandoned.
    ++m_conversation;
    QPointer<RetrievalClient> self(this);
    const bool ok = co_await converse();
    // Guards the members against a client destroyed while converse() was suspended.
    if (!self)
        co_return false;
    m_phase = Phase::Idle;
    m_running = false;
    co_return ok;
}

QCoro::Task<bool> RetrievalClient::prepare()
{
    const quint64 conversation = m_conversation;
    QPointer<RetrievalClient> self(this);
    if (!co_await closeLeftOpenSocket() || !self || abandoned(conversation))
        co_return false;

    // No server configured: the prompt waits for the user, and the end of the program is asked for
    // only if the client survived the wait.
    if (m_ctx.config.Pop3Server.isEmpty()) {
        co_await m_ctx.prompts().message(BoxTitle,
                                         QStringLiteral("CONFIG.DAT is corrupted, please uninstall then reinstall."),
                                         Prompts::Icon::Critical);
        if (self)
            emit endProgramRequested();
        co_return false;
    }

    QDir().mkpath(m_ctx.incomingFolder());
    removeStalePartFiles(m_ctx.incomingFolder());
    // Bytes left from an earlier conversation would otherwise be read as this server's greeting.
    m_pending.clear();
    m_memory.reset();
    m_tooLargeNotices.clear();
    co_return co_await connectUpstream() && !abandoned(conversation);
}

QCoro::Task<bool> RetrievalClient::converse()
{
    const quint64 conversation = m_conversation;
    QPointer<RetrievalClient> self(this);
    if (!co_await prepare() || !self || abandoned(conversation))
        co_return false;

    const bool loggedOn = co_await logOn();
    if (abandoned(conversation))
        co_return false;
    // A failed log-on still sends QUIT; quit() copes with a connection that is already gone.
    if (!loggedOn) {
        co_await quit();
        co_return false;
    }

    m_phase = Phase::Counting;
    // logOn leaves the STAT reply as the last reply in m_lastReply.
    int count = parseStatCount(m_lastReply);
    int overflow = 0;
    bool warn = false;
    // Reaching the limit already counts as too many: with MaxNewMessages 500, a STAT of 500 or 600
    // messages downloads nothing, and that count is kept to be reported after QUIT.
    if (double(count) >= m_ctx.config.MaxNewMessages) {
        overflow = count;
        count = 0;
        warn = true;
    }

    Download outcome = co_await settlePipelining(count, conversation);
    if (abandoned(conversation))
        co_return false;
    // Without Done no message is fetched, and the check reports nothing queued.
    if (outcome != Download::Done)
        count = 0;
    if (count > 0 && outcome == Download::Done) {
        // In debug mode the server monitor is shown before the download starts.
        if (m_ctx.config.DebugMode)
            m_ctx.prompts().showWindow(Prompts::Window::ServerMonitor);
        outcome = co_await fetchMailbox(count);
        if (abandoned(conversation))
            co_return false;
        emit downloadEnded();
    }
    // A lost connection is logged here; QUIT is still attempted.
    if (outcome == Download::Lost)
        log(QStringLiteral("Upstream connection lost.\r\n"));

    const bool closed = co_await quit();
    // A close that is not confirmed ends the check with false before any notice or warning is
    // shown and without handing over the queue.
    if (abandoned(conversation) || !closed)
        co_return false;
    co_return co_await finishConversation(outcome, count > 0, warn, overflow);
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::settlePipelining(int count, quint64 conversation)
{
    // Reset first, so a check that does not ask never keeps an earlier conversation's answer.
    m_pipelining = false;
    const QString server = m_ctx.config.Pop3Server + u':' + m_ctx.config.Pop3ServerPort;
    // CAPA is asked only with at least two messages, a pipeline depth above 1, and a server:port
    // that has not left it unanswered before; m_capaUnanswered keeps that key across checks, so
    // after "pop.example:110" went silent it is not asked again, while "pop.example:995" still is.
    if (count > 1 && m_limits.pipelineDepth > 1 && server != m_capaUnanswered) {
        // Only worth a command with several messages to fetch.
        const std::optional<bool> pipelining = co_await askPipelining();
        if (abandoned(conversation))
            co_return Download::Stopped;
        if (!pipelining) {
            // No reply: a late one would be read as the first message; nothing more but QUIT.
            const Download outcome = connectionLost() ? Download::Lost : Download::Stopped;
            if (outcome == Download::Stopped)
                m_capaUnanswered = server;
            co_return outcome;
        }
        m_pipelining = *pipelining;
    }
    co_return Download::Done;
}

QCoro::Task<bool> RetrievalClient::finishConversation(Download outcome, bool queued, bool warn, int overflow)
{
    QPointer<RetrievalClient> self(this);
    // Too-large notices come first, then the too-many warning; the check is suspended only after
    // the warning has been seen and only if the client still exists.
    co_await tellTooLarge();
    if (!self)
        co_return false;

    if (warn) {
        co_await warnTooManyMessages(overflow);
        if (!self)
            co_return false;
        m_ctx.run.mailCheckSuspended = true;
    }

    // Also when every download failed: the server had mail, and the end of its queue is told.
    m_stored.files = std::exchange(m_mailQueue, {});
    m_stored.queued = queued;
    // Stopped still counts as success; only a lost connection makes the check fail.
    co_return outcome != Download::Lost;
}

QCoro::Task<bool> RetrievalClient::closeLeftOpenSocket()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        co_return true;
    m_phase = Phase::Closing;
    const quint64 conversation = m_conversation;
    QPointer<RetrievalClient> self(this);
    // A graceful close first, waited for up to m_timeouts.close.
    m_socket->close();
    const bool closed = co_await waitUntil([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; },
                                           m_timeouts.close);
    if (closed)
        co_return true;
    if (abandoned(conversation))
        co_return false;
    log(QStringLiteral("Cannot close upstream socket.\r\n"));
    co_await m_ctx.prompts().message(BoxTitle, QStringLiteral("ERROR - Cannot close upstream socket!"),
                                     Prompts::Icon::Critical);
    // Left as it is, the socket would keep every later check from running.
    if (self)
        abortSocket();
    // Even after the forced abort this check does not run; the next one finds the socket
    // unconnected.
    co_return false;
}

QCoro::Task<bool> RetrievalClient::connectUpstream()
{
    m_phase = Phase::Connecting;
    const quint64 conversation = m_conversation;
    // Each conversation checks the certificate with the trust of the settings it starts with.
    delete m_tlsCheck;
    m_tlsCheck = nullptr;
    m_tcpConnected = false;
    const TlsMode mode = m_ctx.options.pop3Tls;
    if (mode != TlsMode::None) {
        TlsTrust trust;
        trust.pinnedCertificate = m_ctx.options.pop3Certificate;
        QString error;
        // Authorities that cannot be read are logged and the connection goes on.
        if (!loadAuthorities(m_ctx.options.caCertificates, &trust.authorities, &error))
            log(QStringLiteral("TLS: the certificate authorities in %1 cannot be read (%2); the system's store alone "
                               "is used.\r\n")
                    .arg(m_ctx.options.caCertificates, error));
        m_tlsCheck = new TlsCheck(*m_socket, trust);
    }
    // Tls encrypts from the first byte; StartTls connects in the clear and upgrades in logOn()
    // after the greeting.
    if (mode == TlsMode::Tls)
        m_socket->connectToHostEncrypted(m_ctx.config.Pop3Server, portNumber(m_ctx.config.Pop3ServerPort));
    else
        m_socket->connectToHost(m_ctx.config.Pop3Server, portNumber(m_ctx.config.Pop3ServerPort));
    // Plain and STARTTLS connections are ready once TCP is up; implicit TLS also needs the
    // handshake finished.
    const auto ready = [this, mode] {
        return m_socket->state() == QAbstractSocket::ConnectedState && (mode != TlsMode::Tls || m_socket->isEncrypted());
    };
    // Ends early when the socket falls back to unconnected, as after a refused connection or an
    // error abort; since the wait may also end by time-out, ready() is tested again below.
    co_await waitUntil([&] { return ready() || m_socket->state() == QAbstractSocket::UnconnectedState; },
                       m_timeouts.connect);
    if (abandoned(conversation))
        co_return false;
    if (ready())
        co_return true;
    if (mode == TlsMode::Tls && m_tcpConnected) {
        // Connected, but the handshake failed or did not finish: nothing has been sent.
        tellTlsProblem(handshakeProblem());
        abortSocket();
        co_return false;
    }
    // Any other failure, a refused connection as much as a time-out, is logged with this line.
    log(QStringLiteral("Cannot connect to upstream, timeout.\r\n"));
    abortSocket();
    co_return false;
}

QCoro::Task<bool> RetrievalClient::logOn()
{
    m_phase = Phase::LoggingOn;
    const quint64 conversation = m_conversation;
    // The greeting is read off the connection; its text is not kept.
    co_await readReply(); // the greeting
    if (abandoned(conversation))
        co_return false;
    if (connectionLost()) {
        log(QStringLiteral("Upstream connection lost.\r\n"));
        co_return false;
    }
    // The upgrade comes after the greeting and before any credentials are sent.
    if (m_ctx.options.pop3Tls == TlsMode::StartTls) {
        const bool secured = co_await startTls();
        if (abandoned(conversation) || !secured)
            co_return false;
    }

    struct Step {
        const char *name;
        QByteArray command;
        bool secret;
    };
    const Step steps[] = {
        {"USER", "USER " + commandArgument(m_ctx.config.UserName) + Crlf, false},
        {"PASS", "PASS " + commandArgument(m_ctx.config.Password) + Crlf, true},
        {"STAT", "STAT" + Crlf, false},
    };
    for (const Step &step : steps) {
        // The echo pane is told before PASS goes out that the next command is private.
        if (step.secret)
            m_echo.setPrivateNext();
        co_await sendCommand(step.command);
        m_lastReply = co_await readReply();
        if (abandoned(conversation))
            co_return false;
        // The refusal is tested before a lost connection, so a server that refuses and then closes
        // is logged as refusing; the password is masked wherever the logged reply repeats it.
        if (m_lastReply.startsWith('-')) {
            log(QStringLiteral("Log-on refused by the POP3 server at ") + QLatin1String(step.name)
                + QStringLiteral(": ") + peerTextForLog(m_lastReply, m_ctx.config.Password)
                + QStringLiteral("\r\n"));
            co_return false;
        }
        if (connectionLost()) {
            log(QStringLiteral("Upstream connection lost.\r\n"));
            co_return false;
        }
    }
    // m_lastReply now holds the STAT reply that converse() parses.
    co_return true;
}

QCoro::Task<bool> RetrievalClient::quit()
{
    m_phase = Phase::Quitting;
    const quint64 conversation = m_conversation;
    co_await sendCommand(QByteArrayLiteral("QUIT\r\n"));
    if (abandoned(conversation))
        co_return false;
    bool confirmed = false;
    if (connectionLost()) {
        addText1(QByteArrayLiteral("+OK\r\n")); // as if the server had answered
    } else {
        const QByteArray reply = co_await readReply();
        // Only a reply read from the server that starts with "+" confirms QUIT; the text added for
        // a lost connection never does.
        confirmed = reply.startsWith('+');
    }
    if (abandoned(conversation))
        co_return false;
    // The server has made this session's deletions: the stored messages need no memory now. Without
    // this answer they may still be on the server, and the next check deletes them there.
    if (confirmed && m_memory && m_memory->clear(UidlMemory::Kind::Stored))
        saveMemory();

    m_socket->close();
    const bool closed = co_await waitUntil(
        [this] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, m_timeouts.quitClose);
    if (abandoned(conversation))
        co_return false;
    // A close that does not finish within m_timeouts.quitClose is logged, forced, and fails the
    // check.
    if (!closed) {
        log(QStringLiteral("Timeout #2 in Upstream QUIT.\r\n"));
        abortSocket();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> RetrievalClient::warnTooManyMessages(int count)
{
    QPointer<RetrievalClient> self(this);
    Prompts &prompts = m_ctx.prompts();
    co_await prompts.message(QStringLiteral("WARNING"),
                             QStringLiteral("Warning! The maximum number of new email\r\n"
                                            "messages has been exceded.  There are\r\n")
                                 + QString::number(count)
                                 + QStringLiteral(" email messages in your inbox\r\n"
                                                  "still on the server and not downloaded.\r\n"
                                                  "\r\n"
                                                  "I suggest that you use a good inbox clearing\r\n"
                                                  "utility to get rid of these, or contact your\r\n"
                                                  "ISP's customer support staff."),
                             Prompts::Icon::Warning);
    // The first box waits for the user; the second is shown only if the client still exists.
    if (!self)
        co_return;
    co_await prompts.message(QStringLiteral("NOTICE"),
                             QStringLiteral("Ostrela has temporarily shut itself down\r\n"
                                            "so that you won't keep getting these messages.\r\n"
                                            "To restart just exit the program and rerun it.\r\n"),
                             Prompts::Icon::Information);
}

} // namespace ostrela
