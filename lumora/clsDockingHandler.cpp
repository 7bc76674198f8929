/*
 * Positions a dragged window in twips and snaps its edges to the screen's work area. dockPosition
 * applies the snap rule to the vertical axis, then the horizontal one, through snapAxis; each call
 * reads and updates the far and near flags in the DockEdges it is given. clsDockingHandler reads
 * the screen through its callback at creation and at each StartDockDrag. UpdateDockDrag turns the
 * window's pixel geometry into twips, asks dockPosition for the new corner and moves the window
 * back in pixels.
 */
#include "lumora/clsDockingHandler.h"

#include "lumora/Conversions.h"
#include "lumora/Screens.h"

#include <cstdlib>

namespace lumora {
namespace {

// One axis of the snap rule: the far edge (right or bottom) first, then the near one (left or top).
int snapAxis(int current, int wanted, int size, int workNear, int workFar, int snap, bool &snappedFar,
             bool &snappedNear)
{
    // Worked example: workFar 1000, size 300, wanted 695 gives farGap 5. With snap 150 the window
    // is pulled to 700 and marked snapped to the far edge.
    const int farGap = workFar - (size + wanted);
    int pos;
    if (snappedFar) {
        if (std::abs(farGap) > snap) {
            snappedFar = false;
            pos = wanted;
        } else {
            pos = current;
        }
    } else {
        pos = wanted;
        if (std::abs(farGap) <= snap) {
            pos = workFar - size;
            snappedFar = true;
        }
    }
    // The near test measures from the asked position, not from the far result. So when both edges
    // are in reach, the near edge wins.
    const int nearGap = wanted - workNear;
    if (snappedNear) {
        // A snapped edge holds the window at its current place until the asked position moves more
        // than snap away.
        if (std::abs(nearGap) > snap)
            snappedNear = false;
        else
            pos = current;
    } else if (std::abs(nearGap) <= snap) {
        pos = workNear;
        snappedNear = true;
    }
    return pos;
}

int toTwips(double pixels, double tpp)
{
    // Rounds half to even. The twips of the work area, of the geometry and of the snap distance
    // all come from this one conversion.
    return int(roundHalfEven(pixels * tpp));
}

} // namespace

QPoint dockPosition(const QRect &window, const TwipRect &work, int dx, int dy, int snapDistance,
                    DockEdges &snapped)
{
    const int top = snapAxis(window.y(), window.y() + dy, window.height(), work.top, work.bottom, snapDistance,
                             snapped.bottom, snapped.top);
    const int left = snapAxis(window.x(), window.x() + dx, window.width(), work.left, work.right, snapDistance,
                              snapped.right, snapped.left);
    return {left, top};
}

DockScreen primaryDockScreen()
{
    return {workArea(), TwipsPerPixelX(), TwipsPerPixelY()};
}

clsDockingHandler::clsDockingHandler(std::function<DockScreen()> screen)
    : m_screen(std::move(screen))
{
    const DockScreen s = m_screen();
    m_tppX = s.twipsPerPixelX;
    m_tppY = s.twipsPerPixelY;
    // 10 pixels at the screen's scale. At 15 twips per pixel this is 150 twips.
    m_snapDistance = toTwips(10, m_tppX);
}

void clsDockingHandler::StartDockDrag(float x, float y)
{
    const DockScreen s = m_screen();
    m_tppX = s.twipsPerPixelX;
    m_tppY = s.twipsPerPixelY;
    // Right and bottom are left plus width and top plus height, so they are exclusive, as TwipRect
    // requires.
    m_work = {toTwips(s.workArea.left(), m_tppX), toTwips(s.workArea.top(), m_tppY),
              toTwips(s.workArea.left() + s.workArea.width(), m_tppX),
              toTwips(s.workArea.top() + s.workArea.height(), m_tppY)};
    m_grabX = x;
    m_grabY = y;
}

void clsDockingHandler::UpdateDockDrag(float x, float y)
{
    if (!m_parent)
        return;
    // The grab point is never updated during a drag. The pointer is measured against the window's
    // current position, so after each move it is back near the grab point, and dx, dy give only
    // the newest offset.
    const int dx = int(roundHalfEven(x - m_grabX));
    const int dy = int(roundHalfEven(y - m_grabY));
    if (dx == 0 && dy == 0)
        return;
    const QRect g = m_parent->geometry();
    const QRect inTwips(toTwips(g.x(), m_tppX), toTwips(g.y(), m_tppY), toTwips(g.width(), m_tppX),
                        toTwips(g.height(), m_tppY));
    const QPoint to = dockPosition(inTwips, m_work, dx, dy, m_snapDistance, m_snapped);
    // Turns the twip corner back into pixels by dividing by the same twips-per-pixel values.
    m_parent->move(int(roundHalfEven(to.x() / m_tppX)), int(roundHalfEven(to.y() / m_tppY)));
    m_parent->raise();
    m_parent->activateWindow();
}

void clsDockingHandler::setAlwaysOnTop(bool onTop)
{
    m_alwaysOnTop = onTop;
    // The wanted state is recorded even when there is no window or the flag already matches.
    // Without this early return, the window would be hidden and shown again for nothing.
    if (!m_parent || m_parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const QRect g = m_parent->geometry();
    const bool visible = m_parent->isVisible();
    // Changing a window's flags takes it off the screen; put it back where and as it was.
    m_parent->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Restores the geometry taken before the flag change.
    m_parent->setGeometry(g);
    if (visible)
        m_parent->show();
}

} // namespace lumora
