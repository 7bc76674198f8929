#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace lumora {

// The edges a window currently sits snapped to.
struct DockEdges
{
    bool right = false;
    bool left = false;
    bool top = false;
    bool bottom = false;
};

// A rectangle in twips with exclusive right and bottom.
struct TwipRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The snap rule, in twips. The window at `window` (left, top, width, height) is asked to move by
// (dx, dy) within `work`. An edge within `snapDistance` of the work area's edge pulls the window flush
// to it and marks it snapped; a snapped window stays put until the asked position is more than
// `snapDistance` away. The bottom and right edges are settled first, then the top and left ones, so a
// window too large for the work area ends snapped to the top or left. Returns the new top-left corner
// and updates `snapped`.
QPoint dockPosition(const QRect &window, const TwipRect &work, int dx, int dy, int snapDistance,
                    DockEdges &snapped);

// What the handler needs of the screen: its work area in pixels and its twips per pixel.
struct DockScreen
{
    QRect workArea;
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
};
// The primary screen, read afresh at each call.
DockScreen primaryDockScreen();

// Moves a window while it is dragged by its title strip, snapping it to the edges of the screen's work
// area, and keeps it in or out of the always-on-top band. Positions are in twips relative to the
// window's inner top-left corner.
class clsDockingHandler
{
public:
    explicit clsDockingHandler(std::function<DockScreen()> screen = primaryDockScreen);

    // Begins a drag at (x, y): reads the work area and keeps the grab point. The snapped edges carry
    // over from the previous drag.
    void StartDockDrag(float x, float y);
    // The pointer is at (x, y): moves the window by its distance from the grab point, snapping, and
    // raises and activates it. A move of less than half a twip changes nothing.
    void UpdateDockDrag(float x, float y);

    void setParentForm(QWidget *form) { m_parent = form; }
    QWidget *ParentForm() const { return m_parent; }

    // In twips; 10 pixels at creation.
    int SnapDistance() const { return m_snapDistance; }
    void setSnapDistance(int twips) { m_snapDistance = twips; }

    // Puts the window into (true) or out of the always-on-top band at its current place and size.
    void setAlwaysOnTop(bool onTop);
    bool AlwaysOnTop() const { return m_alwaysOnTop; }

    const DockEdges &snapped() const { return m_snapped; }
    // The screen's twips per pixel as read at creation or at the last StartDockDrag.
    double twipsPerPixelX() const { return m_tppX; }
    double twipsPerPixelY() const { return m_tppY; }

private:
    std::function<DockScreen()> m_screen;
    QPointer<QWidget> m_parent;
    int m_snapDistance = 0;
    float m_grabX = 0;
    float m_grabY = 0;
    TwipRect m_work;
    double m_tppX = 15;
    double m_tppY = 15;
    DockEdges m_snapped;
    bool m_alwaysOnTop = false;
};

} // namespace lumora
