#include "ui/CommonDialogs.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFontDialog>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>

#include <memory>

namespace ostrela {

namespace {

// The end of one dialog, answered or destroyed, as one signal a coroutine can await; it outlives the
// dialog, so a dialog destroyed unanswered (its window went away) still resumes its asker.
class DialogEnd : public QObject {
    Q_OBJECT
public:
    explicit DialogEnd(QDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, [this](int result) { finish(result); });
        connect(dialog, &QObject::destroyed, this, [this] { finish(QDialog::Rejected); });
    }
    bool done() const { return m_done; }
    int result() const { return m_result; }

signals:
    void ended();

private:
    void finish(int result)
    {
        if (m_done)
            return;
        m_done = true;
        m_result = result;
        emit ended();
    }
    bool m_done = false;
    int m_result = QDialog::Rejected;
};

// Shows `dialog` modal to its window and waits for it to close; true when the user confirmed it.
QCoro::Task<bool> shown(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    const auto end = std::make_unique<DialogEnd>(dialog);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    if (!end->done()) {
        auto ending = qCoro(end.get(), &DialogEnd::ended);
        co_await std::move(ending);
    }
    co_return guard && end->result() == QDialog::Accepted;
}

struct LaterDelete {
    QPointer<QObject> object;
    ~LaterDelete()
    {
        if (object)
            object->deleteLater();
    }
};

QFileDialog *fileDialog(QWidget *parent, const CommonDialogs::FileRequest &request)
{
    auto *dialog = new QFileDialog(parent, request.title);
    dialog->setNameFilters(request.filters);
    if (request.filterIndex >= 0 && request.filterIndex < request.filters.size())
        dialog->selectNameFilter(request.filters.at(request.filterIndex));
    if (!request.preset.isEmpty())
        dialog->selectFile(request.preset);
    return dialog;
}

} // namespace

QCoro::Task<QString> CommonDialogs::openFile(QWidget *parent, FileRequest request)
{
    QFileDialog *dialog = fileDialog(parent, request);
    LaterDelete later{dialog};
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    auto showing = shown(dialog);
    if (!co_await std::move(showing) || !later.object)
        co_return QString();
    co_return dialog->selectedFiles().value(0);
}

QCoro::Task<QString> CommonDialogs::saveFile(QWidget *parent, FileRequest request)
{
    QFileDialog *dialog = fileDialog(parent, request);
    LaterDelete later{dialog};
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    auto showing = shown(dialog);
    if (!co_await std::move(showing) || !later.object)
        co_return QString();
    co_return dialog->selectedFiles().value(0);
}

QCoro::Task<std::optional<QFont>> CommonDialogs::chooseFont(QWidget *parent, QFont current)
{
    auto *dialog = new QFontDialog(current, parent);
    LaterDelete later{dialog};
    auto showing = shown(dialog);
    if (!co_await std::move(showing) || !later.object)
        co_return std::nullopt;
    co_return dialog->selectedFont();
}

QCoro::Task<bool> CommonDialogs::pageSetup(QWidget *parent, QPrinter *printer)
{
    auto *dialog = new QPageSetupDialog(printer, parent);
    LaterDelete later{dialog};
    auto showing = shown(dialog);
    const bool confirmed = co_await std::move(showing);
    co_return confirmed && later.object;
}

QCoro::Task<bool> CommonDialogs::print(QWidget *parent, QPrinter *printer)
{
    auto *dialog = new QPrintDialog(printer, parent);
    LaterDelete later{dialog};
    dialog->setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    auto showing = shown(dialog);
    const bool confirmed = co_await std::move(showing);
    co_return confirmed && later.object;
}

} // namespace ostrela

#include "CommonDialogs.moc"
