#pragma once

#include "ui/TextBox.h"

namespace ostrela {

// An editing box of the complaint editor: a text box whose pop-up menu is the editor's and which
// hands a dropped file to the editor instead of inserting its name.
class EditBox : public TextBox {
    Q_OBJECT
public:
    explicit EditBox(QWidget *parent = nullptr);

    // The text as the document holds it, every character kept (toPlainText turns non-breaking spaces
    // into spaces); paragraphs end in "\n".
    QString rawText() const;

signals:
    void popupRequested(const QPoint &globalPos);
    void fileDropped(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // A drop that carries a file is taken here, before the box makes it an edit of its text.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

} // namespace ostrela
