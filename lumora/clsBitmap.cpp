/*
 * Holds one skin image as a 32-bit RGB QImage for reading pixels, plus a QPixmap copy for painting
 * when a GUI application exists. Paint uses the pixmap when there is one and otherwise draws the
 * image.
 */
#include "lumora/clsBitmap.h"

#include <QColorSpace>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

namespace lumora {

bool clsBitmap::LoadFile(const QString &FileName)
{
    Release();
    QImageReader reader(FileName);
    // Orientation metadata is ignored, so the pixels stay in file order and match the piece sizes
    // and shapes.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    // Colour-managed or premultiplied forms would shift the exact colours the shapes depend on.
    image.setColorSpace(QColorSpace());
    // RGB32 stores every pixel as opaque, so later code compares colour values alone.
    m_image = image.convertToFormat(QImage::Format_RGB32);
    // Pixmaps need a GUI application; without one, only the image is kept and painted.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_pixmap = QPixmap::fromImage(m_image);
    return true;
}

void clsBitmap::Paint(QPainter &dest, int DestX, int DestY) const
{
    if (!m_pixmap.isNull())
        dest.drawPixmap(DestX, DestY, m_pixmap);
    else if (!m_image.isNull())
        dest.drawImage(DestX, DestY, m_image);
}

void clsBitmap::Release()
{
    m_image = QImage();
    m_pixmap = QPixmap();
}

} // namespace lumora
