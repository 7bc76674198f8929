#pragma once

// The mail parts a Program owns, faked for window tests: a mail check that can be held open, and
// local servers that only count.

#include "base/LocalServers.h"
#include "base/MailCheck.h"

#include <QCoro/QCoroSignal>
#include <QObject>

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
    }
signals:
    void released();
};

class HeldMailCheck : public MailCheck {
public:
    QCoro::Task<bool> checkMail() override
    {
        ++started;
        m_running = true;
        if (!gate.open)
            co_await qCoro(&gate, &CheckGate::released);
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
