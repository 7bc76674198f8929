// The mouse on a skinned window: title-bar buttons, moving by the title strip, resizing by the bands.
#include "lumora/clsLumora.h"

#include "lumora/LumoraState.h"
#include "lumora/Conversions.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>

namespace lumora {
namespace {

short buttonCode(Qt::MouseButtons buttons)
{
    short code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

short shiftCode(Qt::KeyboardModifiers modifiers)
{
    short code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}

int rounded(float v)
{
    return int(roundHalfEven(v));
}

} // namespace

MouseInput mouseInput(const QMouseEvent &event)
{
    MouseInput m;
    // A press or release names the button that changed; a move names every button held.
    m.Button = buttonCode(event.type() == QEvent::MouseMove ? event.buttons() : Qt::MouseButtons(event.button()));
    m.Shift = shiftCode(event.modifiers());
    m.X = float(event.position().x());
    m.Y = float(event.position().y());
    m.global = event.globalPosition();
    return m;
}

QPointF LumoraState::twipsInWindow(const MouseInput &m) const
{
    // Measured from where the window is now rather than from the event's own window position: while
    // the window moves, events may still be relative to where it was.
    const QPointF inWindow = m.global - QPointF(window->pos());
    clsDockingHandler &handler = *DockingHandler;
    return {inWindow.x() * handler.twipsPerPixelX(), inWindow.y() * handler.twipsPerPixelY()};
}

void LumoraState::showPointer(Pointer wanted)
{
    if (wanted == pointer || !window)
        return;
    pointer = wanted;
    switch (wanted) {
    case Pointer::Diagonal:
        window->setCursor(Qt::SizeFDiagCursor);
        break;
    case Pointer::Horizontal:
        window->setCursor(Qt::SizeHorCursor);
        break;
    case Pointer::Vertical:
        window->setCursor(Qt::SizeVerCursor);
        break;
    case Pointer::Skin:
        if (skinCursor)
            window->setCursor(*skinCursor);
        else
            window->unsetCursor();
        break;
    }
}

void LumoraState::windowMouse(const QMouseEvent &event)
{
    // A child (the client area or a control) that ignores a mouse event passes it on to the window;
    // such events did not happen on the frame. A press on the frame is followed to its release
    // wherever the pointer goes.
    const bool overChild = window->childAt(event.position().toPoint()) != nullptr;
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // the second press of a double click
        if (overChild)
            return;
        framePressed = true;
        formMouseDown(mouseInput(event));
        break;
    case QEvent::MouseMove:
        if (!framePressed && overChild)
            return;
        formMouseMove(mouseInput(event));
        break;
    case QEvent::MouseButtonRelease:
        if (!framePressed && overChild)
            return;
        framePressed = event.buttons() != Qt::NoButton;
        formMouseUp(mouseInput(event));
        break;
    default:
        break;
    }
}

void LumoraState::formMouseDown(const MouseInput &m)
{
    if (m.Button == 1) {
        ExitDown = false;
        MinDown = false;
        const int x = rounded(m.X), y = rounded(m.Y);
        if (ExitButton.HitTest(x, y)) {
            exitDrawnDown = ExitDown = true;
            window->update(ExitButton.rect());
            return;
        }
        if (MinButton.HitTest(x, y)) {
            minDrawnDown = MinDown = true;
            window->update(MinButton.rect());
            return;
        }
        GrabFromBottom = rounded(m.Y - float(window->height()));
        GrabFromRight = rounded(m.X - float(window->width()));
        if (metrics.BottomBand > float(std::abs(GrabFromBottom)))
            SizingHeight = true;
        if (metrics.RightBand > float(std::abs(GrabFromRight)) && m.Y > float(sizes[TopRight].height()))
            SizingWidth = true;
        if (m.Y <= float(sizes[HSegmentTop].height()) && Movable && DockingHandler) {
            // A Wayland window cannot place itself: the compositor moves it (without edge docking).
            if (!startCompositorMove()) {
                const QPointF at = twipsInWindow(m);
                DockingHandler->StartDockDrag(float(at.x()), float(at.y()));
                Moving = true;
            }
        }
    }
    emit q->FormMouseDown(m.Button, m.Shift, m.X, m.Y);
}

bool LumoraState::startCompositorMove()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    QWindow *handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

void LumoraState::formMouseMove(const MouseInput &m)
{
    if (Moving) {
        const QPointF at = twipsInWindow(m);
        DockingHandler->UpdateDockDrag(float(at.x()), float(at.y()));
        return;
    }
    if (!Resizable)
        return;
    const bool nearBottom = std::abs(m.Y - float(window->height())) < metrics.BottomBand || SizingHeight;
    const bool nearRight = (std::abs(m.X - float(window->width())) < metrics.RightBand
                            && m.Y > float(sizes[TopRight].height()))
                           || SizingWidth;
    showPointer(nearRight && nearBottom ? Pointer::Diagonal
                : nearRight             ? Pointer::Horizontal
                : nearBottom            ? Pointer::Vertical
                                        : Pointer::Skin);

    bool changed = false;
    if (SizingWidth) {
        float wanted = (m.X - float(metrics.FixedWidth) - float(GrabFromRight)) / float(metrics.SegmentWidth);
        wanted = std::max(wanted, float(limits.MinColumns));
        const int columns = tileStep(wanted, PadColumns);
        changed |= columns != PadColumns;
        PadColumns = columns;
    }
    if (SizingHeight) {
        float wanted = (m.Y - float(metrics.FixedHeight) - float(GrabFromBottom)) / float(metrics.SegmentHeight);
        wanted = std::max(wanted, 0.0f);
        const int rows = tileStep(wanted, PadRows);
        changed |= rows != PadRows;
        PadRows = rows;
    }
    if (changed)
        setPadSize(false);
    emit q->FormMouseMove(m.Button, m.Shift, m.X, m.Y);
}

void LumoraState::formMouseUp(const MouseInput &m)
{
    if (exitDrawnDown || minDrawnDown) {
        exitDrawnDown = minDrawnDown = false;
        window->update(ExitButton.rect().united(MinButton.rect()));
    }
    const int x = rounded(m.X), y = rounded(m.Y);
    const bool exitClicked = ExitDown && ExitButton.HitTest(x, y);
    const bool minClicked = !exitClicked && MinDown && MinButton.HitTest(x, y);
    // A press counts for the one release that follows it; a later release of another button over the
    // same title-bar button is no click.
    ExitDown = MinDown = false;
    SizingWidth = SizingHeight = Moving = false;
    // A host may close its window or drop this object when told to unload.
    QPointer<clsLumora> self = q;
    QPointer<QWidget> alive = window;
    if (exitClicked) {
        emit q->Unload();
    } else if (minClicked) {
        window->showMinimized();
        emit q->Minimize();
    }
    if (self && alive)
        emit self->FormMouseUp(m.Button, m.Shift, m.X, m.Y);
}

void LumoraState::clientMouseMove(const MouseInput &m)
{
    showPointer(Pointer::Skin);
    emit q->ClientAreaMouseMove(m.Button, m.Shift, m.X, m.Y);
}

} // namespace lumora
