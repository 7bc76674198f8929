#pragma once

// A desktop run on a fresh program folder for window tests: the real message-box prompts answered
// by the test, the real Desktop window steps, and a Program whose mail check, servers and filter are
// the shell tests' fakes. Web pages and opened files are recorded instead of leaving the process.

#include "mail/MailDatabase.h"
#include "base/WebPages.h"
#include "tests/support/TestDatabase.h"
#include "settings/Settings.h"
#include "settings/Context.h"
#include "app/Program.h"
#include "ui/Desktop.h"
#include "ui/GuiPrompts.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiFakes.h"
#include "ui/SkinnedWindow.h"

#include <lumora/clsLumora.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace ostrela::test {

// Answers the real message boxes as a user would, after they have opened: each expected box by the
// button given; an unexpected box fails the test and is closed unanswered.
class BoxAnswerer {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    explicit BoxAnswerer(GuiPrompts &prompts)
    {
        QObject::connect(&prompts, &GuiPrompts::boxOpened, &m_context, [this](QMessageBox *box) { opened(box); });
    }

    void expect(const QString &textPart, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        m_expected.append({textPart, button});
    }
    // Boxes stay open until answerLater's button is clicked by the test itself.
    bool holdBoxes = false;
    QList<Seen> seen;
    QList<QPointer<QMessageBox>> open;

    void verifyAllAsked() const
    {
        for (const auto &e : m_expected)
            ADD_FAILURE() << "expected message box was not shown: " << e.first.toStdString();
    }

private:
    void opened(QMessageBox *box)
    {
        seen.append({box->windowTitle(), box->text(), box->standardButtons()});
        open.append(box);
        if (holdBoxes)
            return;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        for (qsizetype i = 0; i < m_expected.size(); ++i) {
            if (box->text().contains(m_expected[i].first) || box->windowTitle().contains(m_expected[i].first)) {
                button = m_expected.takeAt(i).second;
                break;
            }
        }
        if (button == QMessageBox::NoButton)
            ADD_FAILURE() << "unexpected message box: " << box->windowTitle().toStdString() << ": "
                          << box->text().toStdString();
        QPointer<QMessageBox> guard(box);
        // Answered from the event loop, once the asker waits for it.
        QTimer::singleShot(0, &m_context, [guard, button] {
            if (!guard)
                return;
            if (QAbstractButton *b = guard->button(button))
                b->click();
            else
                guard->reject();
        });
    }

    QObject m_context;
    QList<QPair<QString, QMessageBox::StandardButton>> m_expected;
};

// Web pages and opened files recorded instead of leaving the process.
class RecordingWebPages : public WebPages {
public:
    void browse(const QString &title, const QUrl &address) override { browsed.append({title, address}); }
    bool shellOpen(const QString &path) override
    {
        opened.append(path);
        return true;
    }
    QList<QPair<QString, QUrl>> browsed;
    QStringList opened;
};

struct DesktopRig {
    explicit DesktopRig(int minuteMs = 60000)
        : ctx(std::make_unique<Context>(dir.path(), &prompts)), boxes(prompts)
    {
        ctx->minuteMs = minuteMs;
        clsLumora::setSkinsFolder(QStringLiteral(OSTRELA_SOURCE_DIR "/skins"));
        SkinnedWindow::routeFatalErrors(&prompts);
    }
    ~DesktopRig()
    {
        program.reset();
        // Boxes still open end unanswered, so that nothing waits on them any more.
        for (const QPointer<QMessageBox> &box : std::as_const(boxes.open))
            delete box.data();
        SkinnedWindow::routeFatalErrors(nullptr);
    }

    QString path(const QString &name) const { return ctx->path(name); }

    void writeConfig(qint16 checkInterval = 3, const QString &pop3Server = QStringLiteral("pop.example.test"))
    {
        ConfigRecord record = firstRecord(QStringLiteral("RororereVorid"));
        record.Pop3Server = pop3Server;
        record.SmtpServer = QStringLiteral("smtp.example.test");
        record.UserName = QStringLiteral("user");
        record.Password = QStringLiteral("secret");
        record.CheckInterval = checkInterval;
        QFile file(path(QStringLiteral("config.dat")));
        if (!file.open(QIODevice::WriteOnly) || file.write(encodeConfigRecord(record)) < 0)
            ADD_FAILURE() << "cannot write config.dat";
    }
    // A set-up program folder: config.dat and the mail database are there (no first-start questions).
    void install(qint16 checkInterval = 3)
    {
        writeConfig(checkInterval);
        if (!test::databaseOf(*ctx).ensureDatabase())
            ADD_FAILURE() << "cannot create the mail database";
    }
    std::optional<ConfigRecord> storedConfig() const
    {
        QFile file(path(QStringLiteral("config.dat")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return decodeConfigRecord(file.readAll());
    }

    // The program with the real desktop steps and faked mail parts.
    Program &make()
    {
        Program::Parts parts;
        auto check = std::make_unique<HeldMailCheck>();
        auto servers = std::make_unique<CountingServers>();
        auto windows = std::make_unique<Desktop>(*ctx, test::databaseOf(*ctx), prompts, web, QStringLiteral(OSTRELA_SOURCE_DIR));
        windows->setTrayProbe([this] { return trayPresent; });
        mailCheck = check.get();
        this->servers = servers.get();
        desktop = windows.get();
        parts.mailCheck = std::move(check);
        parts.servers = std::move(servers);
        parts.windows = std::move(windows);
        parts.end = [this](int code) { endCode = code; };
        program = std::make_unique<Program>(*ctx, test::databaseOf(*ctx), std::move(parts));
        return *program;
    }
    bool startUp() { return runTask(program->startUp()); }

    QTemporaryDir dir;
    GuiPrompts prompts;
    std::unique_ptr<Context> ctx;
    BoxAnswerer boxes;
    std::unique_ptr<Program> program;
    HeldMailCheck *mailCheck = nullptr;
    CountingServers *servers = nullptr;
    Desktop *desktop = nullptr;
    std::optional<int> endCode;
    // Whether the desktop has a tray (the offscreen desktop has none).
    bool trayPresent = true;
    RecordingWebPages web;
    QList<QPair<QString, QUrl>> &browsed = web.browsed;
    QStringList &opened = web.opened;
};

} // namespace ostrela::test
