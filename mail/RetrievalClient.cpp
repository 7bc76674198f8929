#include "mail/RetrievalClient.h"

#include "mail/IncomingFilter.h"
#include "mail/MessageFile.h"
#include "mail/Pop3Reply.h"
#include "settings/Cp1252.h"
#include "shell/Context.h"
#include "shell/EventLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace ostrela {

namespace {

const QString BoxTitle = QStringLiteral("Ostrela");
const QByteArray Crlf = QByteArrayLiteral("\r\n");

// Socket states as the log has always numbered them.
int stateNumber(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::UnconnectedState: return 0;
    case QAbstractSocket::BoundState: return 1;
    case QAbstractSocket::ListeningState: return 2;
    case QAbstractSocket::HostLookupState: return 4;
    case QAbstractSocket::ConnectingState: return 6;
    case QAbstractSocket::ConnectedState: return 7;
    case QAbstractSocket::ClosingState: return 8;
    }
    return 9;
}

quint16 portNumber(const QString &text)
{
    const double value = std::nearbyint(leadingNumber(text.toLatin1()));
    return value >= 1 && value <= 65535 ? quint16(value) : 0;
}

// A setting put into a command must not end the command early.
QByteArray commandArgument(const QString &value)
{
    QByteArray bytes = toCp1252(value);
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
    return bytes;
}

QByteArray numbered(const char *command, int number)
{
    return QByteArray(command) + ' ' + QByteArray::number(number) + Crlf;
}

} // namespace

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
    case Phase::Filtering: return "filtering";
    }
    return "?";
}

RetrievalClient::RetrievalClient(Context &ctx, IncomingFilter *filter, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_filter(filter)
    , m_socket(new QTcpSocket(this))
    , m_echo(ctx.upstreamPane)
    , m_waitTimer(new QTimer(this))
{
    m_socket->setObjectName(QStringLiteral("Upstream"));
    m_socket->setReadBufferSize(m_limits.readChunk);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &RetrievalClient::onSocketError);
    connect(m_socket, &QIODevice::readyRead, this, &RetrievalClient::wake);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &RetrievalClient::wake);
    m_waitTimer->setSingleShot(true);
    connect(m_waitTimer, &QTimer::timeout, this, &RetrievalClient::resumeWaiter);
}

RetrievalClient::~RetrievalClient()
{
    // Waits of a conversation resume only on this object's signals, so they never resume now.
    if (m_running)
        m_ctx.run.checkRunning = false;
}

void RetrievalClient::setLimits(const Limits &limits)
{
    m_limits = limits;
    m_socket->setReadBufferSize(m_limits.readChunk);
}

void RetrievalClient::closeUpstream()
{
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
    writeLog(m_ctx, text);
}

bool RetrievalClient::connectionLost() const
{
    return m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0
           && m_pending.isEmpty();
}

void RetrievalClient::onSocketError(QAbstractSocket::SocketError error)
{
    // The server closing its end is how a conversation normally ends, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    log(QStringLiteral("Upstream_Error\r\n") + m_socket->errorString() + QStringLiteral("\r\nWinsock Error: ")
        + QString::number(int(error)) + QStringLiteral("\r\nUpstream: ") + m_ctx.config.Pop3Server
        + QStringLiteral(" Port: ") + m_ctx.config.Pop3ServerPort + QStringLiteral("\r\n"));
    abortSocket();
    wake();
}

// --- waiting ------------------------------------------------------------------------------------

struct RetrievalClient::ActivityAwaiter {
    RetrievalClient *client;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        client->m_waiter = waiter;
        client->m_waitTimer->start(timeout);
    }
    void await_resume() const noexcept {}
};

void RetrievalClient::wake()
{
    // Socket signals come from inside the socket's own code: resume from the event loop instead.
    // Posted to this object, the call is dropped if the object goes first.
    if (!m_waiter || m_wakePosted)
        return;
    m_wakePosted = true;
    QMetaObject::invokeMethod(this, &RetrievalClient::resumeWaiter, Qt::QueuedConnection);
}

