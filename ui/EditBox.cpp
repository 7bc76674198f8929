#include "ui/EditBox.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextDocument>

namespace ostrela {

EditBox::EditBox(QWidget *parent) : TextBox(parent)
{
}

QString EditBox::rawText() const
{
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void EditBox::contextMenuEvent(QContextMenuEvent *event)
{
    emit popupRequested(event->globalPos());
    event->accept();
}

namespace {

// The first local file a drag carries, or "" when it carries none.
QString firstFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

} // namespace

void EditBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (firstFile(event->mimeData()).isEmpty())
        QPlainTextEdit::dragEnterEvent(event);
    else
        event->acceptProposedAction();
}

void EditBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (firstFile(event->mimeData()).isEmpty())
        QPlainTextEdit::dragMoveEvent(event);
    else
        event->acceptProposedAction();
}

// Not through the box's own drop, which would wrap the opening in an edit of the old text and so
// mark both texts as changed.
void EditBox::dropEvent(QDropEvent *event)
{
    const QString path = firstFile(event->mimeData());
    if (path.isEmpty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(path);
}

} // namespace ostrela
