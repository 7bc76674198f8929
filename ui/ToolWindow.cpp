#include "ui/ToolWindow.h"

#include <QCloseEvent>
#include <QPushButton>

namespace ostrela {

void ToolWindow::showInFront()
{
    m_exiting = false;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool ToolWindow::beginExit()
{
    if (m_exiting)
        return false;
    m_exiting = true;
    return true;
}

void ToolWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    exitWindow();
}

void ToolWindow::changeEvent(QEvent *event)
{
    SkinnedWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        storeSizeAndSave();
}

QPushButton *ToolWindow::button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumSize(72, 28);
    return b;
}

} // namespace ostrela
