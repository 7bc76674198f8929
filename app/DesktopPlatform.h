#pragma once

#include <QByteArray>

namespace ostrela {

// Which of Qt's window platforms a desktop run uses. Skinned windows place, move and shape themselves;
// a Wayland compositor does not let a window place itself, so in a Wayland session the X11 platform
// (XWayland) is used wherever it exists. With Wayland only, the program still runs there: the
// compositor moves the windows when their title strip is dragged.
struct PlatformChoice {
    QByteArray platform;       // the value for QT_QPA_PLATFORM; empty leaves Qt's own choice
    bool waylandOnly = false;  // the windows will be Wayland windows
};

// From the environment: QT_QPA_PLATFORM (the user's own choice wins), WAYLAND_DISPLAY and DISPLAY.
PlatformChoice choosePlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay, const QByteArray &display);
// The same for this process's environment, applied to it before the application object is made.
PlatformChoice chooseAndApplyPlatform();

// The log line of a run whose windows are Wayland windows.
extern const char *const waylandOnlyLogLine;

} // namespace ostrela
