#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ostrela {

// The one way core asks the user something. The desktop answers with real message boxes and
// windows, headless mode writes the question to stderr and takes the default answer, tests answer
// from a script and record what was asked. Boxes are awaited: the caller goes on only after the
// user has answered (without a nested event loop).
class Prompts {
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, YesNo, YesNoCancel };
    enum class Answer { Ok, Yes, No, Cancel };
    // Windows core may ask to be shown; the desktop shell maps them to real windows.
    enum class Window { ServerMonitor, SetupWizard, DatabaseManager, BlacklistTester, Whois, ControlPanel };

    struct Box {
        QString title;
        QString text;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        Answer defaultAnswer = Answer::Ok; // what headless mode answers
    };

    virtual ~Prompts() = default;

    virtual QCoro::Task<Answer> ask(Box box) = 0;
    virtual void showWindow(Window window) = 0;
    // Puts plain text on the clipboard, the way a query reaches the whois window before it is
    // shown. Without a desktop there is no clipboard and nothing happens.
    virtual void setClipboardText(const QString &text) { Q_UNUSED(text); }

    // Conveniences over ask().
    QCoro::Task<> message(QString title, QString text, Icon icon = Icon::None);
    QCoro::Task<bool> yesNo(QString title, QString text, Answer defaultAnswer = Answer::Yes);
};

// Headless: writes every box to stderr and takes its default answer at once.
class HeadlessPrompts : public Prompts {
public:
    QCoro::Task<Answer> ask(Box box) override;
    void showWindow(Window window) override;
};

} // namespace ostrela
