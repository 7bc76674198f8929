#include "ui/Browse.h"

#include "base/Prompts.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include <unistd.h>

namespace ostrela {

namespace {

// xdg-open may run the browser in the foreground and end only with it; a failure later than this is
// the browser's own, after the page was shown.
constexpr qint64 kOpenerVerdictMs = 30000;

void say(Prompts *prompts, const QString &text)
{
    if (prompts)
        prompts->message(QStringLiteral("Ostrela"), text, Prompts::Icon::Warning);
}

// Hands `address` to xdg-open and tells `prompts` when it is missing or fails. Without xdg-open, Qt's
// own search for a browser is the last try.
bool openWithDesktop(const QUrl &address, Prompts *prompts, const QString &failureText)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (QDesktopServices::openUrl(address))
            return true;
        say(prompts, failureText);
        return false;
    }
    // Deliberately without an owner: a browser that xdg-open runs in the foreground keeps it alive,
    // and a QProcess that is destroyed kills its program. It deletes itself when xdg-open ends.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({address.isLocalFile() ? address.toLocalFile() : address.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own session: a terminal's Ctrl+C or the end of the program does not reach the browser.
    process->setChildProcessModifier([] { ::setsid(); });
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(process, &QProcess::finished, process, [=](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && !started->hasExpired(kOpenerVerdictMs))
            say(prompts, failureText);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        say(prompts, failureText);
        process->deleteLater();
    });
    process->start();
    return true;
}

} // namespace

QString cannotOpenFileText(const QString &path)
{
    return QStringLiteral("Ostrela cannot open %1.\r\nThe desktop has no program to open it with "
                          "(xdg-open is missing, or it found none).")
        .arg(path);
}

QString cannotShowPageText(const QUrl &address)
{
    return QStringLiteral("Ostrela cannot show %1.\r\nNo web browser was found "
                          "(xdg-open is missing, or it found none).")
        .arg(address.toDisplayString());
}

void browse(const QString &, const QUrl &address, Prompts *prompts)
{
    openWithDesktop(address, prompts, cannotShowPageText(address));
}

bool shellOpen(const QString &path, Prompts *prompts)
{
    return openWithDesktop(QUrl::fromLocalFile(path), prompts, cannotOpenFileText(path));
}

void DesktopWebPages::browse(const QString &title, const QUrl &address)
{
    ostrela::browse(title, address, m_prompts);
}

bool DesktopWebPages::shellOpen(const QString &path)
{
    return ostrela::shellOpen(path, m_prompts);
}

} // namespace ostrela
