// The window steps of start-up, the schedule and shutdown on the desktop, driven through the windows.
#include "ui/Form1.h"
#include "ui/ControlPanel.h"
#include "ui/Form2.h"
#include "ui/TrainLogos.h"
#include "tests/ui/DesktopRig.h"
#include "ui/PictureBox.h"

#include <QFile>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// Looks the button up among the control panel's children by object name; findChild gives null when
// no child has that name, and callers hand the result straight to QTest::mouseClick, so each name
// passed must exist on the panel.
QPushButton *panelButton(DesktopRig &rig, const char *name)
{
    return rig.desktop->controlPanel()->findChild<QPushButton *>(QLatin1String(name));
}

// Gives the whole file, or an empty array when it cannot be opened, so a missing log makes the
// later contains() checks fail instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Startup, WindowStepsOfAnInstalledFolder)
{
    DesktopRig rig;
    rig.trayPresent = true;
    // The 10 passed here is the interval expected back as CheckInterval in the record saved during
    // start-up.
    rig.install(10);
    {
        // The block rewrites the stored record with logo 5 before make(); the QFile goes out of
        // scope at the closing brace, so the bytes are flushed and closed before start-up reads
        // them.
        auto record = rig.storedConfig();
        record->LogoIndex = 5;
        QFile file(rig.path(QStringLiteral("config.dat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeConfigRecord(*record));
    }
    rig.make();
    ASSERT_TRUE(rig.startUp());

    ControlPanel *panel = rig.desktop->controlPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isSkinned());
    // With a tray present the panel ends start-up hidden; the next test checks the opposite case.
    EXPECT_FALSE(panel->isVisible()); // step 14
    EXPECT_TRUE(panel->logo()->image() == trainLogo(5));
    EXPECT_FALSE(panel->findChild<PictureBox *>(QStringLiteral("Picture3"))->image().isNull()); // step 10

    // Step 6's first save: the panel's size and the interval the dialog holds.
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ControlPanelWidth, panel->width());
    EXPECT_EQ(stored->ControlPanelHeight, panel->height());
    EXPECT_EQ(stored->CheckInterval, 10);
    // Only a start-up that reached its first save leaves the minute timer running; the
    // skin-failure test expects it stopped.
    EXPECT_TRUE(rig.program->minuteTimerActive());

    // Start-up opens the listener once and runs one mail check straight away.
    EXPECT_EQ(rig.servers->listens, 1);
    EXPECT_EQ(rig.mailCheck->started, 1);
    ASSERT_NE(rig.desktop->serverMonitor(), nullptr);
    EXPECT_TRUE(rig.desktop->serverMonitor()->isSkinned());
    EXPECT_FALSE(rig.desktop->serverMonitor()->isVisible());
    ASSERT_NE(rig.desktop->trayHost(), nullptr);
    // The tip ends with the POP3 server; "pop.example.test" is exactly 16 characters, so right(16)
    // compares just the server part.
    EXPECT_EQ(rig.desktop->trayHost()->icon()->toolTip().right(16), QStringLiteral("pop.example.test"));
    // No help page was browsed, because an installed folder asks none of the new-installation
    // questions.
    EXPECT_TRUE(rig.browsed.isEmpty());
    // Checks the box expectations, of which this test sets none.
    rig.boxes.verifyAllAsked();
}

// Without a tray the control panel stays on the screen after start-up, and the log says why.
TEST(Startup, WithoutATrayThePanelStaysOut)
{
    DesktopRig rig;
    rig.trayPresent = false;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    EXPECT_TRUE(rig.desktop->controlPanel()->isVisible());
    EXPECT_TRUE(readAll(rig.path(QStringLiteral("log.txt"))).contains("The desktop has no system tray"));
}

// A new installation asks about the mail program (step 12).
TEST(Startup, NewInstallationQuestions)
{
    // Each row gives, in order, a fragment of each expected question with the button to answer,
    // and whether the help page must open as a result.
    const struct {
        const char *name;
        QList<QPair<QString, QMessageBox::StandardButton>> answers;
        bool helpShown;
    } rows[] = {
        {"switched", {{"Did you remember to switch", QMessageBox::Yes}}, false},
        {"no instructions",
         {{"Did you remember to switch", QMessageBox::No},
          {"Would you like some instructions", QMessageBox::No},
          {"You will not receive any email in your inbox until you have done this.", QMessageBox::Ok}},
         false},
        {"instructions",
         {{"Did you remember to switch", QMessageBox::No},
          {"Would you like some instructions", QMessageBox::Yes},
          {"Access online HELP through the Ostrela browser?", QMessageBox::Yes}},
         true},
        {"instructions declined",
         {{"Did you remember to switch", QMessageBox::No},
          {"Would you like some instructions", QMessageBox::Yes},
          {"Access online HELP through the Ostrela browser?", QMessageBox::No}},
         false},
    };
    for (const auto &row : rows) {
        // Labels any failure inside the loop with the row's name.
        SCOPED_TRACE(row.name);
        // A fresh rig for each row, so boxes and browsing from one row cannot leak into the next.
        DesktopRig rig;
        // Only a config is written, not a full install; start-up then takes the new-installation
        // path that asks these questions.
        rig.writeConfig();
        // All answers are queued before make(), so each is ready when its box appears.
        for (const auto &answer : row.answers)
            rig.boxes.expect(answer.first, answer.second);
        rig.make();
        ASSERT_TRUE(rig.startUp());
        // The help question comes after start-up has gone on.
        ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == row.answers.size(); }, 5000));
        rig.boxes.verifyAllAsked();
        // Whatever the row, the first box is the same Yes/No question about switching to
        // localhost.
        EXPECT_EQ(rig.boxes.seen.first().text,
                  QStringLiteral("Did you remember to switch your email program\nfrom using your regular email "
                                 "servers over to using\n'localhost?'"));
        EXPECT_EQ(rig.boxes.seen.first().buttons, QMessageBox::Yes | QMessageBox::No);
        // Example: in the "instructions" row the third box, titled "clientconfig HELP", is
        // answered Yes, and the browser then gets the help file's local URL.
        if (row.helpShown) {
            EXPECT_EQ(rig.boxes.seen.last().title, QStringLiteral("clientconfig HELP"));
            ASSERT_TRUE(waitUntil([&] { return !rig.browsed.isEmpty(); }, 5000));
            EXPECT_EQ(rig.browsed.first().first, QStringLiteral("Online Help - clientconfig"));
            EXPECT_TRUE(rig.browsed.first().second.toLocalFile().endsWith(QStringLiteral("/help/clientconfig.html")));
        } else {
            // A short wait gives any late browse a chance to arrive before asserting that none
            // did.
            QTest::qWait(20);
            EXPECT_TRUE(rig.browsed.isEmpty());
        }
    }
}

