// The mail-check schedule with a short minute: intervals, the first save's interval rules, the
// guards of automatic checks, the listener watchdog, manual checks and postponing.

#include "ShellFakes.h"
#include "tests/support/TestDatabase.h"

#include "mail/MailDatabase.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct Schedule : ProgramRig {
    explicit Schedule(int minuteMs = 20) : ProgramRig(minuteMs) {}

    // Start-up on a set-up folder with the given stored interval; records the tick of each check.
    void start(qint16 storedInterval)
    {
        writeConfig(storedInterval);
        test::databaseOf(*ctx).ensureDatabase();
        make();
        mailCheck->onCheck = [this] { checkTicks.append(windows->ticks + 1); };
        ASSERT_TRUE(startUp());
        checkTicks.clear(); // the check of start-up comes at once, before any tick
        ASSERT_EQ(mailCheck->started, 1);
    }

    QList<int> checkTicks;
};

} // namespace

// --- intervals ------------------------------------------------------------------------------------

class OfferedInterval : public ::testing::TestWithParam<int> {};

TEST_P(OfferedInterval, ChecksEveryIntervalAndKeepsItStored)
{
    const qint16 n = qint16(GetParam());
    Schedule s(n >= 15 ? 10 : 20);
    s.start(n);
    EXPECT_EQ(s.ctx->run.minutesPerCheck, n);
    ASSERT_TRUE(s.waitTicks(2 * n));
    EXPECT_EQ(s.checkTicks, (QList<int>{n, 2 * n}));
    ASSERT_TRUE(s.storedConfig());
    EXPECT_EQ(s.storedConfig()->CheckInterval, n) << "the interval survives a restart";
}

INSTANTIATE_TEST_SUITE_P(Intervals, OfferedInterval, ::testing::Values(1, 2, 3, 5, 10, 15, 30));

struct StoredOddInterval {
    qint16 stored;
    bool timerRunsBeforeFirstSave; // only 0 is mended by the load itself
};

class OddInterval : public ::testing::TestWithParam<StoredOddInterval> {};

TEST_P(OddInterval, BecomesThreeMinutesAtTheFirstSave)
{
    const StoredOddInterval row = GetParam();
    Schedule s;
    s.writeConfig(row.stored);
    test::databaseOf(*s.ctx).ensureDatabase();
    s.make();
    std::optional<bool> timerBeforeSave;
    s.windows->beforeFirstSave = [&] { timerBeforeSave = s.program->minuteTimerActive(); };
    s.mailCheck->onCheck = [&] { s.checkTicks.append(s.windows->ticks + 1); };
    ASSERT_TRUE(s.startUp());
    s.checkTicks.clear();

    EXPECT_EQ(timerBeforeSave, row.timerRunsBeforeFirstSave);
    EXPECT_EQ(s.ctx->run.minutesPerCheck, 3);
    EXPECT_EQ(s.ctx->config.CheckInterval, 3);
    ASSERT_TRUE(s.storedConfig());
    EXPECT_EQ(s.storedConfig()->CheckInterval, 3);
    ASSERT_TRUE(s.waitTicks(6));
    EXPECT_EQ(s.checkTicks, (QList<int>{3, 6}));
}

INSTANTIATE_TEST_SUITE_P(Intervals, OddInterval,
                         ::testing::Values(StoredOddInterval{0, true}, StoredOddInterval{4, false},
                                           StoredOddInterval{7, false}, StoredOddInterval{-1, false},
                                           StoredOddInterval{31, false}));

// --- what blocks automatic checks, and what does not -------------------------------------------------

struct Block {
    const char *name;
    bool paused;
    bool suspended;
};

class BlockedChecks : public ::testing::TestWithParam<Block> {};

