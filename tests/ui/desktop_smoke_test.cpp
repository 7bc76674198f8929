// The real program on a real X desktop (Xvfb) with a system tray (trayer): it starts into the tray,
// a double click on its icon shows the control panel, "Check For New Mail" shows the server monitor
// with the traffic of a scripted POP3 server, the tray menu counts the pending mail and its pending
// item opens the database manager with rows coloured by their tags, and the menu's "Exit" ends the
// program. Screenshots of each step are saved in the build folder's "screenshots" folder.
#include "app/DesktopPlatform.h"
#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "settings/Settings.h"
#include "settings/Context.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Dovecot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

using namespace ostrela;
using namespace ostrela::test;

namespace {

const QString kScreenshots = QStringLiteral(OSTRELA_BIN_DIR "/../screenshots");

bool hasTools()
{
    for (const char *tool : {"Xvfb", "trayer", "xdotool", "import", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

// A POP3 mailbox answering one conversation after another: empty, or holding one message from an
// unknown sender until it is deleted.
class ScriptedMailbox : public QTcpServer {
public:
    explicit ScriptedMailbox(bool withMessage) : deleted(!withMessage)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = nextPendingConnection()) {
                peer->write("+OK test mailbox ready\r\n");
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer] { answer(peer); });
                connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    bool deleted;

private:
    static QByteArray message()
    {
        return "From: Stranger <stranger@unknown.example>\r\nTo: smoke@example.test\r\n"
               "Subject: Are we still on for Tuesday\r\nDate: Wed, 5 Jun 2024 10:00:00 +0000\r\n\r\n"
               "Shall I bring the maps?\r\n";
    }
    void answer(QTcpSocket *peer)
    {
        while (peer->canReadLine()) {
            const QByteArray command = peer->readLine().trimmed().toUpper();
            if (command.startsWith("STAT")) {
                peer->write(deleted ? "+OK 0 0\r\n" : "+OK 1 " + QByteArray::number(message().size()) + "\r\n");
            } else if (command.startsWith("UIDL") || command.startsWith("LIST")) {
                const QByteArray item = command.startsWith("UIDL") ? QByteArray("stranger-1")
                                                                     : QByteArray::number(message().size());
                peer->write(deleted ? "+OK\r\n.\r\n" : "+OK\r\n1 " + item + "\r\n.\r\n");
            } else if (command.startsWith("RETR") && !deleted) {
                peer->write("+OK " + QByteArray::number(message().size()) + " octets\r\n" + message() + ".\r\n");
            } else if (command.startsWith("DELE")) {
                deleted = true;
                peer->write("+OK\r\n");
            } else if (command.startsWith("QUIT")) {
                peer->write("+OK bye\r\n");
                peer->disconnectFromHost();
                return;
            } else {
                peer->write("+OK\r\n");
            }
        }
    }
};

struct Window {
    qulonglong id = 0;
    QRect geometry;
};

class XDesktop {
public:
    XDesktop()
    {
        for (int n = 91; n < 99 && m_display.isEmpty(); ++n) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                m_display = QStringLiteral(":%1").arg(n);
        }
        if (m_display.isEmpty())
            return;
        m_x.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
        m_ready = waitUntil([&] { return QFileInfo::exists(socket); }, 10000);
        if (!m_ready)
            return;
        m_tray.setProcessEnvironment(environment());
        m_tray.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                      QStringLiteral("--heighttype"), QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("28"),
                      QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--tint"), QStringLiteral("0x404040")});
        m_ready = m_tray.waitForStarted(5000);
    }
    ~XDesktop()
    {
        for (QProcess *p : {&m_tray, &m_x}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    bool ready() const { return m_ready; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }

    QString run(const QString &program, const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList &arguments) const { return run(QStringLiteral("xdotool"), arguments); }
    // The text of the desktop's clipboard ("clipboard") or of its mouse selection ("primary").
    QString clipboard(const QString &selection = QStringLiteral("clipboard")) const
    {
        return run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), selection});
    }

    // Every visible window of the program.
    QList<Window> windows() const
    {
        QList<Window> found;
        const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--classname"), QStringLiteral("ostrela")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids)
            found.append(Window{id.toULongLong(), geometryOf(id)});
        return found;
    }
    QRect geometryOf(const QString &id) const
    {
        // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." (and SCREEN)
        QHash<QString, int> values;
        for (const QString &line :
             xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n'))) {
            const QStringList pair = line.split(QLatin1Char('='));
            if (pair.size() == 2)
                values.insert(pair[0], pair[1].toInt());
        }
        return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                     values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }

    // Visible windows of the program whose name matches exactly.
    std::optional<Window> window(const QString &name) const
    {
        const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--classname"), QStringLiteral("ostrela")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (xdotool({QStringLiteral("getwindowname"), id}) != name)
                continue;
            // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." (and SCREEN)
            QHash<QString, int> values;
            for (const QString &line :
                 xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n'))) {
                const QStringList pair = line.split(QLatin1Char('='));
                if (pair.size() == 2)
                    values.insert(pair[0], pair[1].toInt());
            }
            const QRect geometry(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
            if (geometry.width() >= 8 && geometry.height() >= 8)
                return Window{id.toULongLong(), geometry};
        }
        return std::nullopt;
    }
    std::optional<Window> waitForWindow(const QString &name, int timeoutMs = 15000) const
    {
        std::optional<Window> found;
        waitUntil([&] { return (found = window(name)).has_value(); }, timeoutMs);
        return found;
    }

    void click(QPoint at, int button = 1, int repeat = 1) const
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"), QStringLiteral("80"),
                 QString::number(button)});
    }
    void key(const QString &keys) const { xdotool({QStringLiteral("key"), keys}); }
    void type(const QString &text) const
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    // Keyboard input goes to this window (there is no window manager to give it).
    void focus(const Window &window) const
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.id)});
    }
    bool isShown(const Window &window) const
    {
        for (const Window &w : windows()) {
            if (w.id == window.id)
                return true;
        }
        return false;
    }

    // Every visible window of the program with this name.
    QList<Window> windowsNamed(const QString &name) const
    {
        QList<Window> found;
        for (const Window &w : windows()) {
            if (w.geometry.width() >= 8 && w.geometry.height() >= 8 &&
                xdotool({QStringLiteral("getwindowname"), QString::number(w.id)}) == name)
                found.append(w);
        }
        return found;
    }

    // A click, repeated (three times at most) while `done` does not come true within `waitMs`, as a
    // user clicks again on a button that did not answer on a busy machine.
    bool clickUntil(QPoint at, const std::function<bool()> &done, int waitMs = 5000) const
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0 && done())
                return true;
            click(at);
            if (waitUntil(done, waitMs))
                return true;
        }
        return false;
    }

    // Answers a message box with a key (a button's underlined letter, or Return for its default)
    // until the box is gone.
    bool answer(const Window &box, const QString &keys) const
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            focus(box);
            key(keys);
            if (waitUntil([&] { return !isShown(box); }, 4000))
                return true;
        }
        return false;
    }

    // A right click on the tray icon until its menu is on the screen: a new window of the program.
    // Under a busy machine a click now and then reaches the icon before it takes input, as a user's
    // would; the user clicks again, and so does this, three times at most.
    bool openTrayMenu(const Window &icon) const { return openMenu(icon.geometry.center()); }
    // The same for a pop-up menu opened by a right click at `at`.
    bool openMenu(QPoint at) const
    {
        QSet<quint64> before;
        for (const Window &w : windows())
            before.insert(w.id);
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(at, 3);
            const bool open = waitUntil([&] {
                for (const Window &w : windows()) {
                    if (!before.contains(w.id) && w.geometry.height() > 40)
                        return true;
                }
                return false;
            }, 3000);
            if (open) {
                QTest::qWait(300); // let it paint
                return true;
            }
        }
        return false;
    }

    QImage screenshot(const QString &name) const
    {
        QDir().mkpath(kScreenshots);
        const QString path = QDir(kScreenshots).filePath(name);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
        return QImage(path);
    }

