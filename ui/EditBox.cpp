#include "ui/EditBox.h"

#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextDocument>

namespace ostrela {

EditBox::EditBox(QWidget *parent) : QPlainTextEdit(parent)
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

// A right-button press leaves the selection as it is, for the menu's functions to use.
void EditBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

bool EditBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void EditBox::insertFromMimeData(const QMimeData *source)
{
    if (source->hasUrls()) {
        for (const QUrl &url : source->urls()) {
            if (url.isLocalFile()) {
                emit fileDropped(url.toLocalFile());
                return;
            }
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace ostrela