// "Check For New Mail" while a check runs: the monitor shows, the pause ends, and the box says so.
TEST(Schedule, CheckForNewMailWhileACheckRuns)
{
    DesktopRig rig;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    // The check run at start-up counts as the first.
    ASSERT_EQ(rig.mailCheck->started, 1);

    // With the gate closed the next check stays running until it is released.
    rig.mailCheck->gate.open = false;
    // The pause is set by hand so the click can be seen to clear it.
    rig.ctx->run.checksPaused = true;
    QTest::mouseClick(panelButton(rig, "Command2"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.mailCheck->started == 2; }));
    EXPECT_TRUE(rig.desktop->serverMonitor()->isVisible());
    EXPECT_FALSE(rig.ctx->run.checksPaused);

    // A second click while the check still runs must raise only the Info box; started stays at 2.
    rig.boxes.expect(QStringLiteral("Transaction already in progress!"));
    QTest::mouseClick(panelButton(rig, "Command2"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 1; }));
    EXPECT_EQ(rig.boxes.seen[0].title, QStringLiteral("Info"));
    EXPECT_EQ(rig.boxes.seen[0].text, QStringLiteral("Transaction already in progress!"));
    EXPECT_EQ(rig.boxes.seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(rig.mailCheck->started, 2);

    // Releasing the gate lets the start-up and manual checks both finish, so finished reaches 2
    // and a later click is free to start a third check.
    rig.mailCheck->gate.release();
    ASSERT_TRUE(waitUntil([&] { return rig.mailCheck->finished == 2; }));
    QTest::mouseClick(panelButton(rig, "Command2"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.mailCheck->finished == 3; }));
    rig.boxes.verifyAllAsked();
}

// Shift with any key in the panel pauses automatic checks; the next "Check For New Mail" resumes them.
TEST(Schedule, ShiftPauseEndsWithCheckForNewMail)
{
    // The argument makes one "minute" 40 ms long, and install(1) sets a one-minute interval, so an
    // automatic check is due every 40 ms.
    DesktopRig rig(40);
    rig.install(1);
    rig.make();
    ASSERT_TRUE(rig.startUp());
    // The panel is shown so the key press reaches its button.
    rig.desktop->showControlPanel();
    QTest::keyClick(panelButton(rig, "Command4"), Qt::Key_X, Qt::ShiftModifier);
    ASSERT_TRUE(rig.ctx->run.checksPaused);
    const int before = rig.mailCheck->started;
    QTest::qWait(200); // several one-"minute" periods of 40 ms: no automatic check while paused
    EXPECT_EQ(rig.mailCheck->started, before);

    QTest::mouseClick(panelButton(rig, "Command2"), Qt::LeftButton);
    EXPECT_FALSE(rig.ctx->run.checksPaused);
    // With before at n, the click starts check n+1, and the 40 ms timer, no longer paused, starts
    // n+2.
    ASSERT_TRUE(waitUntil([&] { return rig.mailCheck->started >= before + 2; })); // manual, then automatic
}

