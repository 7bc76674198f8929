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
// The icon while mail waits for review: the program's icon with an amber badge in its top right
// corner that shows `waiting` (from 24 pixels up; "99+" above 99, a plain badge on smaller sizes).
// `waiting` 0 gives the program's icon.
QIcon waitingIcon(int waiting);
QImage waitingIconImage(int side, int waiting);
// The sizes drawn: the usual sizes of the hicolor icon theme.
constexpr std::array<int, 8> programIconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256}; }

} // namespace ostrela
