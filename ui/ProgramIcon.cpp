#include "ui/ProgramIcon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ostrela {

QImage programIconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 64.0, side / 64.0);

    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(64, 120, 200));
    tile.setColorAt(1, QColor(24, 58, 120));
    p.setPen(QPen(QColor(16, 36, 80), 2));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The letter.
    const QRectF letter(10, 18, 44, 30);
    p.setPen(QPen(QColor(170, 180, 196), 2));
    p.setBrush(QColor(250, 250, 252));
    p.drawRect(letter);
    QPainterPath flap;
    flap.moveTo(letter.topLeft());
    flap.lineTo(letter.center().x(), letter.top() + 17);
    flap.lineTo(letter.topRight());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(130, 140, 160), 2.4));
    p.drawPath(flap);

    // The stop badge.
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(QColor(214, 30, 38));
    p.drawEllipse(QPointF(47, 47), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(39, 44.5, 16, 5), 1.5, 1.5);
    p.end();
    return image;
}

QImage waitingIconImage(int side, int waiting)
{
    QImage image = programIconImage(side);
    if (waiting <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(side / 64.0, side / 64.0);
    const QRectF badge(28, 0, 36, 30);
    p.setPen(QPen(QColor(120, 60, 0), 2));
    p.setBrush(QColor(255, 176, 0));
    p.drawRoundedRect(badge.adjusted(1, 1, -1, -1), 14, 14);
    if (side >= 24) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(waiting > 99 ? 15 : 22);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(badge, Qt::AlignCenter, waiting > 99 ? QStringLiteral("99+") : QString::number(waiting));
    }
    p.end();
    return image;
}

QIcon waitingIcon(int waiting)
{
    if (waiting <= 0)
        return programIcon();
    QIcon icon;
    for (int side : programIconSizes())
        icon.addPixmap(QPixmap::fromImage(waitingIconImage(side, waiting)));
    return icon;
}

QIcon programIcon()
{
    QIcon icon;
    for (int side : programIconSizes())
        icon.addPixmap(QPixmap::fromImage(programIconImage(side)));
    return icon;
}

} // namespace ostrela
