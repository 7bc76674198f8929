/*
 * A title-bar button holding two bitmaps and a position relative to its parent window. The
 * absolute position is worked out again on each call from the parent's current size. Hit tests and
 * painting therefore follow a resize without another Init.
 */
#include "lumora/clsButton.h"

namespace lumora {

void clsButton::Init(const QString &UpImageFileName, const QString &DownImageFileName, std::int32_t X,
                     std::int32_t Y, QWidget *ParentForm)
{
    m_up.LoadFile(UpImageFileName);
    m_down.LoadFile(DownImageFileName);
    // The size comes from the up image only; the down image is drawn at the same corner whatever
    // its size.
    m_width = m_up.Width();
    m_height = m_up.Height();
    m_x = X;
    m_y = Y;
    m_parent = ParentForm;
}

int clsButton::AbsX() const
{
    // A parent 300 wide with X = -40 gives 260; with no parent, the stored negative value is
    // returned as it is.
    if (m_x >= 0 || !m_parent)
        return m_x;
    return m_parent->width() + m_x;
}

int clsButton::AbsY() const
{
    if (m_y >= 0 || !m_parent)
        return m_y;
    return m_parent->height() + m_y;
}

bool clsButton::HitTest(int x, int y) const
{
    const int ax = AbsX(), ay = AbsY();
    // The test is half-open: a button 20 wide at 260 is hit for x from 260 to 279, but not at 280.
    return ax <= x && x < ax + m_width && ay <= y && y < ay + m_height;
}

void clsButton::PaintUpImage(QPainter &painter) const
{
    m_up.Paint(painter, AbsX(), AbsY());
}

void clsButton::PaintDownImage(QPainter &painter) const
{
    m_down.Paint(painter, AbsX(), AbsY());
}

} // namespace lumora
