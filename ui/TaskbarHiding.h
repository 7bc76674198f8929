#pragma once

class QWidget;

namespace ostrela {

// The program stays out of the desktop's task list (the tray icon is the way in): on X11 a window about
// to be shown is marked with the _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER states, which
// task bars and pagers honour. Call it while the window is created but not yet mapped (from its show
// event); a window manager forgets the states whenever the window is hidden. Other platforms keep
// their window lists to themselves: there it does nothing.
void keepOutOfTaskbar(QWidget *window);

// Whether the window carries both states now (X11 only; false elsewhere). For tests.
bool isOutOfTaskbar(QWidget *window);

} // namespace ostrela
