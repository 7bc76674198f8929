#include "base/Waiter.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>

namespace ostrela {

Waiter::Waiter(Resume mode, QObject *parent) : QObject(parent), m_resumeMode(mode)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { resume(Result::TimedOut); });
}

Waiter::~Waiter()
{
    m_timer.stop();
    resume(Result::Gone);
}

void Waiter::wake()
{
    if (!m_awaiter) {
        m_pending = true;
        return;
    }
    if (m_resumeMode == Resume::AtOnce) {
        resume(Result::Woken);
        return;
    }
    // Posted to this object, the call is dropped if the Waiter goes first.
    if (m_wakePosted)
        return;
    m_wakePosted = true;
    QMetaObject::invokeMethod(this, &Waiter::resumePosted, Qt::QueuedConnection);
}

void Waiter::resumePosted()
{
    m_wakePosted = false;
    resume(Result::Woken);
}

void Waiter::resume(Result result)
{
    Awaiter *awaiter = m_awaiter;
    if (!awaiter)
        return;
    m_awaiter = nullptr;
    m_timer.stop();
    awaiter->m_result = result;
    awaiter->m_handle.resume();
}

bool Waiter::Awaiter::await_ready()
{
    if (!m_waiter.m_pending)
        return false;
    m_waiter.m_pending = false;
    m_result = Result::Woken;
    return true;
}

void Waiter::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    m_waiter.m_awaiter = this;
    if (m_timeout.count() >= 0)
        m_waiter.m_timer.start(m_timeout);
}

QCoro::Task<bool> connectWithin(QAbstractSocket &socket, QString host, quint16 port, std::chrono::milliseconds timeout)
{
    // Resumed from the event loop: the state changes inside the socket's own code.
    Waiter changed(Waiter::Resume::FromEventLoop);
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &changed, &Waiter::wake);
    const QDeadlineTimer deadline(timeout);
    socket.connectToHost(host, port);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (left.count() <= 0)
            break;
        const Waiter::Result woken = co_await changed.wait(left);
        if (woken == Waiter::Result::TimedOut)
            break;
    }
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

} // namespace ostrela