private:
    QString m_display;
    QProcess m_x;
    QProcess m_tray;
    bool m_ready = false;
};

// A headless Wayland compositor (weston) with its screenshooter, with or without XWayland.
class WestonDesktop {
public:
    explicit WestonDesktop(bool xwayland)
    {
        if (!m_runtime.isValid())
            return;
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QStringList arguments = {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                                 QStringLiteral("--socket=ostrela-test"), QStringLiteral("--width=1024"),
                                 QStringLiteral("--height=768"), QStringLiteral("--idle-time=0"),
                                 QStringLiteral("--debug")}; // --debug lets the screenshooter in
        if (xwayland)
            arguments.append(QStringLiteral("--xwayland"));
        m_weston.setProcessEnvironment(environment());
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        m_weston.setWorkingDirectory(m_runtime.path());
        m_weston.start(QStringLiteral("weston"), arguments);
        const QString socket = m_runtime.filePath(QStringLiteral("ostrela-test"));
        m_ready = m_weston.waitForStarted(5000) && waitUntil([&] { return QFileInfo::exists(socket); }, 15000);
        if (m_ready && xwayland) {
            // "xserver listening on display :N"
            m_ready = waitUntil([&] {
                m_output += m_weston.readAll();
                const qsizetype at = m_output.indexOf("listening on display :");
                if (at < 0)
                    return false;
                m_display = QString::fromLatin1(m_output.mid(at + 21).split('\n').first().trimmed());
                return true;
            }, 15000);
        }
    }
    ~WestonDesktop()
    {
        if (m_weston.state() != QProcess::NotRunning) {
            m_weston.terminate();
            if (!m_weston.waitForFinished(5000))
                m_weston.kill();
            m_weston.waitForFinished(3000);
        }
    }
    bool ready() const { return m_ready; }
    const QString &display() const { return m_display; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("ostrela-test"));
        if (!m_display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }

    // The whole output through weston-screenshooter, saved under `name` in the screenshots folder.
    QImage screenshot(const QString &name) const
    {
        QDir shots(m_runtime.filePath(QStringLiteral("shots")));
        shots.mkpath(QStringLiteral("."));
        QProcess shooter;
        shooter.setProcessEnvironment(environment());
        shooter.setWorkingDirectory(shots.path());
        shooter.start(QStringLiteral("weston-screenshooter"), QStringList());
        shooter.waitForFinished(10000);
        const QStringList taken = shots.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
        if (taken.isEmpty())
            return QImage();
        QDir().mkpath(kScreenshots);
        const QString path = QDir(kScreenshots).filePath(name);
        QFile::remove(path);
        QFile::rename(shots.filePath(taken.first()), path);
        return QImage(path);
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_weston;
    QByteArray m_output;
    QString m_display;
    bool m_ready = false;
};

// Share of the area's pixels with more than `minimum` distinct colours around, and none pure black.
int distinctColours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

double shareOf(const QImage &image, const QRect &area, QRgb colour)
{
    int hits = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++all;
            hits += image.pixel(x, y) == colour;
        }
    }
    return all ? double(hits) / all : 0;
}

