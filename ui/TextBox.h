#pragma once

#include <QPlainTextEdit>

namespace ostrela {

// A plain-text box of a skinned window. A right-button press is the box's own (its pop-up menu, the
// selection kept for the menu's functions): it does not travel on to the window's client area,
// where a right press shows the server monitor.
class TextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace ostrela
