#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>

class QAbstractSocket;

namespace ostrela {

// The one way a coroutine of the core waits for something that signals: a socket's data, a drained
// send buffer, a close, a state change. The owner wires the signals it waits on to wake(); its
// coroutine checks what it waits for, and when that has not happened yet it co_awaits
// wait(timeout) and checks again.
//
// Contract:
// - One coroutine waits at a time.
// - wait() returns Woken after wake(), TimedOut when the time-out passes first, and Gone when the
//   Waiter is destroyed while a coroutine waits. A Woken may be spurious: callers check again.
// - A wake() while nobody waits is kept, so the next wait() returns Woken at once.
// - With Resume::AtOnce a Woken resumes inside wake(): the coroutine runs within the signal handler
//   that woke it (a socket's readyRead, say), so a session answers without an extra turn of the
//   event loop. It may read, write and abort that socket there, but never delete it. A wake() from
//   the running coroutine itself (a signal its own call emits) is kept for its next wait.
// - With Resume::FromEventLoop a Woken resumes from the event loop, for signals emitted from code
//   that must not be entered again from inside (a socket's own reading code). Several wakes before
//   that resume it once.
// - TimedOut resumes from the event loop. Gone resumes at once, inside the destructor.
//
// Noticing that the owner is gone: a Waiter made as a child of its owner (or a member) is destroyed
// with it, so a waiting coroutine gets Gone and must return without touching its owner. After
// co_await of anything else (another coroutine, a prompt), a coroutine of a QObject checks a
// QPointer to its owner before it touches the owner again.
//
// Name the result before testing it (`const Result woken = co_await w.wait(t); if (woken == ...)`):
// g++ 12 has been seen to resume a lost awaiter from `if ((co_await w.wait(t)) == ...)` in a loop.
class Waiter : public QObject {
    Q_OBJECT
public:
    enum class Result { Woken, TimedOut, Gone };
    enum class Resume { AtOnce, FromEventLoop };

    explicit Waiter(QObject *parent = nullptr) : Waiter(Resume::AtOnce, parent) {}
    explicit Waiter(Resume mode, QObject *parent = nullptr);
    ~Waiter() override;

    void wake();
    bool isWaiting() const { return m_awaiter != nullptr; }

    class Awaiter {
    public:
        Awaiter(Waiter &waiter, std::chrono::milliseconds timeout) : m_waiter(waiter), m_timeout(timeout) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Result await_resume() const { return m_result; }

    private:
        friend class Waiter;
        Waiter &m_waiter;
        std::chrono::milliseconds m_timeout;
        std::coroutine_handle<> m_handle;
        Result m_result = Result::Woken;
    };

    // A negative time-out never times out.
    Awaiter wait(std::chrono::milliseconds timeout) { return Awaiter(*this, timeout); }

private:
    void resume(Result result);
    void resumePosted();

    const Resume m_resumeMode;
    QTimer m_timer;
    Awaiter *m_awaiter = nullptr;
    bool m_pending = false;
    bool m_wakePosted = false;
};

// Connects `socket` to host:port and waits until the connection is made or has failed (a refused port
// ends the wait at once), at most `timeout`. True when connected.
QCoro::Task<bool> connectWithin(QAbstractSocket &socket, QString host, quint16 port, std::chrono::milliseconds timeout);

} // namespace ostrela