// A set-up program folder: settings pointing at the scripted mailbox, free local ports, a mail
// database with three messages waiting for review.
void prepareFolder(const QString &folder, quint16 mailboxPort, bool withMail = true)
{
    ScriptedPrompts prompts;
    Context ctx(folder, &prompts);
    ConfigRecord record = firstRecord(QStringLiteral("RororereVorid"));
    record.Pop3Server = QStringLiteral("127.0.0.1");
    record.Pop3ServerPort = QString::number(mailboxPort);
    record.SmtpServer = QStringLiteral("127.0.0.1");
    // The DNSBL check learns the mail server's address from a connection to it; any port that
    // listens serves.
    if (!withMail)
        record.SmtpServerPort = QString::number(mailboxPort);
    record.UserName = QStringLiteral("smoke");
    record.Password = QStringLiteral("test-password");
    record.CheckInterval = 30;
    record.Pop3LocalPort = QString::number(freeTcpPort());
    record.SmtpLocalPort = QString::number(freeTcpPort());
    QFile config(ctx.path(QStringLiteral("config.dat")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(encodeConfigRecord(record));
    config.close();
    QFile options(ctx.path(QStringLiteral("options.dat")));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("Pop3Tls=None\r\n"); // the scripted mailbox speaks plain POP3
    options.close();
    MailDatabase &db = test::databaseOf(ctx);
    ASSERT_TRUE(db.ensureDatabase());
    if (!withMail) {
        // No DNSBL zones: a check here must not wait for look-ups that cannot be answered.
        QFile lists(ctx.path(QStringLiteral("BLs.dat")));
        ASSERT_TRUE(lists.open(QIODevice::WriteOnly));
        lists.write("----\r\n");
        // Empty word lists: nothing scores.
        for (const char *name : {"near.txt", "single.txt"}) {
            QFile words(ctx.path(QLatin1String(name)));
            ASSERT_TRUE(words.open(QIODevice::WriteOnly));
        }
        return;
    }
    // Waiting mail, one of it tagged by the Base64 test, and rejected mail with every filter's tag.
    const struct {
        Table table;
        const char *from;
        const char *alias;
        const char *topic;
    } rows[] = {
        {Table::PendingEmail, "someone0@example.test", "Someone", "Hello 0"},
        {Table::PendingEmail, "someone1@example.test", "", "Hello 1"},
        {Table::PendingEmail, "news@example.test", "Newsletter", "[B64]Encoded newsletter"},
        {Table::PendingEmail, "someone2@example.test", "", "Hello 2"},
        {Table::RejectedEmail, "pills@spam.example", "", "[WORDS]Cheap pills"},
        {Table::RejectedEmail, "x@listed.example", "", "[DNSRBL]You won"},
        {Table::RejectedEmail, "boss@blocked.example", "Boss", "[BL]Meeting"},
        {Table::RejectedEmail, "b64@spam.example", "", "[B64]Offer"},
        {Table::RejectedEmail, "js@spam.example", "", "[SCRIPT]Click here"},
        {Table::RejectedEmail, "pixel@spam.example", "", "[OFFSITE]Newsletter"},
        {Table::RejectedEmail, "ok@spam.example", "", "Re: [BL] not a tag here"},
    };
    int n = 0;
    for (const auto &r : rows) {
        const QString name = QStringLiteral("m%1.txt").arg(n);
        QFile message(ctx.path(name));
        ASSERT_TRUE(message.open(QIODevice::WriteOnly));
        message.write("+OK\r\nFrom: " + QByteArray(r.from) + "\r\nSubject: " + QByteArray(r.topic) + "\r\n\r\nHi.\r\n.\r\n");
        MailRow row;
        row.FromAddress = QLatin1String(r.from);
        row.FromAlias = QLatin1String(r.alias);
        row.Topic = QLatin1String(r.topic);
        row.TimeDate = QStringLiteral("2024-06-05 10:00:%1").arg(n, 2, 10, QLatin1Char('0'));
        row.Size = double(message.size());
        row.URI = ctx.path(name);
        ASSERT_TRUE(db.insertMail(r.table, row));
        ++n;
    }
}

// Puts an opener that appends each address it is asked to open to `record` in `top`/bin, first on
// the PATH of `env`, where the program finds it as the desktop's opener.
void useRecordingOpener(const QString &top, const QString &record, QProcessEnvironment &env)
{
    QDir(top).mkpath(QStringLiteral("bin"));
    QFile opener(QDir(top).filePath(QStringLiteral("bin/xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"$1\" >> '" + record.toUtf8() + "'\n");
    opener.close();
    opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    env.insert(QStringLiteral("PATH"), QDir(top).filePath(QStringLiteral("bin")) + QLatin1Char(':') +
                                           env.value(QStringLiteral("PATH")));
}

// The program built beside the tests, started on `folder` in `env`.
void startOstrela(QProcess &ostrela, const QProcessEnvironment &env, const QString &folder)
{
    const QString program = QStringLiteral(OSTRELA_BIN_DIR "/ostrela");
    ASSERT_TRUE(QFileInfo::exists(program)) << "build the ostrela target first";
    ostrela.setProcessEnvironment(env);
    ostrela.setProcessChannelMode(QProcess::ForwardedChannels);
    ostrela.start(program, {QStringLiteral("--folder"), folder});
    ASSERT_TRUE(ostrela.waitForStarted(5000));
}

// The log of the program folder.
QByteArray logOf(const QString &folder)
{
    QFile log(QDir(folder).filePath(QStringLiteral("log.txt")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

TEST(DesktopSmoke, TrayControlPanelMonitorAndExit)
{
    if (!hasTools())
        GTEST_SKIP() << "Xvfb, trayer, xdotool, import (imagemagick) or xprop (x11-utils) is missing";
    XDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ScriptedMailbox mailbox(false);
    ASSERT_TRUE(mailbox.isListening());
    QTemporaryDir folder;
    prepareFolder(folder.path(), mailbox.serverPort());

    QProcess ostrela;
    ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, desktop.environment(), folder.path()));

    // Start-up ends in the tray, with no window on the screen.
    const auto icon = desktop.waitForWindow(QStringLiteral("ostrela"));
    ASSERT_TRUE(icon) << "no tray icon";
    EXPECT_GE(icon->geometry.left(), 900); // inside trayer's panel at the top right
    EXPECT_FALSE(desktop.window(QStringLiteral("Ostrela Control Panel")));
    const QImage atStart = desktop.screenshot(QStringLiteral("desktop-tray.png"));
    EXPECT_GT(distinctColours(atStart, icon->geometry), 8) << "the icon is not drawn";

    desktop.click(icon->geometry.center(), 1, 2);
    const auto panel = desktop.waitForWindow(QStringLiteral("Ostrela Control Panel"));
    ASSERT_TRUE(panel) << "the double click did not show the control panel";
    QTest::qWait(500); // let it paint
    const QImage shown = desktop.screenshot(QStringLiteral("desktop-controlpanel.png"));
    const QRect area = panel->geometry.intersected(shown.rect());
    EXPECT_GT(shareOf(shown, area, qRgb(236, 240, 246)), 0.3) << "the skin's background is missing";
    EXPECT_GT(distinctColours(shown, area), 200) << "logo, titles and buttons are missing";
    EXPECT_LT(std::abs(area.center().x() - 512), 40) << "the panel is not centred";
    const QString states = desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel->id),
                                                                 QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(states.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"))) << "in the task list: " << states.toStdString();

    // "Check For New Mail": the middle button of the upper row.
    desktop.click(QPoint(panel->geometry.center().x(), panel->geometry.bottom() - 80));
    const auto monitor = desktop.waitForWindow(QStringLiteral("Email Server Monitor"));
    ASSERT_TRUE(monitor) << "the server monitor did not open";
    QTest::qWait(1500); // the check with the scripted mailbox
    desktop.screenshot(QStringLiteral("desktop-monitor.png"));

    // The tray menu's pending item opens the database manager on the waiting mail.
    ASSERT_TRUE(desktop.openTrayMenu(*icon)) << "the tray menu did not open";
    desktop.screenshot(QStringLiteral("desktop-traymenu.png"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    const auto manager = desktop.waitForWindow(QStringLiteral("Database Managment"));
    ASSERT_TRUE(manager) << "the pending item did not open the database manager";
    QTest::qWait(700);
    const QImage pending = desktop.screenshot(QStringLiteral("desktop-manager-pending.png"));
    const QRect managerArea = manager->geometry.intersected(pending.rect());
    EXPECT_GT(shareOf(pending, managerArea, qRgb(0, 255, 255)), 0.002) << "the [B64] row is not cyan";
    // "Rejected SPAM Email", the second of the seven buttons centred along the bottom.
    desktop.click(QPoint(managerArea.center().x() - 3 * 98 + 98, managerArea.bottom() - 34));
    QTest::qWait(700);
    const QImage rejected = desktop.screenshot(QStringLiteral("desktop-manager-rejected.png"));
    for (QRgb tag : {qRgb(179, 21, 0), qRgb(255, 255, 0), qRgb(0, 0, 0), qRgb(0, 255, 0), qRgb(255, 0, 255)})
        EXPECT_GT(shareOf(rejected, managerArea, tag), 0.002) << "no row in the colour " << std::hex << tag;
    // "Exit" closes it.
    desktop.click(QPoint(managerArea.center().x() + 3 * 98, managerArea.bottom() - 34));
    ASSERT_TRUE(waitUntil([&] { return !desktop.window(QStringLiteral("Database Managment")); }, 5000));

    // The tray menu, then its last item, "Exit".
    ASSERT_TRUE(desktop.openTrayMenu(*icon)) << "the tray menu did not open for Exit";
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000)) << "Exit did not end it";
    EXPECT_EQ(ostrela.exitCode(), 0);
    const QByteArray text = logOf(folder.path());
    EXPECT_TRUE(text.contains("Program start.\r\n"));
    EXPECT_TRUE(text.contains("Operator initiated shutdown.\r\n"));
    EXPECT_FALSE(text.contains("no system tray"));
}

// A check that files mail for a decision says so: a notice beside the tray icon, an icon that wears
// the number waiting, and a click on the notice that opens the database manager on it.
TEST(DesktopSmoke, MailHeldForADecisionIsAnnouncedThroughTheTray)
{
    if (!hasTools())
        GTEST_SKIP() << "Xvfb, trayer, xdotool, import (imagemagick) or xprop (x11-utils) is missing";
    XDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ScriptedMailbox mailbox(true);
    ASSERT_TRUE(mailbox.isListening());
    QTemporaryDir folder;
    prepareFolder(folder.path(), mailbox.serverPort(), false);

    QProcess ostrela;
    ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, desktop.environment(), folder.path()));
    const auto logText = [&] { return logOf(folder.path()); };
    const auto icon = desktop.waitForWindow(QStringLiteral("ostrela"), 30000);
    if (!icon)
        desktop.screenshot(QStringLiteral("desktop-waiting-no-icon.png"));
    ASSERT_TRUE(icon) << "no tray icon: " << logText().toStdString();
    // The notice: a window of the program beside the icon that is neither the icon nor a skinned window.
    std::optional<Window> notice;
    waitUntil([&] {
        for (const Window &w : desktop.windows()) {
            if (w.id != icon->id && w.geometry.width() > 120 && w.geometry.height() > 30)
                notice = w;
        }
        return notice.has_value();
    }, 15000);
    if (!notice)
        desktop.screenshot(QStringLiteral("desktop-waiting-no-notice.png"));
    ASSERT_TRUE(notice) << "no notice after the check: " << logText().toStdString();
    EXPECT_TRUE(mailbox.deleted);
    QTest::qWait(500);
    const QImage shot = desktop.screenshot(QStringLiteral("desktop-waiting-notice.png"));
    // The icon wears the amber badge.
    EXPECT_GT(shareOf(shot, icon->geometry.intersected(shot.rect()), qRgb(255, 176, 0)), 0.02) << "no badge on the icon";
    EXPECT_GT(distinctColours(shot, notice->geometry.intersected(shot.rect())), 4) << "the notice is not drawn";

    desktop.click(notice->geometry.center());
    const auto manager = desktop.waitForWindow(QStringLiteral("Database Managment"));
    ASSERT_TRUE(manager) << "a click on the notice did not open the database manager";
    QTest::qWait(700);
    desktop.screenshot(QStringLiteral("desktop-waiting-manager.png"));

    ostrela.terminate();
    ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000));
    EXPECT_TRUE(logText().contains("stranger@unknown.example")) << logText().toStdString();
}

// A skinned window wears its skin: the skin's title bar along its top (blue, between the icon on
// the left and the buttons on the right), and not one pixel of the skin's transparent magenta.
void expectSkinned(const QImage &shot, const Window &window, const char *what)
{
    const QRect area = window.geometry.intersected(shot.rect());
    const QRect titleBar(area.left() + 30, area.top() + 4, area.width() - 100, 12);
    int blue = 0, all = 0;
    for (int y = titleBar.top(); y <= titleBar.bottom(); ++y) {
        for (int x = titleBar.left(); x <= titleBar.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            ++all;
            blue += qBlue(p) > qRed(p) + 40 && qBlue(p) > 100;
        }
    }
    EXPECT_GT(all ? double(blue) / all : 0, 0.8) << what << ": no skinned title bar";
    EXPECT_EQ(shareOf(shot, area, qRgb(255, 0, 255)), 0) << what << ": the skin's transparent colour shows";
}

bool isWhite(const QImage &shot, int x, int y)
{
    return shot.rect().contains(x, y) && shot.pixel(x, y) == qRgb(255, 255, 255);
}

// The rows of tabs of a dialog just opened, top down: down the column a little inside its left edge,
// each selected (white) tab of a row is a white stretch; a row is named by a line a few pixels
// below the top of its stretch, above the caption's letters.
QList<int> tabRows(const QImage &shot, const Window &dialog)
{
    QList<int> rows;
    const int x = dialog.geometry.left() + 17; // left of the captions
    int top = -1;
    for (int y = dialog.geometry.top() + 20; y < dialog.geometry.top() + 160 && rows.size() < 2; ++y) {
        const bool white = isWhite(shot, x, y) && isWhite(shot, x + 4, y);
        if (white && top < 0)
            top = y;
        if (!white)
            top = -1;
        if (white && y - top == 10) // a tab, not a line
            rows.append(top + 4);
    }
    return rows;
}

// The white stretch of row `y` around `x`, or an empty one.
QPair<int, int> whiteStretch(const QImage &shot, int x, int y)
{
    if (!isWhite(shot, x, y))
        return {0, -1};
    int left = x, right = x;
    while (isWhite(shot, left - 1, y))
        --left;
    while (isWhite(shot, right + 1, y))
        ++right;
    return {left, right};
}

// Clicks every tab of the row at `y`, from the left: after each click the selected tab is the white
// stretch under the pointer, and the next tab begins where it ends. A click past the last tab
// selects nothing. Each tab's screenshot is saved as `shotPrefix`N.png; returns each tab's middle.
QList<QPoint> clickEveryTab(const XDesktop &desktop, const Window &dialog, int y, const QString &shotPrefix)
{
    QList<QPoint> tabs;
    int x = dialog.geometry.left() + 19;
    int previousRight = dialog.geometry.left();
    while (tabs.size() < 8 && x < dialog.geometry.right() - 10) {
        const QString name = shotPrefix + QString::number(tabs.size() + 1) + QStringLiteral(".png");
        QPair<int, int> stretch{0, -1};
        // The tab is selected when the stretch under the pointer is white and the tab before is not
        // any more; past the last tab that one stays selected.
        const auto selected = [&] {
            const QImage shot = desktop.screenshot(name);
            stretch = whiteStretch(shot, x, y);
            return stretch.second > stretch.first && stretch.first > previousRight &&
                   (tabs.isEmpty() || !isWhite(shot, tabs.last().x(), y));
        };
        if (!desktop.clickUntil(QPoint(x, y), selected, 2000))
            break;
        previousRight = stretch.second;
        tabs.append(QPoint((stretch.first + stretch.second) / 2, y));
        x = stretch.second + 12;
    }
    QFile::remove(shotPrefix + QString::number(tabs.size() + 1) + QStringLiteral(".png"));
    return tabs;
}

// A new user's first day: the program started on a folder that does not exist yet goes through the
// setup wizard page by page against a Dovecot on loopback, asks its first-start questions, and then
// the user opens the configuration dialog and every tab of it, the statistics' "Additional
// Information", the server monitor while a message arrives, the notice of the held message, and
// the tray menu, which ends the program.
TEST(DesktopSmoke, NewUserWalkThrough)
{
    if (!hasTools())
        GTEST_SKIP() << "Xvfb, trayer, xdotool, import (imagemagick) or xprop (x11-utils) is missing";
    XDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    Dovecot::Options account;
    account.user = "newuser";
    account.password = "first-day";
    Dovecot dovecot(account);
    if (!dovecot.start())
        GTEST_SKIP() << "Dovecot: " << dovecot.error().toStdString();
    // The real SMTP server: the wizard only connects to it.
    QTcpServer smtp;
    QObject::connect(&smtp, &QTcpServer::newConnection, &smtp, [&smtp] {
        while (QTcpSocket *peer = smtp.nextPendingConnection()) {
            peer->write("220 smtp.example.test ESMTP\r\n");
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    ASSERT_TRUE(smtp.listen(QHostAddress::LocalHost));

    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("Ostrela"));
    // The desktop's opener, which records what it was asked to open.
    const QString opened = QDir(top.path()).filePath(QStringLiteral("opened.txt"));
    QProcessEnvironment env = desktop.environment();
    ASSERT_NO_FATAL_FAILURE(useRecordingOpener(top.path(), opened, env));
    // Where DNS has no way out, the wizard's test of it fails within a second, not minutes.
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:1 attempts:1"));
    QProcess ostrela;
    ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, env, folder));
    const auto logText = [&] { return logOf(folder); };

    // The wizard's pages share the caption and differ in their windows.
    const QString wizard = QStringLiteral("Ostrela Setup Wizard");
    const QSize widePage(599, 313), narrowPage(530, 313);
    const auto pageAfter = [&](qulonglong previous, QSize size) -> std::optional<Window> {
        for (const Window &w : desktop.windowsNamed(wizard)) {
            if (w.id != previous && w.geometry.size() == size)
                return w;
        }
        return std::nullopt;
    };
    const auto forwardButton = [](const Window &page) {
        return QPoint(page.geometry.right() - 40, page.geometry.bottom() - 25);
    };
    std::optional<Window> page;
    ASSERT_TRUE(waitUntil([&] { return (page = pageAfter(0, widePage)).has_value(); }, 30000))
        << "no wizard on a first run: " << logText().toStdString();
    // Painted once its picture shows; a slow (sanitizer) build takes longer than a moment to paint.
    QImage shot;
    waitUntil([&] {
        shot = desktop.screenshot(QStringLiteral("newuser-wizard-0.png"));
        return distinctColours(shot, page->geometry) > 100;
    }, 15000);
    EXPECT_GT(shareOf(shot, page->geometry, qRgb(0, 0, 0)), 0.5) << "the page is not black";
    EXPECT_GT(distinctColours(shot, page->geometry), 100) << "the train picture is missing";
    EXPECT_FALSE(desktop.window(QStringLiteral("Ostrela Control Panel"))) << "the control panel shows over the wizard";

    // Page 0 "Next >" (once the system test has passed), page 1 "Accept >".
    int step = 1;
    for (const QSize size : {widePage, narrowPage}) {
        const Window from = *page;
        ASSERT_TRUE(desktop.clickUntil(forwardButton(from), [&] { return (page = pageAfter(from.id, size)).has_value(); }))
            << "the wizard did not go on from page " << step - 1;
        QTest::qWait(300);
        desktop.screenshot(QStringLiteral("newuser-wizard-%1.png").arg(step++));
    }

    // Page 2: the servers, typed from the first box on; Tab follows the rows.
    const QString port = QString::number(dovecot.port()), smtpPort = QString::number(smtp.serverPort());
    desktop.focus(*page);
    desktop.type(QStringLiteral("127.0.0.1"));
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.type(smtpPort);
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("n")); // "None": the test servers speak without TLS
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("127.0.0.1"));
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("ctrl+a"));
    desktop.type(port);
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("n"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QString::fromLatin1(account.user));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QString::fromLatin1(account.password));
    QTest::qWait(300);
    desktop.screenshot(QStringLiteral("newuser-wizard-2-filled.png"));

    // "Next >" tests the servers and the DNS; where the DNS cannot be reached from here, the user goes
    // on anyway.
    const Window servers = *page;
    int questions = 0;
    ASSERT_TRUE(desktop.clickUntil(forwardButton(servers), [&] {
        return !desktop.isShown(servers) || desktop.windowsNamed(wizard).size() > 1;
    })) << "the server page did not test";
    ASSERT_TRUE(waitUntil([&] {
        if ((page = pageAfter(servers.id, narrowPage)))
            return true;
        for (const Window &w : desktop.windowsNamed(wizard)) {
            if (w.geometry.size() != narrowPage && questions < 3) {
                desktop.screenshot(QStringLiteral("newuser-wizard-question-%1.png").arg(++questions));
                desktop.answer(w, QStringLiteral("y"));
            }
        }
        return false;
    }, 60000)) << "no finish page: " << logText().toStdString();
    QTest::qWait(300);
    desktop.screenshot(QStringLiteral("newuser-wizard-3.png"));

    // Finish, with "Read the readme.txt file." and "Launch the Ostrela program." ticked.
    const Window last = *page;
    ASSERT_TRUE(desktop.clickUntil(forwardButton(last), [&] { return !desktop.isShown(last); }));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(opened); }, 10000)) << "readme.txt was not opened";
    QFile openedList(opened);
    if (openedList.open(QIODevice::ReadOnly)) {
        const QString path = QString::fromUtf8(openedList.readAll()).trimmed();
        EXPECT_EQ(path, QDir(folder).filePath(QStringLiteral("readme.txt")));
        EXPECT_TRUE(QFileInfo(path).size() > 100) << "readme.txt is missing or empty";
    }
    QFile config(QDir(folder).filePath(QStringLiteral("config.dat")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << "Finish saved no settings";
    const std::optional<ConfigRecord> saved = decodeConfigRecord(config.readAll());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Pop3Server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(saved->Pop3ServerPort, port);
    EXPECT_EQ(saved->SmtpServer, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(saved->SmtpServerPort, smtpPort);
    EXPECT_EQ(saved->UserName, QString::fromLatin1(account.user));

    // The control panel, and the first-start questions over it: "Did you remember...", No; "Would you
    // like some instructions...", No; "You will not receive any email...", OK.
    const auto panel = desktop.waitForWindow(QStringLiteral("Ostrela Control Panel"));
    ASSERT_TRUE(panel) << "Finish did not show the control panel";
    // The first check runs meanwhile; where the blacklists cannot be reached from here it says so in
    // a larger box of its own, which the user answers with OK whenever it comes.
    const auto isQuestion = [](const Window &box) { return box.geometry.height() < 130; };
    QSet<qulonglong> seen;
    int asked = 0;
    const char *const answers[] = {"n", "n", "Return"};
    ASSERT_TRUE(waitUntil([&] {
        for (const Window &w : desktop.windowsNamed(QStringLiteral("Ostrela"))) {
            if (seen.contains(w.id))
                continue;
            seen.insert(w.id);
            QTest::qWait(300);
            const QImage boxShot = desktop.screenshot(QStringLiteral("newuser-question-%1.png").arg(++questions));
            if (!isQuestion(w)) {
                desktop.answer(w, QStringLiteral("Return"));
                continue;
            }
            if (asked == 0) {
                expectSkinned(boxShot, *panel, "the control panel");
                EXPECT_GT(shareOf(boxShot, panel->geometry.intersected(boxShot.rect()), qRgb(236, 240, 246)), 0.2);
            }
            EXPECT_TRUE(desktop.answer(w, QLatin1String(answers[asked])));
            ++asked;
        }
        return asked == 3;
    }, 45000)) << "the first-start questions did not all come";
    EXPECT_TRUE(waitUntil([&] {
        for (const Window &w : desktop.windowsNamed(QStringLiteral("Ostrela")))
            desktop.answer(w, QStringLiteral("Return"));
        return desktop.windowsNamed(QStringLiteral("Ostrela")).isEmpty();
    }, 10000));

    // The tray icon (found before any notice, which bears the same name).
    const auto icon = desktop.waitForWindow(QStringLiteral("ostrela"));
    ASSERT_TRUE(icon) << "no tray icon";
    EXPECT_LT(icon->geometry.width(), 40);

    // "Configure", the first button of the lower row, and every tab of the dialog.
    const QPoint configure(panel->geometry.center().x() - 94, panel->geometry.bottom() - 38);
    std::optional<Window> dialog;
    ASSERT_TRUE(desktop.clickUntil(configure, [&] { return (dialog = desktop.window(QStringLiteral("Tools"))).has_value(); }))
        << "Configure did not open the dialog";
    QTest::qWait(500);
    shot = desktop.screenshot(QStringLiteral("newuser-config.png"));
    expectSkinned(shot, *dialog, "the configuration dialog");
    const QList<int> rows = tabRows(shot, *dialog);
    ASSERT_EQ(rows.size(), 2) << "the two rows of tabs were not found";
    // The email pages first (the Email tab is selected), then the dialog's own tabs.
    EXPECT_EQ(clickEveryTab(desktop, *dialog, rows[1], QStringLiteral("newuser-config-email-")).size(), 5);
    const QList<QPoint> tabs = clickEveryTab(desktop, *dialog, rows[0], QStringLiteral("newuser-config-tab-"));
    ASSERT_EQ(tabs.size(), 4);

    // Statistics, "More Info": the "Additional Information" window.
    ASSERT_TRUE(desktop.clickUntil(tabs[2], [&] { return whiteStretch(desktop.screenshot(QStringLiteral("newuser-config-stats.png")), tabs[2].x(), tabs[2].y()).second > 0; }));
    std::optional<Window> info;
    ASSERT_TRUE(desktop.clickUntil(QPoint(dialog->geometry.left() + 63, dialog->geometry.bottom() - 64), [&] {
        return (info = desktop.window(QStringLiteral("Additional Information"))).has_value();
    })) << "More Info did not open the additional information";
    QTest::qWait(700);
    shot = desktop.screenshot(QStringLiteral("newuser-additional-information.png"));
    expectSkinned(shot, *info, "the additional information");
    EXPECT_GT(distinctColours(shot, info->geometry.intersected(shot.rect())), 20) << "text and chart are missing";
    // Its "Exit", then the dialog's.
    for (const Window &w : {*info, *dialog}) {
        EXPECT_TRUE(desktop.clickUntil(QPoint(w.geometry.right() - 53, w.geometry.bottom() - 25),
                                       [&] { return !desktop.isShown(w); }));
    }

    // A message arrives; "Check For New Mail" shows the server monitor with the conversation.
    ASSERT_TRUE(dovecot.deliver("From: Ada Friend <ada@friends.example>\r\nTo: newuser@example.test\r\n"
                                "Subject: Welcome to your quiet inbox\r\nDate: Wed, 5 Jun 2024 10:00:00 +0000\r\n"
                                "Message-ID: <first-day@friends.example>\r\n\r\nSee you on Tuesday.\r\n"));
    const QDir maildir(dovecot.maildir());
    const auto mailboxEmpty = [&] {
        return QDir(maildir.filePath(QStringLiteral("new"))).isEmpty() &&
               QDir(maildir.filePath(QStringLiteral("cur"))).isEmpty();
    };
    std::optional<Window> monitor;
    ASSERT_TRUE(desktop.clickUntil(QPoint(panel->geometry.center().x(), panel->geometry.bottom() - 84), [&] {
        return (monitor = desktop.window(QStringLiteral("Email Server Monitor"))).has_value();
    })) << "Check For New Mail did not show the server monitor";
    EXPECT_TRUE(waitUntil(mailboxEmpty, 30000)) << "the message was not collected: " << logText().toStdString();
    QTest::qWait(700);
    shot = desktop.screenshot(QStringLiteral("newuser-monitor.png"));
    expectSkinned(shot, *monitor, "the server monitor");
    EXPECT_GT(distinctColours(shot, monitor->geometry.intersected(shot.rect())), 20) << "the traffic is not shown";

    // The sender is new: the message waits for a decision, and a notice beside the tray icon says so.
    std::optional<Window> notice;
    EXPECT_TRUE(waitUntil([&] {
        for (const Window &w : desktop.windows()) {
            if (w.id != icon->id && w.geometry.top() < 150 && w.geometry.width() > 120 && w.geometry.height() > 30 &&
                w.id != monitor->id && w.id != panel->id)
                notice = w;
        }
        return notice.has_value();
    }, 15000)) << "no notice of the waiting message";
    // Where the blacklists cannot be reached from here (no DNS way out), a box says so after the
    // check; the user reads it and presses OK.
    const auto answerBoxes = [&] {
        for (const Window &w : desktop.windows()) {
            const QString name = desktop.xdotool({QStringLiteral("getwindowname"), QString::number(w.id)});
            if (name != QLatin1String("ostrela") && name != QLatin1String("Ostrela Control Panel") &&
                name != QLatin1String("Email Server Monitor") && w.geometry.width() > 100) {
                desktop.screenshot(QStringLiteral("newuser-box-after-check.png"));
                desktop.answer(w, QStringLiteral("Return"));
            }
        }
    };
    answerBoxes();
    if (notice) {
        QTest::qWait(300);
        desktop.screenshot(QStringLiteral("newuser-notice.png"));
        std::optional<Window> manager;
        EXPECT_TRUE(desktop.clickUntil(notice->geometry.center(), [&] {
            answerBoxes(); // a box that came late holds the click; the user answers it and clicks again
            return (manager = desktop.window(QStringLiteral("Database Managment"))).has_value();
        })) << "the notice did not open the database manager";
        if (manager) {
            QTest::qWait(700);
            shot = desktop.screenshot(QStringLiteral("newuser-manager.png"));
            expectSkinned(shot, *manager, "the database manager");
            const QRect area = manager->geometry.intersected(shot.rect());
            EXPECT_TRUE(desktop.clickUntil(QPoint(area.center().x() + 3 * 98, area.bottom() - 34),
                                           [&] { return !desktop.isShown(*manager); }));
        }
    }

    // The tray menu, then "Exit".
    answerBoxes();
    ASSERT_TRUE(desktop.openTrayMenu(*icon)) << "the tray menu did not open";
    desktop.screenshot(QStringLiteral("newuser-traymenu.png"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000)) << "Exit did not end it";
    EXPECT_EQ(ostrela.exitCode(), 0);
    const QByteArray text = logText();
    EXPECT_TRUE(text.contains("Program start.\r\n"));
    EXPECT_TRUE(text.contains("Operator initiated shutdown.\r\n"));
}

// A message waiting for review whose header the blacklist tester can work on.
const QByteArray kWaitingMessage = "+OK 160 octets\r\n"
                                   "Received: from relay.sender.example ([192.0.2.55])\r\n"
                                   "From: Map Seller <maps@sender.example>\r\n"
                                   "To: smoke@example.test\r\n"
                                   "Subject: Cheap maps\r\n"
                                   "\r\n"
                                   "Buy now.\r\n"
                                   ".\r\n";

// The message file and its row in PendingEmail; returns the file's path.
QString addWaitingMessage(const QString &folder, const QByteArray &bytes)
{
    ScriptedPrompts prompts;
    Context ctx(folder, &prompts);
    const QString path = ctx.path(QStringLiteral("maps.txt"));
    QFile message(path);
    EXPECT_TRUE(message.open(QIODevice::WriteOnly));
    message.write(bytes);
    message.close();
    MailRow row;
    row.FromAddress = QStringLiteral("maps@sender.example");
    row.FromAlias = QStringLiteral("Map Seller");
    row.Topic = QStringLiteral("Cheap maps");
    row.TimeDate = QStringLiteral("2024-06-05 10:00:00");
    row.Size = double(bytes.size());
    row.URI = path;
    EXPECT_TRUE(test::databaseOf(ctx).insertMail(Table::PendingEmail, row));
    return path;
}

// The database manager's "View Email" opens a waiting message in the complaint editor; an edit is
// saved into the message file; the editor's "Research" shows the message's header in the blacklist
// tester; "Help" in the editor, the tester and the database manager shows the topic's help page in
// the built-in browser.
TEST(DesktopSmoke, ViewEmailEditResearchAndHelpInTheBuiltInBrowser)
{
    if (!hasTools() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "Xvfb, trayer, xdotool, import (imagemagick), xprop (x11-utils) or xclip is missing";
    XDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ScriptedMailbox mailbox(false);
    ASSERT_TRUE(mailbox.isListening());
    QTemporaryDir folder;
    prepareFolder(folder.path(), mailbox.serverPort(), false);
    const QString messagePath = addWaitingMessage(folder.path(), kWaitingMessage);
    QProcess ostrela;
    ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, desktop.environment(), folder.path()));
    const auto logText = [&] { return logOf(folder.path()); };
    const auto icon = desktop.waitForWindow(QStringLiteral("ostrela"), 30000);
    ASSERT_TRUE(icon) << "no tray icon: " << logText().toStdString();

    // A box of the program (not one of the windows named here, nor the tray icon) answered with
    // Return whenever it comes; true when one came.
    const auto answerBox = [&](const QStringList &windowsShown, int waitMs) {
        std::optional<Window> box;
        waitUntil([&] {
            for (const Window &w : desktop.windows()) {
                const QString name = desktop.xdotool({QStringLiteral("getwindowname"), QString::number(w.id)});
                if (w.id != icon->id && w.geometry.width() > 100 && w.geometry.height() > 50 && !windowsShown.contains(name))
                    box = w;
            }
            return box.has_value();
        }, waitMs);
        return box && desktop.answer(*box, QStringLiteral("Return"));
    };
    // The text of a window's box: a click into it, then select all and copy.
    const auto copiedText = [&](const Window &window, QPoint inside, const QString &expected) {
        QString text;
        waitUntil([&] {
            desktop.focus(window);
            if (!inside.isNull())
                desktop.click(inside);
            desktop.key(QStringLiteral("ctrl+a"));
            desktop.key(QStringLiteral("ctrl+c"));
            text = desktop.clipboard();
            return text.contains(expected);
        }, 15000);
        return text;
    };

    // The tray menu's pending item opens the database manager on the waiting message.
    ASSERT_TRUE(desktop.openTrayMenu(*icon)) << "the tray menu did not open";
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Return"));
    const auto manager = desktop.waitForWindow(QStringLiteral("Database Managment"));
    ASSERT_TRUE(manager) << "the pending item did not open the database manager";
    QTest::qWait(700);
    // Its first row, then the record menu's third entry, "View Email".
    const QPoint firstRow(manager->geometry.left() + 200, manager->geometry.top() + 84);
    desktop.click(firstRow);
    ASSERT_TRUE(desktop.openMenu(firstRow)) << "the record menu did not open";
    desktop.screenshot(QStringLiteral("tools-manager-menu.png"));
    for (int i = 0; i < 3; ++i)
        desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    const auto editor = desktop.waitForWindow(QStringLiteral("OstrelaPad"));
    ASSERT_TRUE(editor) << "View Email did not open the complaint editor: " << logText().toStdString();
    QTest::qWait(700);
    QImage shot = desktop.screenshot(QStringLiteral("tools-editor.png"));
    expectSkinned(shot, *editor, "the complaint editor");
    const QPoint inText = editor->geometry.center();
    EXPECT_TRUE(copiedText(*editor, inText, QStringLiteral("Subject: Cheap maps")).startsWith(QStringLiteral("+OK 160 octets")))
        << "the editor does not show the message";

    // An edit in the body, then File > Save from the pop-up menu: the file holds the edited text,
    // still ending in its final "." line.
    desktop.focus(*editor);
    desktop.click(inText);
    desktop.key(QStringLiteral("ctrl+End"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("Up"));
    desktop.key(QStringLiteral("End"));
    desktop.type(QStringLiteral(" Today only."));
    ASSERT_TRUE(desktop.openMenu(inText)) << "the editor's pop-up menu did not open";
    desktop.screenshot(QStringLiteral("tools-editor-menu.png"));
    desktop.key(QStringLiteral("f"));
    desktop.key(QStringLiteral("s"));
    QByteArray edited = kWaitingMessage;
    edited.replace("Buy now.\r\n", "Buy now. Today only.\r\n");
    const auto fileBytes = [&] {
        QFile file(messagePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(waitUntil([&] { return fileBytes() == edited; }, 10000)) << fileBytes().toStdString();

    // Special > Research: the tester shows the message's header, tests it, and says "Done!".
    ASSERT_TRUE(desktop.openMenu(inText)) << "the editor's pop-up menu did not open again";
    desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Right"));
    QTest::qWait(300);
    desktop.screenshot(QStringLiteral("tools-editor-special.png"));
    desktop.key(QStringLiteral("r"));
    const auto tester = desktop.waitForWindow(QStringLiteral("Blacklist Tester"));
    ASSERT_TRUE(tester) << "Research did not show the blacklist tester";
    const QStringList shown = {QStringLiteral("Database Managment"), QStringLiteral("OstrelaPad"),
                               QStringLiteral("Blacklist Tester"), QStringLiteral("Ostrela Browser")};
    EXPECT_TRUE(answerBox(shown, 20000)) << "no \"Done!\" after the test";
    QTest::qWait(500);
    shot = desktop.screenshot(QStringLiteral("tools-tester.png"));
    expectSkinned(shot, *tester, "the blacklist tester");
    const QString header = copiedText(*tester, QPoint(tester->geometry.left() + 120, tester->geometry.top() + 80),
                                      QStringLiteral("Subject: Cheap maps"));
    EXPECT_TRUE(header.contains(QStringLiteral("Received: from relay.sender.example ([192.0.2.55])"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("Subject: Cheap maps"))) << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("Today only"))) << "the body is not part of the header";

    // "Help" of three windows: the question, Yes, and the topic's page in the built-in browser.
    const auto helpPage = [&](QPoint help, const QString &topic, const QString &heading) {
        SCOPED_TRACE(topic.toStdString());
        std::optional<Window> question;
        EXPECT_TRUE(desktop.clickUntil(help, [&] {
            return (question = desktop.window(topic + QStringLiteral(" HELP"))).has_value();
        })) << "Help asked nothing";
        if (!question)
            return;
        EXPECT_TRUE(desktop.answer(*question, QStringLiteral("y")));
        const auto browser = desktop.waitForWindow(QStringLiteral("Ostrela Browser"));
        EXPECT_TRUE(browser) << "the built-in browser did not show: " << logText().toStdString();
        if (!browser)
            return;
        // The page's blue header strip once it has loaded, and its heading among its text.
        QImage page;
        EXPECT_TRUE(waitUntil([&] {
            page = desktop.screenshot(QStringLiteral("tools-help-%1.png").arg(topic));
            return shareOf(page, browser->geometry.intersected(page.rect()), qRgb(0x3a, 0x5a, 0x8e)) > 0.02;
        }, 15000)) << "the help page's colours are missing";
        expectSkinned(page, *browser, "the built-in browser");
        EXPECT_TRUE(copiedText(*browser, QPoint(), heading).contains(heading)) << "the help page is not shown";
        // Its "Exit" hides it.
        EXPECT_TRUE(desktop.clickUntil(QPoint(browser->geometry.right() - 64, browser->geometry.bottom() - 25),
                                       [&] { return !desktop.isShown(*browser); }));
    };
    // The windows lie over one another: the tester first, then its "Exit", then the editor.
    helpPage(QPoint(tester->geometry.right() - 137, tester->geometry.bottom() - 28), QStringLiteral("sr1"),
             QStringLiteral("The blacklist tester"));
    EXPECT_TRUE(desktop.clickUntil(QPoint(tester->geometry.right() - 53, tester->geometry.bottom() - 28),
                                   [&] { return !desktop.isShown(*tester); }));
    helpPage(QPoint(editor->geometry.left() + 64, editor->geometry.bottom() - 26), QStringLiteral("ostrelapad"),
             QStringLiteral("OstrelaPad, the complaint editor"));
    helpPage(QPoint(manager->geometry.center().x() + 2 * 98, manager->geometry.bottom() - 34), QStringLiteral("viewdatabase"),
             QStringLiteral("The database manager"));
    EXPECT_FALSE(logText().contains("built-in browser")) << logText().toStdString();

    ostrela.terminate();
    ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(ostrela.exitCode(), 0);
}

// Where the web engine cannot start (its helper program is missing), the control panel's "Help"
// shows its page in the desktop's browser, and the log says why once.
TEST(DesktopSmoke, HelpGoesToTheDesktopsBrowserWithoutTheWebEngine)
{
    if (!hasTools())
        GTEST_SKIP() << "Xvfb, trayer, xdotool, import (imagemagick) or xprop (x11-utils) is missing";
    XDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ScriptedMailbox mailbox(false);
    ASSERT_TRUE(mailbox.isListening());
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("Ostrela"));
    QDir().mkpath(folder);
    prepareFolder(folder, mailbox.serverPort(), false);
    // The desktop's opener, which records what it was asked to open.
    const QString opened = QDir(top.path()).filePath(QStringLiteral("opened.txt"));
    QProcessEnvironment env = desktop.environment();
    ASSERT_NO_FATAL_FAILURE(useRecordingOpener(top.path(), opened, env));
    env.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QDir(top.path()).filePath(QStringLiteral("QtWebEngineProcess")));
    QProcess ostrela;
    ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, env, folder));
    const auto logText = [&] { return logOf(folder); };
    const auto icon = desktop.waitForWindow(QStringLiteral("ostrela"), 30000);
    ASSERT_TRUE(icon) << "no tray icon: " << logText().toStdString();
    desktop.click(icon->geometry.center(), 1, 2);
    const auto panel = desktop.waitForWindow(QStringLiteral("Ostrela Control Panel"));
    ASSERT_TRUE(panel) << "the double click did not show the control panel";
    QTest::qWait(500);

    // "Help", the last button of the lower row, twice: each time the question, Yes, the page.
    const QPoint help(panel->geometry.center().x() + 94, panel->geometry.bottom() - 38);
    const QString page = QDir(QStringLiteral(OSTRELA_BIN_DIR)).filePath(QStringLiteral("help/controlpanel.html"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::optional<Window> question;
        ASSERT_TRUE(desktop.clickUntil(help, [&] {
            return (question = desktop.window(QStringLiteral("controlpanel HELP"))).has_value();
        })) << "Help asked nothing";
        if (round == 1)
            desktop.screenshot(QStringLiteral("tools-help-no-engine.png"));
        ASSERT_TRUE(desktop.answer(*question, QStringLiteral("y")));
        EXPECT_TRUE(waitUntil([&] {
            QFile list(opened);
            return list.open(QIODevice::ReadOnly) && list.readAll().count('\n') == round;
        }, 10000)) << "the desktop's browser was not asked";
    }
    QFile list(opened);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), (page + QLatin1Char('\n')).repeated(2).toUtf8());
    EXPECT_FALSE(desktop.window(QStringLiteral("Ostrela Browser")));
    EXPECT_EQ(logText().count("The built-in browser cannot start ("), 1) << logText().toStdString();

    ostrela.terminate();
    ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(ostrela.exitCode(), 0);
}

