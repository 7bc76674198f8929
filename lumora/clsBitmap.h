#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

class QPainter;

namespace lumora {

// One bitmap of a skin, loaded once and kept ready for painting. Empty (size 0) until a load succeeds.
class clsBitmap
{
public:
    // Loads a bitmap file with its exact pixel colours, freeing what was loaded before. False when the
    // file cannot be read as an image; the object is then empty.
    bool LoadFile(const QString &FileName);

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    QSize size() const { return m_image.size(); }
    bool isLoaded() const { return !m_image.isNull(); }

    // The pixels, 32-bit RGB.
    const QImage &image() const { return m_image; }

    // Copies the whole bitmap unchanged with its top-left corner at (DestX, DestY).
    void Paint(QPainter &dest, int DestX, int DestY) const;

    void Release();

private:
    QImage m_image;
    QPixmap m_pixmap;
};

} // namespace lumora
