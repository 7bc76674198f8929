/*
 * Reads Windows .cur cursor files. cursorHotSpot checks the 6-byte directory and the first 16-byte
 * entry straight from the little-endian bytes. loadCursorFile reads the file and requires that
 * check to pass. It then has Qt's "cur" image reader decode the picture and builds a QCursor from
 * the image and the hot spot.
 */
#include "lumora/Cursors.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace lumora {
namespace {

// The 1 MiB cap keeps a huge file from being read whole into memory.
constexpr qint64 kCursorFileLimit = 1 << 20;
constexpr int kDirSize = 6;
constexpr int kEntrySize = 16;

quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

std::optional<QPoint> cursorHotSpot(const QByteArray &bytes)
{
    // The directory must hold reserved word 0, type 2 and a non-zero image count; only the first
    // entry is examined.
    if (bytes.size() < kDirSize + kEntrySize || u16(bytes, 0) != 0 || u16(bytes, 2) != 2 || u16(bytes, 4) == 0)
        return std::nullopt;
    const qsizetype e = kDirSize;
    // A size byte of 0 stands for 256 pixels.
    const int width = quint8(bytes[e]) == 0 ? 256 : quint8(bytes[e]);
    const int height = quint8(bytes[e + 1]) == 0 ? 256 : quint8(bytes[e + 1]);
    const quint16 hotX = u16(bytes, e + 4), hotY = u16(bytes, e + 6);
    const quint32 length = u32(bytes, e + 8), offset = u32(bytes, e + 12);
    // The sum is taken in 64 bits so offset + length cannot wrap; for example, a 100-byte file
    // with offset 90 and length 20 is refused.
    if (length == 0 || offset < quint32(kDirSize + kEntrySize) || quint64(offset) + length > quint64(bytes.size())
        || hotX >= width || hotY >= height)
        return std::nullopt;
    return QPoint(hotX, hotY);
}

std::optional<QCursor> loadCursorFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kCursorFileLimit)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    const auto hotSpot = cursorHotSpot(bytes);
    if (!hotSpot)
        return std::nullopt;
    QBuffer buffer(&bytes);
    // The format is named rather than guessed; if no reader decodes it, read() gives a null image
    // and nothing is returned.
    QImageReader reader(&buffer, "cur");
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return QCursor(QPixmap::fromImage(image), hotSpot->x(), hotSpot->y());
}

} // namespace lumora
