// The window platform of a desktop run: X11 wherever it exists, Wayland only where nothing else does,
// and the user's own choice above both.
#include "app/DesktopPlatform.h"

#include <gtest/gtest.h>

using namespace ostrela;

TEST(DesktopPlatform, X11WhereverItExists)
{
    const struct {
        const char *qpa, *wayland, *display;
        const char *platform;
        bool waylandOnly;
    } cases[] = {
        {"", "", ":0", "", false},                  // an X11 session: Qt's choice is X11 already
        {"", "wayland-0", ":0", "xcb", false},      // Wayland with XWayland
        {"", "wayland-0", "", "", true},            // Wayland only
        {"wayland", "wayland-0", ":0", "", true},   // the user's choice wins
        {"xcb", "wayland-0", ":0", "", false},
        {"offscreen", "", "", "", false},
        {"", "", "", "", false},
    };
    for (const auto &c : cases) {
        const PlatformChoice choice = choosePlatform(c.qpa, c.wayland, c.display);
        EXPECT_EQ(choice.platform, QByteArray(c.platform)) << c.qpa << "|" << c.wayland << "|" << c.display;
        EXPECT_EQ(choice.waylandOnly, c.waylandOnly) << c.qpa << "|" << c.wayland << "|" << c.display;
    }
}
