/*
 * Screen measures in pixels and twips, each read from the primary screen. Without a GUI
 * application, the functions fall back to 96 dpi and a 1024×768 screen, so the arithmetic still
 * works with no display.
 */
#include "lumora/Screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumora {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kUsualDpi = 96.0;

QScreen *primary()
{
    // A plain QCoreApplication, or none at all, gives null instead of querying screens.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                           : nullptr;
}

} // namespace

double twipsPerPixel(double logicalDpi)
{
    // A dpi of zero or below is replaced by 96, giving 15 rather than dividing by zero.
    return kTwipsPerInch / (logicalDpi > 0 ? logicalDpi : kUsualDpi);
}

double TwipsPerPixelX()
{
    QScreen *s = primary();
    return twipsPerPixel(s ? s->logicalDotsPerInchX() : kUsualDpi);
}

double TwipsPerPixelY()
{
    QScreen *s = primary();
    return twipsPerPixel(s ? s->logicalDotsPerInchY() : kUsualDpi);
}

QSize screenSize()
{
    QScreen *s = primary();
    return s ? s->geometry().size() : QSize(1024, 768);
}

QRect workArea()
{
    QScreen *s = primary();
    return s ? s->availableGeometry() : QRect(QPoint(0, 0), screenSize());
}

} // namespace lumora