void RetrievalClient::resumeWaiter()
{
    m_wakePosted = false;
    m_waitTimer->stop();
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

QCoro::Task<bool> RetrievalClient::waitUntil(std::function<bool()> ready, std::chrono::milliseconds timeout)
{
    const quint64 conversation = m_conversation;
    const QDeadlineTimer deadline(timeout);
    while (!ready()) {
        if (abandoned(conversation))
            co_return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (left.count() <= 0)
            co_return false;
        // Resumes only through this object: once it is destroyed this wait never resumes. A wake
        // may come early (for an earlier wait); the loop then looks again.
        co_await ActivityAwaiter{this, left};
    }
    co_return true;
}

// --- sending and receiving -----------------------------------------------------------------------

void RetrievalClient::addText1(const QByteArray &bytes)
{
    m_echo.received(QString::fromLatin1(bytes));
}

QCoro::Task<bool> RetrievalClient::sendCommand(const QByteArray &command)
{
    m_echo.command(QString::fromLatin1(command));
    co_return co_await myPrint(command);
}

QCoro::Task<bool> RetrievalClient::myPrint(const QByteArray &bytes)
{
    // A closed connection never comes back by itself; the conversation reports the loss.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        co_return false;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        const bool settled = co_await waitUntil(
            [this] {
                const auto s = m_socket->state();
                return s == QAbstractSocket::ConnectedState || s == QAbstractSocket::UnconnectedState;
            },
            m_timeouts.io);
        if (!settled) {
            log(QStringLiteral("Timeout in myPrint.\r\n"));
            co_return false;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            co_return false;
    }
    m_socket->write(bytes);
    co_return true;
}

QCoro::Task<QByteArray> RetrievalClient::getUpstream()
{
    if (!m_pending.isEmpty())
        co_return std::exchange(m_pending, QByteArray());

    if (m_socket->bytesAvailable() == 0) {
        const auto state = m_socket->state();
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
            const bool settled = co_await waitUntil(
                [this] {
                    const auto s = m_socket->state();
                    return s != QAbstractSocket::HostLookupState && s != QAbstractSocket::ConnectingState;
                },
                m_timeouts.io);
            if (!settled) {
                log(QStringLiteral("Timeout #1 in getUpstream.\r\n"));
                co_return QByteArray();
            }
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            // A plain closed socket is the lost connection the conversation reports itself.
            if (m_socket->state() != QAbstractSocket::UnconnectedState)
                log(QStringLiteral("Error #3 in getUpstream.\r\nUpstream state = ")
                    + QString::number(stateNumber(m_socket->state())) + QStringLiteral(".\r\n"));
            co_return QByteArray();
        }
        const bool arrived = co_await waitUntil(
            [this] {
                return m_socket->bytesAvailable() > 0 || m_socket->state() != QAbstractSocket::ConnectedState;
            },
            m_timeouts.io);
        if (!arrived) {
            const QString text = QStringLiteral("Timeout #2 in getUpstream.\r\n");
            log(text);
            m_echo.received(text);
            co_return QByteArray();
        }
        if (m_socket->bytesAvailable() == 0)
            co_return QByteArray(); // the connection closed while waiting
    }

    QByteArray data = m_socket->read(m_limits.readChunk);
    if (data.isEmpty()) {
        log(QStringLiteral("getUpstream Error #") + QString::number(int(m_socket->error()))
            + QStringLiteral(" was generated by Upstream.\r\n") + m_socket->errorString()
            + QStringLiteral(".\r\nUpstream state = ") + QString::number(stateNumber(m_socket->state()))
            + QStringLiteral(".\r\n"));
        co_return QByteArray();
    }
    addText1(data);
    co_return data;
}

QCoro::Task<QByteArray> RetrievalClient::readReply()
{
    // One-line replies are assembled whole, so a reply trickling in pieces reads the same.
    QByteArray line;
    for (;;) {
        QByteArray data = co_await getUpstream();
        if (data.isEmpty())
            co_return line;
        const qsizetype lf = data.indexOf('\n');
        if (lf >= 0) {
            line += QByteArrayView(data).first(lf + 1);
            m_pending = data.mid(lf + 1);
        } else {
            line += data;
        }
        if (lf >= 0 || line.size() >= m_limits.maxReplyLine) {
            if (line.size() > m_limits.maxReplyLine)
                line.truncate(m_limits.maxReplyLine);
            co_return line;
        }
    }
}

// --- the conversation -------------------------------------------------------------------------------

