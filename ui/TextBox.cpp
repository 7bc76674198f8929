#include "ui/TextBox.h"

#include <QMouseEvent>

namespace ostrela {

TextBox::TextBox(QWidget *parent) : QPlainTextEdit(parent)
{
}

void TextBox::mousePressEvent(QMouseEvent *event)
{
    // The text control itself ignores a right press, which would then reach the client area.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

} // namespace ostrela