// Under a Wayland compositor: with XWayland the X11 platform is used (the skinned windows place
// themselves); with Wayland only the program still runs, says so in the log, and shows its control
// panel (there is no tray) in its skin.
TEST(DesktopSmoke, UnderWaylandWithAndWithoutXWayland)
{
    for (const char *tool : {"weston", "weston-screenshooter"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing";
    }
    ScriptedMailbox mailbox(false);
    ASSERT_TRUE(mailbox.isListening());

    for (const bool xwayland : {false, true}) {
        SCOPED_TRACE(xwayland ? "with XWayland" : "Wayland only");
        if (xwayland && QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) {
            ADD_FAILURE() << "Xwayland is missing";
            continue;
        }
        WestonDesktop desktop(xwayland);
        ASSERT_TRUE(desktop.ready()) << "weston did not start";
        QTemporaryDir folder;
        prepareFolder(folder.path(), mailbox.serverPort(), false);
        const auto logText = [&] { return logOf(folder.path()); };
        QProcess ostrela;
        ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, desktop.environment(), folder.path()));
        // weston has no tray: the control panel stays on the screen.
        ASSERT_TRUE(waitUntil([&] { return logText().contains("no system tray"); }, 20000)) << logText().toStdString();
        EXPECT_EQ(logText().contains(waylandOnlyLogLine), !xwayland) << logText().toStdString();

        QImage shot;
        const QString name = xwayland ? QStringLiteral("desktop-xwayland.png") : QStringLiteral("desktop-wayland.png");
        // The skin's background fills the control panel once it has painted.
        waitUntil([&] {
            shot = desktop.screenshot(name);
            return !shot.isNull() && shareOf(shot, shot.rect(), qRgb(236, 240, 246)) > 0.05;
        }, 15000);
        ASSERT_FALSE(shot.isNull()) << "no screenshot";
        EXPECT_GT(shareOf(shot, shot.rect(), qRgb(236, 240, 246)), 0.05) << "the skinned control panel is not on the screen";
        // The skin's transparent colour never shows: X11 cuts the window to its shape, and under
        // Wayland alone the outside of the shape is left clear.
        EXPECT_EQ(shareOf(shot, shot.rect(), qRgb(255, 0, 255)), 0) << "magenta corners";

        ostrela.terminate(); // SIGTERM is Exit
        ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(ostrela.exitCode(), 0);
        EXPECT_TRUE(logText().contains("Operator initiated shutdown.\r\n"));
    }
}

