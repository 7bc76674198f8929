#pragma once

// Stand-ins for the parts a Program owns, recording what the program asked of them in one shared
// list of events, so tests can check the order of start-up, schedule and shutdown.

#include "mail/IncomingFilter.h"
#include "tests/support/TestDatabase.h"
#include "settings/Settings.h"
#include "settings/Context.h"
#include "base/LocalServers.h"
#include "base/MailCheck.h"
#include "base/Waiter.h"
#include "app/Program.h"
#include "app/WindowSteps.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ostrela::test {

using Events = QStringList;

// Opens when released; a check held at it waits for the test.
class Gate : public QObject {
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

class FakeMailCheck : public MailCheck {
public:
    explicit FakeMailCheck(Events &events) : m_events(events) {}
    // Like the real client, a check held in the middle ends inside the destructor.
    ~FakeMailCheck() override { gate.waiter.reset(); }

    QCoro::Task<bool> checkMail() override
    {
        ++started;
        m_running = true;
        m_events.append(QStringLiteral("check"));
        if (onCheck)
            onCheck();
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
    StoredMessages takeStoredMessages() override
    {
        StoredMessages taken{std::exchange(stored, {})};
        taken.queued = !taken.files.isEmpty();
        return taken;
    }
    void closeUpstream() override
    {
        ++closed;
        m_events.append(QStringLiteral("closeUpstream"));
        // A closed socket ends the conversation that waits on it.
        if (!gate.open)
            gate.release();
    }

    int started = 0;
    int finished = 0;
    int closed = 0;
    Gate gate;
    std::function<void()> onCheck;
    QStringList stored; // what the next check hands over

private:
    Events &m_events;
    bool m_running = false;
};

class FakeServers : public LocalServers {
public:
    explicit FakeServers(Events &events) : m_events(events) {}
    QCoro::Task<> startDownstreamListen() override
    {
        ++listens;
        m_events.append(QStringLiteral("listen"));
        co_return;
    }
    SocketState pop3State() const override { return state; }
    void closeAll() override { m_events.append(QStringLiteral("closeServers")); }

    SocketState state = Closed;
    int listens = 0;

private:
    Events &m_events;
};

// The chain either files each message (the file leaves incoming) or, like the seam before the
// filters exist, leaves it where it is.
class FakeFilter : public IncomingFilter {
public:
    explicit FakeFilter(Events &events) : m_events(events) {}
    QCoro::Task<> filterMessage(QString path) override
    {
        m_events.append(QStringLiteral("filter:") + QFileInfo(path).fileName());
        if (!gate.open)
            co_await qCoro(&gate, &Gate::released);
        if (removesFiles)
            QFile::remove(path);
    }
    void showStatus(const QString &text) override { m_events.append(QStringLiteral("status:") + text); }

    bool removesFiles = true;
    Gate gate; // closed, each message waits in the chain until it is released

private:
    Events &m_events;
};

class FakeWindows : public WindowSteps {
public:
    explicit FakeWindows(Events &events) : m_events(events) {}

    void attach(Program &p) override { program = &p; }
    QCoro::Task<bool> firstRun(Context &ctx) override
    {
        m_events.append(QStringLiteral("firstRun"));
        if (onFirstRun)
            co_return onFirstRun(ctx);
        co_return true;
    }
    QCoro::Task<> skinControlPanel(Context &ctx) override
    {
        m_events.append(QStringLiteral("skin"));
        if (beforeFirstSave)
            beforeFirstSave();
        saveSettings(ctx);
        co_return;
    }
    void paintTitles() override { m_events.append(QStringLiteral("titles")); }
    void openHelp(const QString &topic) override { m_events.append(QStringLiteral("help:") + topic); }
    void minimiseAndHide() override { m_events.append(QStringLiteral("minimise")); }
    void loadTrayHost() override { m_events.append(QStringLiteral("tray")); }
    void removeTrayIcon() override { m_events.append(QStringLiteral("trayRemoved")); }
    void repaintControlPanel() override { ++ticks; }

    Program *program = nullptr;
    int ticks = 0;
    std::function<bool(Context &)> onFirstRun;
    std::function<void()> beforeFirstSave;

private:
    Events &m_events;
};

// A program on a fresh folder with every part faked. The fakes stay reachable through raw pointers
// while the program owns them.
struct ProgramRig : ProgramFixture {
    explicit ProgramRig(int minuteMs = 20)
    {
        ctx->minuteMs = minuteMs;
        prompts.allowUnexpected = false;
    }

    // config.dat as a finished set-up leaves it, with the given check interval.
    void writeConfig(qint16 checkInterval)
    {
        ConfigRecord record = firstRecord(QStringLiteral("RororereVorid"));
        record.Pop3Server = QStringLiteral("pop.example.test");
        record.SmtpServer = QStringLiteral("smtp.example.test");
        record.UserName = QStringLiteral("user");
        record.Password = QStringLiteral("secret");
        record.CheckInterval = checkInterval;
        writeFile(QStringLiteral("config.dat"), encodeConfigRecord(record));
    }
    std::optional<ConfigRecord> storedConfig() const { return decodeConfigRecord(readFile(QStringLiteral("config.dat"))); }

    // With `realCheck` the program checks mail through it instead of the fake (mailCheck stays null).
    Program &make(std::unique_ptr<MailCheck> realCheck = nullptr)
    {
        Program::Parts parts;
        auto check = std::make_unique<FakeMailCheck>(events);
        auto servers = std::make_unique<FakeServers>(events);
        auto filter = std::make_unique<FakeFilter>(events);
        auto windows = std::make_unique<FakeWindows>(events);
        mailCheck = realCheck ? nullptr : check.get();
        this->servers = servers.get();
        this->filter = filter.get();
        this->windows = windows.get();
        if (realCheck)
            parts.mailCheck = std::move(realCheck);
        else
            parts.mailCheck = std::move(check);
        parts.servers = std::move(servers);
        parts.filter = std::move(filter);
        parts.windows = std::move(windows);
        parts.deliveredFolder = deliveredFolder;
        parts.end = [this](int code) { endCode = code; };
        program = std::make_unique<Program>(*ctx, test::databaseOf(*ctx), std::move(parts));
        return *program;
    }

    // Runs the start-up sequence to its end; returns its result.
    bool startUp() { return runTask(program->startUp()); }

    // Waits until the minute timer has ticked `count` more times.
    bool waitTicks(int count, int timeoutMs = 20000)
    {
        const int target = windows->ticks + count;
        return waitUntil([&] { return windows->ticks >= target; }, timeoutMs);
    }

    Events events;
    QString deliveredFolder;
    std::optional<int> endCode;
    std::unique_ptr<Program> program;
    FakeMailCheck *mailCheck = nullptr;
    FakeServers *servers = nullptr;
    FakeFilter *filter = nullptr;
    FakeWindows *windows = nullptr;
};

} // namespace ostrela::test