// A skin that cannot be loaded: the "Fatal Error" box, no first save, no countdown.
TEST(Startup, SkinFailureLeavesTheTimerStopped)
{
    DesktopRig rig;
    rig.install();
    auto record = rig.storedConfig();
    record->SkinName = QStringLiteral("NoSuchSkin");
    record->CheckInterval = 4; // not offered by the dialog: left as it is until the first save
    QFile file(rig.path(QStringLiteral("config.dat")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeConfigRecord(*record));
    // Closed before make(), so the record with the unknown skin is on disk when start-up reads it.
    file.close();
    // One box for each window that wears the skin: the control panel and the server monitor, which
    // says "Error!" too.
    rig.boxes.expect(QStringLiteral("Unable to load skin."));
    rig.boxes.expect(QStringLiteral("Unable to load skin."));
    rig.boxes.expect(QStringLiteral("Error!"));
    rig.make();
    ASSERT_TRUE(rig.startUp());
    // Waits for all three boxes: two "Unable to load skin." boxes and then "Error!".
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 3; }));
    EXPECT_EQ(rig.boxes.seen[2].title, QStringLiteral("Error"));
    EXPECT_EQ(rig.boxes.seen[2].text, QStringLiteral("Error!"));
    // The first box carries the path that was searched, built from the source folder and the skin
    // name.
    EXPECT_EQ(rig.boxes.seen[0].title, QStringLiteral("Fatal Error"));
    EXPECT_EQ(rig.boxes.seen[0].text, QStringLiteral("Unable to load skin. \nReason: Can't find ") +
                                          QStringLiteral(OSTRELA_SOURCE_DIR "/skins/NoSuchSkin/skin.ini!"));
    // Neither skin nor timer is set up, and the stored CheckInterval of 4 is left unsaved.
    EXPECT_FALSE(rig.desktop->controlPanel()->isSkinned());
    EXPECT_FALSE(rig.program->minuteTimerActive());
    rig.boxes.verifyAllAsked();
}

// With no install and no config, start-up treats this as a first run and hands over to the wizard.
TEST(Startup, FirstRunGoesToTheWizard)
{
    DesktopRig rig;
    rig.make();
    bool wizardShown = false;
    rig.desktop->setFirstRunWizard([&](Context &ctx, Program &program) -> QCoro::Task<bool> {
        wizardShown = true;
        ctx.run.checksPaused = true;
        program.setMinuteTimerEnabled(false);
        co_return true;
    });
    ASSERT_TRUE(rig.startUp());
    EXPECT_TRUE(wizardShown);
    EXPECT_TRUE(rig.boxes.seen.isEmpty()) << "the first-start question waits for the wizard's Finish";
    EXPECT_EQ(rig.mailCheck->started, 0); // paused by the wizard
    EXPECT_FALSE(rig.program->minuteTimerActive());
    EXPECT_TRUE(rig.desktop->controlPanel()->isSkinned());
}

// No wizard is set, so the first run cannot go on: a box, a false start-up, end code 2, and no
// config written.
TEST(Startup, FirstRunWithoutAWizardStops)
{
    DesktopRig rig;
    rig.make();
    rig.boxes.expect(QStringLiteral("no setup wizard"));
    EXPECT_FALSE(rig.startUp());
    EXPECT_EQ(rig.endCode, 2);
    EXPECT_FALSE(QFileInfo::exists(rig.path(QStringLiteral("config.dat"))));
}

TEST(Shutdown, ExitFromThePanel)
{
    DesktopRig rig;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    // The stats file is removed first, so finding it afterwards shows Exit wrote it.
    QFile::remove(rig.path(QStringLiteral("stats.dat")));
    // Command5 is the panel's exit button; its log line ends with CRLF.
    QTest::mouseClick(panelButton(rig, "Command5"), Qt::LeftButton);
    EXPECT_EQ(rig.endCode, 0);
    EXPECT_TRUE(QFileInfo::exists(rig.path(QStringLiteral("stats.dat"))));
    EXPECT_TRUE(readAll(rig.path(QStringLiteral("log.txt"))).contains("Operator initiated shutdown.\r\n"));
    // Exit also hides the tray icon.
    EXPECT_FALSE(rig.desktop->trayHost()->icon()->isVisible());
}

} // namespace
