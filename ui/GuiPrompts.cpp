#include "ui/GuiPrompts.h"

#include "ui/DialogEnd.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <memory>

namespace ostrela {

namespace {

QMessageBox::Icon iconFor(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Information: return QMessageBox::Information;
    case Prompts::Icon::Warning: return QMessageBox::Warning;
    case Prompts::Icon::Critical: return QMessageBox::Critical;
    case Prompts::Icon::Question: return QMessageBox::Question;
    case Prompts::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

const char *windowName(Prompts::Window window)
{
    switch (window) {
    case Prompts::Window::ServerMonitor: return "server monitor";
    case Prompts::Window::SetupWizard: return "setup wizard";
    case Prompts::Window::DatabaseManager: return "database manager";
    case Prompts::Window::BlacklistTester: return "blacklist tester";
    case Prompts::Window::Whois: return "whois";
    case Prompts::Window::ControlPanel: return "control panel";
    }
    return "unknown";
}

} // namespace

QMessageBox *makeMessageBox(const Prompts::Box &box)
{
    QString text = box.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto *dialog = new QMessageBox(iconFor(box.icon), box.title, text);
    if (box.buttons == Prompts::Buttons::YesNo) {
        dialog->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        dialog->setDefaultButton(box.defaultAnswer == Prompts::Answer::No ? QMessageBox::No : QMessageBox::Yes);
        // Closing the box without choosing counts as the safe answer, No.
        dialog->setEscapeButton(QMessageBox::No);
    } else if (box.buttons == Prompts::Buttons::YesNoCancel) {
        dialog->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        dialog->setDefaultButton(box.defaultAnswer == Prompts::Answer::Yes  ? QMessageBox::Yes
                                 : box.defaultAnswer == Prompts::Answer::No ? QMessageBox::No
                                                                            : QMessageBox::Cancel);
        // Closing the box without choosing changes nothing.
        dialog->setEscapeButton(QMessageBox::Cancel);
    } else {
        dialog->setStandardButtons(QMessageBox::Ok);
        dialog->setDefaultButton(QMessageBox::Ok);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

Prompts::Answer answerFor(const Prompts::Box &box, int result)
{
    if (box.buttons == Prompts::Buttons::Ok)
        return Prompts::Answer::Ok;
    if (result == QMessageBox::Yes)
        return Prompts::Answer::Yes;
    // A box that went away unanswered (the program is ending) takes its default; one the user closed
    // any other way than with "Yes" is a "No", or with three buttons "Cancel" unless "No" was chosen.
    if (result < 0)
        return box.defaultAnswer;
    if (box.buttons == Prompts::Buttons::YesNoCancel && result != QMessageBox::No)
        return Prompts::Answer::Cancel;
    return Prompts::Answer::No;
}

GuiPrompts::GuiPrompts(QObject *parent) : QObject(parent)
{
}

GuiPrompts::~GuiPrompts() = default;

QCoro::Task<Prompts::Answer> GuiPrompts::ask(Box box)
{
    QPointer<QMessageBox> dialog = makeMessageBox(box);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const auto end = std::make_unique<DialogEnd>(dialog.data());
    // show(), not exec(): no nested event loop. Not open() either, which would make a box without a
    // parent window modal to nothing.
    dialog->show();
    emit boxOpened(dialog.data());
    // Whoever was told of the box may have answered it already.
    if (!end->done()) {
        auto ending = qCoro(end.get(), &DialogEnd::ended);
        co_await std::move(ending);
    }
    co_return answerFor(box, end->result());
}

void GuiPrompts::showWindow(Window window)
{
    const auto it = m_windowActions.constFind(int(window));
    if (it == m_windowActions.constEnd() || !*it) {
        std::fprintf(stderr, "ostrela: the %s window is not part of this build yet.\n", windowName(window));
        return;
    }
    (*it)();
}

void GuiPrompts::setClipboardText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void GuiPrompts::setWindowAction(Window window, std::function<void()> show)
{
    m_windowActions.insert(int(window), std::move(show));
}

} // namespace ostrela

