#include "research/WhoisConversation.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace ostrela {

namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds left(const QDeadlineTimer &deadline)
{
    return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
}

} // namespace

WhoisConversation::WhoisConversation(QObject *parent) : QObject(parent)
{
    // Qt's own buffer stays small too: a flood waits in the kernel until it is read or dropped.
    m_socket.setReadBufferSize(64 * 1024);
    const auto wake = [this] { m_waiter.wake(); };
    connect(&m_socket, &QAbstractSocket::stateChanged, this, wake);
    connect(&m_socket, &QIODevice::readyRead, this, wake);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, wake);
}

// The socket and the waiter go with the object; a waiting conversation is resumed with Gone by the
// waiter and returns without touching it.
WhoisConversation::~WhoisConversation()
{
    m_cancelled = true;
    m_socket.disconnect(this);
}

void WhoisConversation::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    m_waiter.wake();
}

QCoro::Task<bool> WhoisConversation::connectTo(QString host, quint16 port, QDeadlineTimer deadline)
{
    m_socket.abort();
    m_socket.connectToHost(host, port);

    // Connecting: the socket's own connect with a wait on its state, so that a refused port ends
    // the wait at once.
    while (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.state() != QAbstractSocket::UnconnectedState
           && !m_cancelled && !deadline.hasExpired()) {
        const Waiter::Result woken = co_await m_waiter.wait(left(deadline));
        if (woken == Waiter::Result::Gone)
            co_return false;
    }
    co_return true;
}

QCoro::Task<WhoisConversation::Answer> WhoisConversation::ask(QString host, quint16 port, QByteArray query,
                                                              Limits limits)
{
    Answer answer;
    m_running = true;
    m_cancelled = false;
    const QDeadlineTimer deadline(limits.timeout);
    const bool present = co_await connectTo(host, port, deadline);
    if (!present)
        co_return Answer{End::Cancelled, {}, {}};
    if (m_cancelled || m_socket.state() != QAbstractSocket::ConnectedState) {
        answer.end = m_cancelled ? End::Cancelled : End::CannotConnect;
        answer.error = m_socket.state() == QAbstractSocket::UnconnectedState ? m_socket.errorString()
                                                                              : QStringLiteral("no connection in time");
        m_socket.abort();
        m_running = false;
        co_return answer;
    }

    m_socket.write(query + "\r\n");
    for (;;) {
        if (m_cancelled) {
            answer.end = End::Cancelled;
            break;
        }
        if (m_socket.bytesAvailable() > 0) {
            // What arrives past the limit is never read: the first byte over it ends the conversation.
            const qint64 room = limits.maxBytes - answer.bytes.size();
            if (room <= 0) {
                answer.end = End::TooLong;
                break;
            }
            const QByteArray piece = m_socket.read(std::min(m_socket.bytesAvailable(), room));
            answer.bytes += piece;
            emit received(piece);
            continue;
        }
        if (m_socket.state() == QAbstractSocket::UnconnectedState) {
            answer.end = End::Closed;
            break;
        }
        if (deadline.hasExpired()) {
            answer.end = End::TimedOut;
            break;
        }
        const Waiter::Result woken = co_await m_waiter.wait(left(deadline));
        if (woken == Waiter::Result::Gone)
            co_return Answer{End::Cancelled, std::move(answer.bytes), {}};
    }
    m_socket.abort();
    m_running = false;
    co_return answer;
}

} // namespace ostrela