QCoro::Task<bool> RetrievalClient::checkMail()
{
    if (m_running || m_ctx.run.checkRunning)
        co_return false;
    m_running = true;
    m_ctx.run.checkRunning = true;
    ++m_conversation;
    QPointer<RetrievalClient> self(this);
    const bool ok = co_await converse();
    if (!self)
        co_return false;
    m_phase = Phase::Idle;
    m_running = false;
    m_ctx.run.checkRunning = false;
    co_return ok;
}

QCoro::Task<bool> RetrievalClient::converse()
{
    const quint64 conversation = m_conversation;
    QPointer<RetrievalClient> self(this);

    if (!co_await closeLeftOpenSocket() || !self || abandoned(conversation))
        co_return false;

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
    m_pending.clear();

    if (!co_await connectUpstream() || abandoned(conversation))
        co_return false;

    const bool loggedOn = co_await logOn();
    if (abandoned(conversation))
        co_return false;
    if (!loggedOn) {
        co_await quit();
        co_return false;
    }

    m_phase = Phase::Counting;
    // logOn leaves the STAT reply as the last reply in m_lastReply.
    int count = parseStatCount(m_lastReply);
    int overflow = 0;
    bool warn = false;
    if (double(count) >= m_ctx.config.MaxNewMessages) {
        overflow = count;
        count = 0;
        warn = true;
    }

    Download outcome = Download::Done;
    if (count > 0) {
        if (m_ctx.config.DebugMode)
            m_ctx.prompts().showWindow(Prompts::Window::ServerMonitor);
        outcome = co_await retrieveMessages(count);
        if (abandoned(conversation))
            co_return false;
        if (outcome == Download::Lost)
            log(QStringLiteral("Upstream connection lost.\r\n"));
    }

    const bool closed = co_await quit();
    if (abandoned(conversation) || !closed)
        co_return false;

    if (warn) {
        co_await warnTooManyMessages(overflow);
        if (!self)
            co_return false;
        m_ctx.run.mailCheckSuspended = true;
    }

    if (!m_mailQueue.isEmpty()) {
        co_await processQueue();
        if (!self)
            co_return false;
    }
    co_return outcome != Download::Lost;
}

QCoro::Task<bool> RetrievalClient::closeLeftOpenSocket()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        co_return true;
    m_phase = Phase::Closing;
    const quint64 conversation = m_conversation;
    QPointer<RetrievalClient> self(this);
    m_socket->close();
    if (co_await waitUntil([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; },
                           m_timeouts.close))
        co_return true;
    if (abandoned(conversation))
        co_return false;
    log(QStringLiteral("Cannot close upstream socket.\r\n"));
    co_await m_ctx.prompts().message(BoxTitle, QStringLiteral("ERROR - Cannot close upstream socket!"),
                                     Prompts::Icon::Critical);
    // Left as it is, the socket would keep every later check from running.
    if (self)
        abortSocket();
    co_return false;
}

QCoro::Task<bool> RetrievalClient::connectUpstream()
{
    m_phase = Phase::Connecting;
    const quint64 conversation = m_conversation;
    m_socket->connectToHost(m_ctx.config.Pop3Server, portNumber(m_ctx.config.Pop3ServerPort));
    co_await waitUntil(
        [this] {
            const auto s = m_socket->state();
            return s == QAbstractSocket::ConnectedState || s == QAbstractSocket::UnconnectedState;
        },
        m_timeouts.connect);
    if (abandoned(conversation))
        co_return false;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        co_return true;
    log(QStringLiteral("Cannot connect to upstream, timeout.\r\n"));
    abortSocket();
    co_return false;
}