TEST_P(BlockedChecks, StopAutomaticChecksButNotTheWatchdogOrAManualCheck)
{
    const Block row = GetParam();
    Schedule s;
    s.start(2);
    s.ctx->run.checksPaused = row.paused;
    s.ctx->run.mailCheckSuspended = row.suspended;
    const int listensBefore = s.servers->listens;

    ASSERT_TRUE(s.waitTicks(4));
    EXPECT_TRUE(s.checkTicks.isEmpty());
    EXPECT_EQ(s.servers->listens, listensBefore + 2) << "the watchdog opens the closed listener at each expiry";

    s.prompts.allowUnexpected = false;
    runTask(s.program->checkForNewMail());
    EXPECT_EQ(s.mailCheck->started, 2) << "a manual check runs";
    EXPECT_FALSE(s.ctx->run.checksPaused) << "a manual check ends a pause";
    EXPECT_EQ(s.ctx->run.mailCheckSuspended, row.suspended) << "nothing ends a suspension";
    EXPECT_EQ(s.prompts.shown, (QList<Prompts::Window>{Prompts::Window::ServerMonitor}));

    s.checkTicks.clear();
    ASSERT_TRUE(s.waitTicks(4));
    if (row.suspended)
        EXPECT_TRUE(s.checkTicks.isEmpty());
    else
        EXPECT_EQ(s.checkTicks.size(), 2) << "automatic checks resume after the manual one";
}

