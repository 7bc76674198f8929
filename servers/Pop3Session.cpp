#include "servers/Pop3Session.h"

#include "mail/MailDatabase.h"
#include "servers/OctetCache.h"
#include "servers/Pop3Protocol.h"
#include "servers/DownstreamEcho.h"
#include "servers/SocketText.h"
#include "servers/StoredReply.h"
#include "base/Cp1252.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QFile>
#include <QSet>

#include <cmath>

namespace ostrela {

namespace {

const QByteArray kErr = QByteArrayLiteral("-ERR");
const QByteArray kOk = QByteArrayLiteral("+OK");

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

// The setting as the client may send it: in the settings' code page, or in UTF-8.
bool matchesSetting(QByteArrayView sent, const QString &setting)
{
    const auto same = [sent](const QByteArray &expected) {
        if (expected.size() != sent.size())
            return false;
        unsigned char diff = 0;
        for (qsizetype i = 0; i < expected.size(); ++i)
            diff |= static_cast<unsigned char>(expected[i] ^ sent[i]);
        return diff == 0;
    };
    return same(toCp1252(setting)) | same(setting.toUtf8());
}

// A row the listing shows: one whose Size is a whole, positive number of bytes.
std::optional<qint64> listedSize(const std::optional<double> &size)
{
    if (!size || !std::isfinite(*size) || *size < 1 || *size > 9e15)
        return std::nullopt;
    return qint64(std::llround(*size));
}

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

} // namespace

const char *phaseName(Pop3Phase phase)
{
    switch (phase) {
    case Pop3Phase::Authorization: return "authorization";
    case Pop3Phase::Transaction: return "transaction";
    case Pop3Phase::Closing: return "closing";
    case Pop3Phase::Ended: return "ended";
    }
    return "?";
}

Pop3Session::Pop3Session(Context &ctx, MailDatabase &db, OctetCache &octets, QTcpSocket *socket,
                         const ServerTimings &timings, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_octets(octets), m_timings(timings),
      m_waiter(std::make_unique<Waiter>()), m_socket(socket)
{
    m_socket->setParent(nullptr);
    m_socket->setReadBufferSize(readChunk);
    // The kernel's own send buffer would otherwise grow to megabytes, and the client's reads of what
    // it holds would go unseen by the idle bound.
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(sendBufferLimit));
    const auto wake = [this] { m_waiter->wake(); };
    connect(m_socket.get(), &QIODevice::readyRead, this, wake);
    connect(m_socket.get(), &QIODevice::bytesWritten, this, [this] {
        // The client reads: a slow reader of a large message is not idle.
        touch();
        m_waiter->wake();
    });
    connect(m_socket.get(), &QAbstractSocket::stateChanged, this, wake);
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer's orderly close also arrives as an error; it is no error of ours.
        if (error != QAbstractSocket::RemoteHostClosedError)
            m_ctx.log().write(socketErrorEntry(QStringLiteral("Downstream_Error"), m_socket->errorString(), int(error)));
        m_waiter->wake();
    });
}

Pop3Session::~Pop3Session()
{
    m_socket->disconnect(this);
    // Resumes a waiting coroutine with Gone while every member still exists; it returns at once.
    // Marks live only in this object, so a session ended by the program's exit removes nothing.
    m_waiter.reset();
    m_socket->abort();
}

void Pop3Session::start()
{
    if (m_started)
        return;
    m_started = true;
    touch();
    run();
}

void Pop3Session::touch()
{

    m_idle.setRemainingTime(m_timings.idle);
}

// ---------------------------------------------------------------------------------------------
// The command table

std::span<const Pop3Session::Command> Pop3Session::commands()
{
    // The order of the tests the dispatcher makes: the first word that begins the line wins.
    static const Command table[] = {
        {"USER ", Access::Authorization, &Pop3Session::cmdUser},
        {"PASS ", Access::Authorization, &Pop3Session::cmdPass},
        {"QUIT", Access::Any, &Pop3Session::cmdQuit},
        {"NOOP", Access::Transaction, &Pop3Session::cmdNoop},
        {"RSET", Access::Transaction, &Pop3Session::cmdRset},
        {"STAT", Access::Transaction, &Pop3Session::pop3Stat},
        {"LIST", Access::Transaction, &Pop3Session::pop3List},
        {"RETR", Access::Transaction, &Pop3Session::pop3Retr},
        {"DELE ", Access::Transaction, &Pop3Session::pop3Dele},
        {"UIDL", Access::Transaction, &Pop3Session::cmdUidl},
        {"CAPA", Access::Any, &Pop3Session::cmdRefuse},
        {"TOP ", Access::Transaction, &Pop3Session::pop3Top},
    };
    return table;
}

