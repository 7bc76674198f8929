#pragma once

#include "ui/SkinnedWindow.h"

class QPushButton;

namespace ostrela {

// A skinned tool window that unloads at "Exit" (the research windows): the skin's close button and
// the window manager's close run exitWindow() as "Exit" does, losing the focus stores the size and
// saves the settings, and exited() tells the owner that the window may go.
class ToolWindow : public SkinnedWindow {
    Q_OBJECT
public:
    using SkinnedWindow::SkinnedWindow;

    // Visible and in front (again, after an Exit that is still finishing).
    void showInFront();

signals:
    // The window has unloaded; its owner deletes it.
    void exited();

protected:
    // "Exit": the window's own unloading. Runs once per showing.
    virtual void exitWindow() = 0;
    bool isExiting() const { return m_exiting; }
    // Call from exitWindow(): true the first time after a showing.
    bool beginExit();

    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

    // A push button named as the window's controls are.
    static QPushButton *button(const QString &name, const QString &caption, QWidget *parent);

private:
    bool m_exiting = false;
};

} // namespace ostrela
