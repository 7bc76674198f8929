#pragma once

#include <QRect>
#include <QSize>

namespace lumora {

// Twips are 1/1440 inch; a screen of `logicalDpi` dots per inch has 1440 / dpi twips per pixel
// (15 at 96 dpi).
double twipsPerPixel(double logicalDpi);

// The primary screen's twips per pixel from its logical resolution, horizontally and vertically.
double TwipsPerPixelX();
double TwipsPerPixelY();

// The primary screen's size and its work area (the screen less panels and task bars), in pixels.
QSize screenSize();
QRect workArea();

} // namespace lumora
