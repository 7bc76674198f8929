/*
 * Waiting, writing and reading on Upstream for the conversation's coroutines. Each wait goes
 * through waitUntil, which parks the one coroutine handle in m_waiter and arms m_waitTimer; socket
 * activity calls wake(), which queues resumeWaiter() so the handle is resumed from the event loop,
 * and the loop checks its condition, deadline and conversation again. myPrint writes only on a
 * connected socket, and getUpstream hands out m_pending first, then waits for fresh bytes and
 * echoes them. readReply builds one line from those pieces and puts any bytes past its line feed
 * back into m_pending for the next read.
 */
#include "mail/RetrievalClient.h"

#include "settings/Context.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

// Waiting, sending and receiving on Upstream.

namespace ostrela {

namespace {

// Socket states as the log has always numbered them.
int stateNumber(QAbstractSocket::SocketState state)
{
    // Any state missing from this switch falls through to 9.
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

} // namespace

// --- waiting ------------------------------------------------------------------------------------

struct RetrievalClient::ActivityAwaiter {
    // The awaiter always suspends and keeps its handle in the client's single m_waiter slot, so
    // only one coroutine can wait at a time; starting the timer again restarts it.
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
    // At most one resume is queued; the flag is cleared before resuming, so a wake during the
    // resumed code can queue the next one.
    m_wakePosted = true;
    QMetaObject::invokeMethod(this, &RetrievalClient::resumeWaiter, Qt::QueuedConnection);
}

void RetrievalClient::resumeWaiter()
{
    m_wakePosted = false;
    m_waitTimer->stop();
    // m_waiter is emptied before the resume, so the resumed coroutine can park itself again
    // straight away.
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

QCoro::Task<bool> RetrievalClient::waitUntil(std::function<bool()> ready, std::chrono::milliseconds timeout)
{
    // A newer conversation number means this one ended, and the wait returns false without
    // checking the condition again.
    const quint64 conversation = m_conversation;
    const QDeadlineTimer deadline(timeout);
    while (!ready()) {
        if (abandoned(conversation))
            co_return false;
        // Rounding up keeps a remainder below a millisecond, such as 0.4 ms, as one more 1 ms wait
        // instead of an early end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (left.count() <= 0)
            co_return false;
        // Resumes only through this object (its destructor resumes it for the last time). A wake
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
    // Host lookup, connecting or closing: wait until the socket is either connected or gone,
    // bounded by the I/O time-out.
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
    // True means the bytes were handed to the socket, not that the server has read them.
    m_socket->write(bytes);
    co_return true;
}

QCoro::Task<QByteArray> RetrievalClient::getUpstream()
{
    // These bytes were echoed when they first arrived, so they are returned without addText1.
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
        // Closing or unconnected after the lookup or connect settled: nothing more can arrive.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            log(QStringLiteral("Error #3 in getUpstream.\r\nUpstream state = ")
                + QString::number(stateNumber(m_socket->state())) + QStringLiteral(".\r\n"));
            co_return QByteArray();
        }
        // A close also ends this wait, so a dropped connection does not sit out the whole
        // time-out.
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

    // At most readChunk bytes (1 MiB by default); anything beyond stays in the socket for the next
    // call.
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
        // An empty read (time-out, loss or error) returns the line so far, which may be empty;
        // callers use connectionLost() to tell loss from time-out.
        if (data.isEmpty())
            co_return line;
        // With data "+OK 2 320\r\n+OK", the line is "+OK 2 320\r\n" and "+OK" waits in m_pending.
        const qsizetype lf = data.indexOf('\n');
        if (lf >= 0) {
            line += QByteArrayView(data).first(lf + 1);
            m_pending = data.mid(lf + 1);
        } else {
            line += data;
        }
        // A line longer than maxReplyLine is returned cut to that size, and the bytes of this
        // piece past the cap are dropped.
        if (lf >= 0 || line.size() >= m_limits.maxReplyLine) {
            if (line.size() > m_limits.maxReplyLine)
                line.truncate(m_limits.maxReplyLine);
            co_return line;
        }
    }
}

} // namespace ostrela