QCoro::Task<bool> RetrievalClient::logOn()
{
    m_phase = Phase::LoggingOn;
    const quint64 conversation = m_conversation;
    co_await readReply(); // the greeting
    if (abandoned(conversation))
        co_return false;
    if (connectionLost()) {
        log(QStringLiteral("Upstream connection lost.\r\n"));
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
        if (step.secret)
            m_echo.setPrivateNext();
        co_await sendCommand(step.command);
        m_lastReply = co_await readReply();
        if (abandoned(conversation))
            co_return false;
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
    co_return true;
}

struct RetrievalClient::Fetched {
    int number;
    std::unique_ptr<MessageFileWriter> file;
};

QCoro::Task<RetrievalClient::Download> RetrievalClient::retrieveMessages(int count)
{
    m_phase = Phase::Downloading;
    const quint64 conversation = m_conversation;
    m_mailQueue.clear();
    bool stopAfterBatch = false;
    for (int next = 1; next <= count && !stopAfterBatch;) {
        std::vector<Fetched> batch;
        qint64 bytes = 0;
        Received last = Received::Stored;
        while (next <= count && int(batch.size()) < qMax(1, m_limits.syncBatchMessages)
               && bytes < m_limits.syncBatchBytes) {
            auto file = std::make_unique<MessageFileWriter>(m_ctx.incomingFolder());
            last = co_await receiveMessage(next, *file);
            // No DELE was sent for this batch yet: whatever ends it here, its messages are all
            // still on the server, and the part files go with their writers.
            if (abandoned(conversation))
                co_return Download::Stopped;
            if (last == Received::Stored) {
                bytes += file->size();
                batch.push_back({next, std::move(file)});
            }
            ++next;
            if (last != Received::Stored && last != Received::Refused && last != Received::Skipped)
                break;
        }
        switch (last) {
        case Received::Lost:
            co_return Download::Lost;
        case Received::TimedOut:
            // The rest of a late reply would be taken for the next one: no more commands but QUIT.
            co_return Download::Stopped;
        case Received::StorageFailed:
            stopAfterBatch = true;
            break;
        default:
            break;
        }
        if (batch.empty())
            continue;

        QList<MessageFileWriter *> files;
        for (const Fetched &f : batch)
            files.append(f.file.get());
        QString error;
        if (!MessageFileWriter::commitAll(files, error)) {
            log(QStringLiteral("Cannot store messages: ") + error + QStringLiteral("\r\n"));
            // Not deleted on the server, so no copy is needed here.
            for (const Fetched &f : batch) {
                if (f.file->committed())
                    removeMessageFile(f.file->finalPath());
            }
            co_return Download::Stopped;
        }
        const Download deleted = co_await deleteFetched(batch);
        if (abandoned(conversation) || deleted != Download::Done)
            co_return deleted;
    }
    co_return stopAfterBatch ? Download::Stopped : Download::Done;
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::deleteFetched(std::vector<Fetched> &batch)
{
    const quint64 conversation = m_conversation;
    bool stopDownloading = false; // a DELE was refused: the rest of the batch is still deleted
    bool noMoreCommands = false;  // a reply went missing or the connection is gone
    bool lost = false;
    for (const Fetched &f : batch) {
        const QString path = f.file->finalPath();
        if (noMoreCommands) {
            // No DELE was sent for this one and none can be: it stays on the server.
            removeMessageFile(path);
            continue;
        }
        m_mailQueue.append(path);
        const Deletion deletion = co_await deleteMessage(f.number);
        if (abandoned(conversation))
            co_return Download::Stopped; // the files stay in incoming for the next start
        switch (deletion) {
        case Deletion::Deleted:
            break;
        case Deletion::Refused:
            // Kept, the copy would be filtered now and again after the next check fetched the
            // message again. The message is still on the server, so the copy can go.
            m_mailQueue.removeLast();
            removeMessageFile(path);
            stopDownloading = true;
            break;
        case Deletion::TimedOut:
            // The deletion may still happen at QUIT: keep this file, but trust no later reply.
            noMoreCommands = true;
            break;
        case Deletion::Lost:
            noMoreCommands = true;
            lost = true;
            break;
        }
    }
    if (lost)
        co_return Download::Lost;
    co_return stopDownloading || noMoreCommands ? Download::Stopped : Download::Done;
}

QCoro::Task<RetrievalClient::Received> RetrievalClient::receiveMessage(int number, MessageFileWriter &file)
{
    const quint64 conversation = m_conversation;
    // The file comes first: when it cannot be made, no RETR is sent and the stream stays in step.
    if (!file.begin(QDateTime::currentDateTime())) {
        log(QStringLiteral("Cannot store message ") + QString::number(number) + QStringLiteral(": ")
            + file.errorString() + QStringLiteral("\r\n"));
        co_return Received::StorageFailed;
    }
    co_await sendCommand(numbered("RETR", number));
    if (abandoned(conversation))
        co_return Received::Lost;

    m_echo.setReceiving(true);
    RetrReplyScanner scanner;
    Received outcome = Received::Stored;
    bool storing = true;
    QByteArray refusal;
    for (;;) {
        const QByteArray data = co_await getUpstream();
        if (abandoned(conversation)) {
            m_echo.setReceiving(false);
            co_return Received::Lost;
        }
        if (data.isEmpty()) {
            m_echo.setReceiving(false);
            file.discard();
            co_return connectionLost() ? Received::Lost : Received::TimedOut;
        }
        const qsizetype end = scanner.feed(data);
        const QByteArrayView part = end < 0 ? QByteArrayView(data) : QByteArrayView(data).first(end);
        if (scanner.refused()) {
            if (refusal.size() < 512)
                refusal += part.first(qMin<qsizetype>(part.size(), 512 - refusal.size()));
        } else if (storing) {
            if (file.size() + part.size() > m_limits.maxMessageBytes) {
                storing = false;
                outcome = Received::Skipped;
                file.discard();
                log(QStringLiteral("Message ") + QString::number(number) + QStringLiteral(" is larger than ")
                    + QString::number(m_limits.maxMessageBytes) + QStringLiteral(" bytes; it stays on the server.\r\n"));
            } else if (!file.append(part)) {
                storing = false;
                outcome = Received::StorageFailed;
                log(QStringLiteral("Cannot store message ") + QString::number(number) + QStringLiteral(": ")
                    + file.errorString() + QStringLiteral("\r\n"));
                file.discard();
            }
        }
        if (end >= 0) {
            m_pending = data.mid(end);
            break;
        }
        if (!storing && scanner.bytesSeen() > 2 * m_limits.maxMessageBytes) {
            // A reply without end: nothing more of this conversation can be trusted.
            m_echo.setReceiving(false);
            abortSocket();
            co_return Received::Lost;
        }
    }
    m_echo.setReceiving(false);

    if (scanner.refused()) {
        file.discard();
        log(QStringLiteral("RETR ") + QString::number(number) + QStringLiteral(" refused: ")
            + peerTextForLog(refusal, m_ctx.config.Password) + QStringLiteral("\r\n"));
        co_return Received::Refused;
    }
    co_return outcome;
}

QCoro::Task<RetrievalClient::Deletion> RetrievalClient::deleteMessage(int number)
{
    const quint64 conversation = m_conversation;
    QByteArray reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
        co_await sendCommand(numbered("DELE", number));
        reply = co_await readReply();
        if (abandoned(conversation))
            co_return Deletion::Lost;
        if (reply.startsWith('+'))
            co_return Deletion::Deleted;
        if (connectionLost())
            co_return Deletion::Lost;
        if (reply.isEmpty())
            co_return Deletion::TimedOut;
    }
    log(QStringLiteral("DELE ") + QString::number(number) + QStringLiteral(" refused three times: ")
        + peerTextForLog(reply, m_ctx.config.Password) + QStringLiteral("\r\n"));
    co_return Deletion::Refused;
}

QCoro::Task<bool> RetrievalClient::quit()
{
    m_phase = Phase::Quitting;
    const quint64 conversation = m_conversation;
    co_await sendCommand(QByteArrayLiteral("QUIT\r\n"));
    if (abandoned(conversation))
        co_return false;
    if (connectionLost())
        addText1(QByteArrayLiteral("+OK\r\n")); // as if the server had answered
    else
        co_await readReply();
    if (abandoned(conversation))
        co_return false;

    m_socket->close();
    const bool closed = co_await waitUntil(
        [this] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, m_timeouts.quitClose);
    if (abandoned(conversation))
        co_return false;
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
    if (!self)
        co_return;
    co_await prompts.message(QStringLiteral("NOTICE"),
                             QStringLiteral("Ostrela has temporarily shut itself down\r\n"
                                            "so that you won't keep getting these messages.\r\n"
                                            "To restart just exit the program and rerun it.\r\n"),
                             Prompts::Icon::Information);
}

QCoro::Task<> RetrievalClient::processQueue()
{
    m_phase = Phase::Filtering;
    QPointer<RetrievalClient> self(this);
    IncomingFilter *filter = m_filter;
    if (filter) {
        const QStringList queue = m_mailQueue;
        for (const QString &path : queue) {
            co_await filter->filterMessage(path);
            if (!self)
                co_return;
        }
        filter->showStatus(QStringLiteral("Finished with email queue."));
    }
    m_mailQueue.clear();
}

} // namespace ostrela
