#pragma once

// The mail parts a Program owns, faked for window tests: a mail check that can be held open, and
// local servers that only count.

#include "base/LocalServers.h"
#include "base/MailCheck.h"
#include "base/Waiter.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace ostrela::test {

// Holds a check until released.
class CheckGate : public QObject {
    Q_OBJECT
public:
    bool open = true;
    void release()
    {
        open = true;
        emit released();
        if (waiter)
            waiter->wake();
    }
    // What a held check waits on; a wait there ends (Gone) when it is destroyed.
    std::unique_ptr<Waiter> waiter = std::make_unique<Waiter>(Waiter::Resume::FromEventLoop);
signals:
    void released();
};

class HeldMailCheck : public MailCheck {
public:
    // Like the real client, a check held in the middle ends inside the destructor, so no coroutine
    // frame outlives the fake.
    ~HeldMailCheck() override { gate.waiter.reset(); }

    QCoro::Task<bool> checkMail() override
    {
        ++started;
        m_running = true;
        while (!gate.open) {
            const Waiter::Result result = co_await gate.waiter->wait(std::chrono::milliseconds(-1));
            if (result == Waiter::Result::Gone)
                co_return false; // this object is going: not touched again
        }
        m_running = false;
        ++finished;
        co_return true;
    }
    bool isRunning() const override { return m_running; }
    StoredMessages takeStoredMessages() override { return {}; }
    void closeUpstream() override
    {
        if (!gate.open)
            gate.release();
    }

    int started = 0;
    int finished = 0;
    CheckGate gate;

private:
    bool m_running = false;
};

class CountingServers : public LocalServers {
public:
    QCoro::Task<> startDownstreamListen() override
    {
        ++listens;
        co_return;
    }
    SocketState pop3State() const override { return Closed; }
    void closeAll() override {}
    int listens = 0;
};

} // namespace ostrela::test
