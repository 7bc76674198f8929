#pragma once

#include <QIcon>
#include <QImage>

#include <array>

namespace ostrela {

// The program's icon (tray and windows): a letter on a blue tile with a red stop badge, drawn at each
// size the desktop may ask for.
QIcon programIcon();
// The icon drawn at one size (no application object needed), for the hicolor theme's files.
QImage programIconImage(int side);
// The sizes drawn: the usual sizes of the hicolor icon theme.
constexpr std::array<int, 8> programIconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256}; }

} // namespace ostrela