// A first run with Wayland alone: there is no tray, yet the control panel waits for the wizard's
// Finish instead of covering its pages.
TEST(DesktopSmoke, FirstRunUnderWaylandShowsTheWizardUncovered)
{
    for (const char *tool : {"weston", "weston-screenshooter"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing";
    }
    WestonDesktop desktop(false);
    ASSERT_TRUE(desktop.ready()) << "weston did not start";
    QTemporaryDir folder;
    const auto logText = [&] { return logOf(folder.path()); };
    QProcess ostrela;
    ASSERT_NO_FATAL_FAILURE(startOstrela(ostrela, desktop.environment(), folder.path()));
    // The tray's verdict comes after the wizard has shown its first page.
    ASSERT_TRUE(waitUntil([&] { return logText().contains("no system tray"); }, 30000)) << logText().toStdString();
    QImage shot;
    // The wizard's black page is on the screen once it has painted.
    waitUntil([&] {
        shot = desktop.screenshot(QStringLiteral("desktop-wayland-wizard.png"));
        return !shot.isNull() && shareOf(shot, shot.rect(), qRgb(0, 0, 0)) > 0.15;
    }, 15000);
    ASSERT_FALSE(shot.isNull()) << "no screenshot";
    EXPECT_GT(shareOf(shot, shot.rect(), qRgb(0, 0, 0)), 0.15) << "the wizard is not on the screen";
    EXPECT_LT(shareOf(shot, shot.rect(), qRgb(236, 240, 246)), 0.01) << "the control panel covers the wizard";

    ostrela.terminate();
    ASSERT_TRUE(waitUntil([&] { return ostrela.state() == QProcess::NotRunning; }, 15000));
}

} // namespace
