#pragma once

#include <QByteArray>
#include <QCursor>
#include <QPoint>
#include <QString>

#include <optional>

namespace lumora {

// The hot spot of the first image of a cursor file's bytes, or nothing when the bytes are not a sound
// cursor file (wrong kind, no image, an image entry outside the file, a hot spot outside the image).
std::optional<QPoint> cursorHotSpot(const QByteArray &bytes);

// The pointer of a cursor (.cur) file, or nothing when it cannot be read. Files over 1 MiB are refused.
std::optional<QCursor> loadCursorFile(const QString &path);

} // namespace lumora
