#pragma once

#include "lumora/clsBitmap.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>

namespace lumora {

// A title-bar button drawn from an up and a down image. Its position may count from the window's
// right edge (negative X) or bottom edge (negative Y), so it follows that edge when the window is
// resized. The hit area is the up image's rectangle; a button whose up image is missing has size 0,
// draws nothing and is never hit.
class clsButton
{
public:
    // Loads both images (a failed load leaves that image empty and is not reported) and stores the
    // position and the window.
    void Init(const QString &UpImageFileName, const QString &DownImageFileName, std::int32_t X,
              std::int32_t Y, QWidget *ParentForm);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::int32_t X() const { return m_x; }
    std::int32_t Y() const { return m_y; }

    // Position in the window's inner pixels: X itself when not negative, else inner width + X
    // (likewise Y with the inner height).
    int AbsX() const;
    int AbsY() const;
    QRect rect() const { return QRect(AbsX(), AbsY(), m_width, m_height); }

    // True when AbsX <= x < AbsX + Width and AbsY <= y < AbsY + Height.
    bool HitTest(int x, int y) const;

    void PaintUpImage(QPainter &painter) const;
    void PaintDownImage(QPainter &painter) const;

private:
    clsBitmap m_up;
    clsBitmap m_down;
    int m_width = 0;
    int m_height = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    QPointer<QWidget> m_parent;
};

} // namespace lumora