INSTANTIATE_TEST_SUITE_P(Guards, BlockedChecks,
                         ::testing::Values(Block{"paused", true, false}, Block{"suspended", false, true},
                                           Block{"both", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Schedule, SuspensionByACheckHoldsForTheRestOfTheRun)
{
    Schedule s;
    s.start(1);
    s.mailCheck->onCheck = [&] {
        s.checkTicks.append(s.windows->ticks + 1);
        s.ctx->run.mailCheckSuspended = true; // the too-many-messages notice
    };
    ASSERT_TRUE(s.waitTicks(4));
    EXPECT_EQ(s.checkTicks, (QList<int>{1}));
}

struct ListenerState {
    LocalServers::SocketState state;
    bool reopened;
};

class Watchdog : public ::testing::TestWithParam<ListenerState> {};

TEST_P(Watchdog, ReopensOnlyAListenerThatIsNeitherListeningNorConnected)
{
    const ListenerState row = GetParam();
    Schedule s;
    s.start(1);
    s.servers->state = row.state;
    const int before = s.servers->listens;
    ASSERT_TRUE(s.waitTicks(3));
    EXPECT_EQ(s.servers->listens - before, row.reopened ? 3 : 0);
    EXPECT_EQ(s.checkTicks.size(), 3);
}

INSTANTIATE_TEST_SUITE_P(States, Watchdog,
                         ::testing::Values(ListenerState{LocalServers::Closed, true},
                                           ListenerState{LocalServers::Listening, false},
                                           ListenerState{LocalServers::Connected, false}));

// --- a check that is running ---------------------------------------------------------------------

TEST(Schedule, ARunningCheckRefusesAManualCheckAndSkipsAutomaticOnes)
{
    Schedule s;
    s.writeConfig(1);
    test::databaseOf(*s.ctx).ensureDatabase();
    s.make();
    s.mailCheck->gate.open = false; // the start-up check stays in its conversation
    bool startedUp = false;
    auto starting = [](Program &p, bool &done) -> QCoro::Task<> {
        co_await p.startUp();
        done = true;
    }(*s.program, startedUp);

    ASSERT_TRUE(waitUntil([&] { return s.mailCheck->started == 1; }));
    EXPECT_TRUE(s.program->isCheckRunning());
    s.prompts.expect(QStringLiteral("Transaction already in progress!"));
    runTask(s.program->checkForNewMail());
    ASSERT_EQ(s.prompts.asked.size(), 1);
    EXPECT_EQ(s.prompts.asked[0].box.title, QStringLiteral("Info"));
    EXPECT_EQ(s.prompts.asked[0].box.buttons, Prompts::Buttons::Ok);

    ASSERT_TRUE(s.waitTicks(3));
    EXPECT_EQ(s.mailCheck->started, 1) << "ticks start no second check while one runs";
    EXPECT_FALSE(startedUp) << "start-up waits for its check to end";

    s.mailCheck->gate.release();
    ASSERT_TRUE(waitUntil([&] { return startedUp; }));
    EXPECT_FALSE(s.program->isCheckRunning());
    ASSERT_TRUE(s.waitTicks(2));
    EXPECT_GE(s.mailCheck->started, 2);
    s.prompts.verifyAllAsked();
}

// --- postponing ------------------------------------------------------------------------------------

struct Postponer {
    const char *name;
    std::function<void(Context &)> act;
};

class Postpone : public ::testing::TestWithParam<Postponer> {};

TEST_P(Postpone, RestartsTheCountdownAtAFullInterval)
{
    Schedule s(40);
    s.start(3);
    ASSERT_TRUE(s.waitTicks(2));
    GetParam().act(*s.ctx); // right after tick 2, long before tick 3
    ASSERT_TRUE(s.waitTicks(3));
    EXPECT_EQ(s.checkTicks, (QList<int>{5}));
}

INSTANTIATE_TEST_SUITE_P(Saves, Postpone,
                         ::testing::Values(Postponer{"resizeOrApply", [](Context &c) { saveSettings(c); }},
                                           Postponer{"dialogClosed", [](Context &c) { takeSettings(c); }},
                                           Postponer{"intervalSet", [](Context &c) { c.setCheckInterval(3); }}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the wizard's switch ---------------------------------------------------------------------------

TEST(Schedule, ADisabledTimerStaysStoppedWhenTheIntervalIsSetAndRunsAgainWhenEnabled)
{
    Schedule s;
    s.start(1);
    s.program->setMinuteTimerEnabled(false);
    s.ctx->setCheckInterval(1);
    EXPECT_FALSE(s.program->minuteTimerActive());
    const int ticks = s.windows->ticks;
    EXPECT_FALSE(waitUntil([&] { return s.windows->ticks > ticks; }, 150));

    s.servers->state = LocalServers::Closed;
    const int listens = s.servers->listens;
    s.program->setMinuteTimerEnabled(true);
    EXPECT_TRUE(s.program->minuteTimerActive());
    ASSERT_TRUE(s.waitTicks(1));
    EXPECT_EQ(s.servers->listens, listens + 1) << "the first expiry opens the listeners";
    EXPECT_EQ(s.checkTicks.size(), 1) << "and checks in the same tick";
}

TEST(Schedule, EnablingATimerWhoseIntervalWasNeverSetStartsNothing)
{
    ProgramRig rig;
    rig.make();
    rig.program->setMinuteTimerEnabled(false);
    rig.program->setMinuteTimerEnabled(true);
    EXPECT_FALSE(rig.program->minuteTimerActive());
}

TEST(Schedule, ACheckRunsUntilTheFilesItStoredAreFiltered)
{
    Schedule s;
    s.writeConfig(1);
    test::databaseOf(*s.ctx).ensureDatabase();
    s.make();
    bool startedUp = false;
    auto starting = [](Program &p, bool &done) -> QCoro::Task<> {
        co_await p.startUp();
        done = true;
    }(*s.program, startedUp);
    ASSERT_TRUE(waitUntil([&] { return startedUp; }));

    for (const char *name : {"a.txt", "b.txt"})
        s.writeFile(QStringLiteral("incoming/") + QLatin1String(name), "From: x\r\n\r\nbody\r\n.\r\n");
    s.mailCheck->stored = {s.path(QStringLiteral("incoming/a.txt")), s.path(QStringLiteral("incoming/b.txt"))};
    s.filter->gate.open = false;
    s.events.clear();
    bool checked = false;
    auto check = [](Program &p, bool &done) -> QCoro::Task<> {
        co_await p.checkForNewMail();
        done = true;
    }(*s.program, checked);
    ASSERT_TRUE(waitUntil([&] { return s.events.contains(QStringLiteral("filter:a.txt")); }));
    EXPECT_FALSE(s.mailCheck->isRunning()) << "the conversation is over";
    EXPECT_TRUE(s.program->isCheckRunning()) << "but its files wait in the chain";
    s.prompts.expect(QStringLiteral("Transaction already in progress!"));
    runTask(s.program->checkForNewMail());

    s.filter->gate.release();
    ASSERT_TRUE(waitUntil([&] { return checked; }));
    EXPECT_FALSE(s.program->isCheckRunning());
    const QStringList handedOver = s.events.filter(QRegularExpression(QStringLiteral("^(filter|status):")));
    EXPECT_EQ(handedOver, (QStringList{QStringLiteral("filter:a.txt"), QStringLiteral("filter:b.txt"),
                                       QStringLiteral("status:Finished with email queue.")}));
    s.prompts.verifyAllAsked();
}
