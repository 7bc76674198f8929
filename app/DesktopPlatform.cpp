#include "app/DesktopPlatform.h"

#include <QtGlobal>

namespace ostrela {

const char *const waylandOnlyLogLine =
    "The desktop offers Wayland only (no XWayland): the compositor moves the windows when their title strip "
    "is dragged, so they do not snap to the screen's edges.\r\n";

PlatformChoice choosePlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay, const QByteArray &display)
{
    PlatformChoice choice;
    if (!qpaPlatform.isEmpty()) {
        choice.waylandOnly = qpaPlatform.startsWith("wayland");
        return choice;
    }
    if (waylandDisplay.isEmpty())
        return choice;
    if (!display.isEmpty())
        choice.platform = "xcb";
    else
        choice.waylandOnly = true;
    return choice;
}

PlatformChoice chooseAndApplyPlatform()
{
    const PlatformChoice choice =
        choosePlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);
    return choice;
}

} // namespace ostrela