const Pop3Session::Command *Pop3Session::commandFor(QByteArrayView strippedLine)
{
    for (const Command &command : commands()) {
        if (strippedLine.startsWith(command.word))
            return &command;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The conversation

QCoro::Task<> Pop3Session::run()
{
    Flow flow = co_await sendDownstream(QByteArrayLiteral("+OK The Ostrela mail server is ready."));
    while (flow == Flow::Continue) {
        if (std::optional<LineReader::Line> line = m_reader.next()) {
            flow = co_await handleLine(std::move(*line), m_reader.hasLine());
            continue;
        }
        if (m_socket->bytesAvailable() > 0) {
            m_reader.feed(m_socket->read(4096));
            touch();
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_idle.hasExpired()) {
            flow = Flow::Close;
            break;
        }
        const Waiter::Result woken = co_await m_waiter->wait(remaining(m_idle));
        if (woken == Waiter::Result::Gone)
            co_return;
    }
    if (flow == Flow::Gone)
        co_return;
    // Only a QUIT leaves the client something to read; every other ending closes at once.
    m_phase = Pop3Phase::Closing;
    if (m_quit) {
        const Flow closed = co_await waitForClose();
        if (closed == Flow::Gone)
            co_return;
    }
    closeSocket();
    emit ended();
}

QCoro::Task<Pop3Session::Flow> Pop3Session::handleLine(LineReader::Line line, bool moreFollow)
{
    const QByteArray stripped = pop3::stripLeading(line.bytes);
    // Blanks, CR and LF before a command are not a command of their own.
    if (stripped.isEmpty() && !line.overlong && moreFollow)
        co_return Flow::Continue;
    const bool secret = stripped.size() >= 5 && stripped.first(5).compare("PASS ", Qt::CaseInsensitive) == 0;
    echoReceivedLine(m_ctx.downstreamPane, secret ? QByteArrayView(pop3::maskedPassLine) : QByteArrayView(stripped));
    if (line.overlong)
        co_return co_await sendDownstream(kErr);

    const Command *command = commandFor(stripped);
    const bool allowed = command && (command->access == Access::Any ||
                                     (command->access == Access::Transaction) == isAuthorised());
    if (!allowed)
        co_return co_await sendDownstream(kErr);
    co_return co_await (this->*command->handler)(stripped);
}

// ---------------------------------------------------------------------------------------------
// Sending and waiting

QCoro::Task<Pop3Session::Flow> Pop3Session::sendDownstream(QByteArray line)
{
    line.append("\r\n");
    echoSentLine(m_ctx.downstreamPane, line);
    co_return co_await write(line);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::replyLines(const QList<QByteArray> &lines)
{
    QByteArray block;
    for (const QByteArray &line : lines) {
        const QByteArray withEnd = line + "\r\n";
        echoSentLine(m_ctx.downstreamPane, withEnd);
        block.append(withEnd);
        if (block.size() >= readChunk) {
            if (const Flow flow = co_await write(block); flow != Flow::Continue)
                co_return flow;
            block.clear();
        }
    }
    co_return co_await write(block);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::write(QByteArrayView bytes)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        co_return Flow::Close;
    if (!bytes.isEmpty()) {
        m_socket->write(bytes.data(), bytes.size());
        // Out at once, not at the event loop's next turn: the client waits for every reply.
        m_socket->flush();
    }
    co_return co_await drain(sendBufferLimit);
}

// Waits until the socket holds at most `limit` unsent bytes. A client that reads nothing for the
// idle time, or goes away, ends the session.
QCoro::Task<Pop3Session::Flow> Pop3Session::drain(qint64 limit)
{
    // Every co_await of this file names its result: g++ 12 has been seen to lose the awaiter of
    // `if ((co_await ...) == ...)` in a loop.
    while (m_socket->bytesToWrite() > limit) {
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_idle.hasExpired())
            co_return Flow::Close;
        const Waiter::Result woken = co_await m_waiter->wait(remaining(m_idle));
        if (woken == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

// Waits `time`; a client that goes away meanwhile ends the session.
QCoro::Task<Pop3Session::Flow> Pop3Session::pause(std::chrono::milliseconds time)
{
    QDeadlineTimer deadline(time);
    while (!deadline.hasExpired()) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            co_return Flow::Close;
        const Waiter::Result woken = co_await m_waiter->wait(remaining(deadline));
        if (woken == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

// QUIT's reply goes out while the client's close is awaited, bounded; what the client still sends
// is dropped.
QCoro::Task<Pop3Session::Flow> Pop3Session::waitForClose()
{
    QDeadlineTimer deadline(m_timings.closeWait);
    while (m_socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        if (m_socket->bytesAvailable() > 0)
            m_socket->skip(m_socket->bytesAvailable());
        const Waiter::Result woken = co_await m_waiter->wait(remaining(deadline));
        if (woken == Waiter::Result::Gone)
            co_return Flow::Gone;
    }
    co_return Flow::Continue;
}

void Pop3Session::closeSocket()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_phase = Pop3Phase::Ended;
}

// ---------------------------------------------------------------------------------------------
// Authorization

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdRefuse(QByteArray)
{
    co_return co_await sendDownstream(kErr);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdUser(QByteArray line)
{
    m_user = pop3::restAfter(line, 5).toByteArray();
    co_return co_await sendDownstream(QByteArrayLiteral("+OK please send PASS command"));
}

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdPass(QByteArray line)
{
    if (!credentialsMatch(pop3::restAfter(line, 5))) {
        ++m_loginFailures;
        // Each wrong guess costs twice the time of the one before; the last ends the session.
        const Flow waited = co_await pause(m_timings.loginFailureDelay * (1 << (m_loginFailures - 1)));
        if (waited != Flow::Continue)
            co_return waited;
        const Flow flow = co_await sendDownstream(kErr);
        co_return m_loginFailures >= maxLoginFailures && flow == Flow::Continue ? Flow::Close : flow;
    }
    fixMessageList();
    m_phase = Pop3Phase::Transaction;
    co_return co_await sendDownstream("+OK " + *m_user + " is welcome here");
}

bool Pop3Session::credentialsMatch(QByteArrayView password) const
{
    const ConfigRecord &config = m_ctx.config;
    if (!m_user || config.UserName.isEmpty())
        return false;
    // Both are compared, so the time taken does not tell which one was wrong.
    return matchesSetting(*m_user, config.UserName) & matchesSetting(password, config.Password);
}

void Pop3Session::fixMessageList()
{
    m_messages.clear();
    const std::optional<QList<MailRow>> rows = m_db.listMail(Table::ValidEmail);
    if (!rows)
        return; // an unreadable table serves as an empty mailbox; nothing can be deleted from it
    m_messages.reserve(rows->size());
    QSet<QString> files;
    for (const MailRow &row : *rows) {
        Message m{row.rowid, std::nullopt, row.URI};
        if (const std::optional<qint64> stored = listedSize(row.Size)) {
            const QString path = m_db.resolveMessageFile(row.URI);
            // A file that cannot be read is refused at RETR; until then its row tells its size.
            m.octets = path.isEmpty() ? std::nullopt : m_octets.octetsOf(path);
            if (!m.octets)
                m.octets = stored;
            files.insert(path);
        }
        m_messages.append(m);
    }
    m_octets.keepOnly(files);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdQuit(QByteArray)
{
    m_quit = true;
    // RFC 1939's UPDATE state: the marks are acted on now, and only now.
    const bool removed = !isAuthorised() || removeMarked();
    // Built before the co_await: g++ 12 destroys a temporary of a conditional inside it twice.
    QByteArray reply = kErr;
    if (removed)
        reply = "+OK " + m_user.value_or(QByteArray()) + " VividUved POP3 server signing off.";
    const Flow flow = co_await sendDownstream(reply);
    co_return flow == Flow::Gone ? Flow::Gone : Flow::Close;
}

bool Pop3Session::removeMarked()
{
    QList<qint64> rows;
    for (const Message &m : std::as_const(m_messages)) {
        if (m.deleted)
            rows.append(m.rowid);
    }
    if (rows.isEmpty())
        return true;
    // Marked and removed in two steps: a crash between them leaves marks that the next start clears,
    // so the messages are served again (the client never heard that they were removed).
    if (!m_db.setDeleteMarks(Table::ValidEmail, rows, true))
        return false;
    m_db.purgeMailTables();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Transaction

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdNoop(QByteArray)
{
    co_return co_await sendDownstream(kOk);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdRset(QByteArray)
{
    for (Message &m : m_messages)
        m.deleted = false;
    co_return co_await sendDownstream(kOk);
}

QByteArray Pop3Session::statLine() const
{
    qint64 count = 0;
    qint64 total = 0;
    for (const Message &m : m_messages) {
        if (m.deleted)
            continue;
        ++count;
        total += m.octets.value_or(0);
    }
    return "+OK " + number(count) + ' ' + number(total);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::pop3Stat(QByteArray)
{
    co_return co_await sendDownstream(statLine());
}

const Pop3Session::Message *Pop3Session::message(std::optional<qint64> number) const
{
    if (!number || *number < 1 || *number > m_messages.size())
        return nullptr;
    const Message &m = m_messages[qsizetype(*number - 1)];
    return m.deleted ? nullptr : &m;
}

QCoro::Task<Pop3Session::Flow> Pop3Session::pop3List(QByteArray line)
{
    const pop3::Argument arg = pop3::argumentAfter(line, 4);
    if (arg.present) {
        const Message *m = message(arg.number);
        if (!m)
            co_return co_await sendDownstream(kErr);
        co_return co_await sendDownstream("+OK " + number(*arg.number) + ' ' + number(m->octets.value_or(0)));
    }
    QList<QByteArray> lines{statLine()};
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        const Message &m = m_messages[i];
        if (m.octets && !m.deleted)
            lines.append(number(i + 1) + ' ' + number(*m.octets));
    }
    lines.append(QByteArrayLiteral("."));
    co_return co_await replyLines(lines);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::cmdUidl(QByteArray line)
{
    const pop3::Argument arg = pop3::argumentAfter(line, 4);
    if (arg.present) {
        const Message *m = message(arg.number);
        if (!m)
            co_return co_await sendDownstream(kErr);
        co_return co_await sendDownstream("+OK " + number(*arg.number) + ' ' + pop3::uniqueIdFor(m->uri));
    }
    QList<QByteArray> lines{kOk};
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (!m_messages[i].deleted)
            lines.append(number(i + 1) + ' ' + pop3::uniqueIdFor(m_messages[i].uri));
    }
    lines.append(QByteArrayLiteral("."));
    co_return co_await replyLines(lines);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::pop3Dele(QByteArray line)
{
    const pop3::Argument arg = pop3::argumentAfter(line, 4);
    if (!message(arg.number))
        co_return co_await sendDownstream(kErr);
    m_messages[qsizetype(*arg.number - 1)].deleted = true;
    co_return co_await sendDownstream(kOk);
}

std::unique_ptr<QFile> Pop3Session::openStored(const Message &message) const
{
    const QString path = m_db.resolveMessageFile(message.uri);
    if (path.isEmpty())
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    // Only a stored reply can be replayed: anything else would reach the client as garbage.
    if (file->peek(3) != "+OK")
        return nullptr;
    return file;
}

QCoro::Task<Pop3Session::Flow> Pop3Session::pop3Retr(QByteArray line)
{
    const Message *m = message(pop3::argumentAfter(line, 4).number);
    std::unique_ptr<QFile> file = m ? openStored(*m) : nullptr;
    if (!file)
        co_return co_await sendDownstream(kErr);
    // The stored file begins with the real server's status line: no status line of our own.
    StoredReply stored(StoredReply::Mode::Whole);
    co_return co_await streamStored(*file, stored);
}

QCoro::Task<Pop3Session::Flow> Pop3Session::pop3Top(QByteArray line)
{
    const auto args = pop3::topArguments(line);
    const Message *m = args ? message(args->first) : nullptr;
    std::unique_ptr<QFile> file = m ? openStored(*m) : nullptr;
    if (!file)
        co_return co_await sendDownstream(kErr);
    if (const Flow flow = co_await sendDownstream(kOk); flow != Flow::Continue)
        co_return flow;
    StoredReply stored(StoredReply::Mode::Top, args->second);
    if (const Flow flow = co_await streamStored(*file, stored); flow != Flow::Continue)
        co_return flow;
    co_return co_await sendDownstream(QByteArrayLiteral("."));
}

// Streams what the stored reply gives, a piece at a time, never the whole file.
QCoro::Task<Pop3Session::Flow> Pop3Session::streamStored(QFile &file, StoredReply &stored)
{
    StreamEcho echo(m_ctx.downstreamPane);
    QByteArray out;
    while (!stored.done()) {
        const QByteArray piece = file.read(readChunk);
        if (piece.isEmpty())
            stored.finish(out);
        else
            stored.feed(piece, out);
        if (!out.isEmpty()) {
            echo.feed(out);
            if (const Flow flow = co_await write(out); flow != Flow::Continue)
                co_return flow;
            out.clear();
        }
    }
    echo.finish();
    co_return Flow::Continue;
}

} // namespace ostrela
