/*
 * Exposes the skinning object's properties and routes the events of two widgets to its state. The
 * window and the client area are each watched through an event filter installed by their setters.
 * Every filter path returns false, so the widgets' own handlers still run. Size and limit setters
 * that act on a skinned window recompute the tile counts or limits and go through SetPadSize. Skin
 * preferences are read and written on the record shared by SkinPrefs().
 */
#include "lumora/clsLumora.h"

#include "lumora/LumoraState.h"
#include "lumora/modPrefs.h"
#include "lumora/Screens.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <limits>

using namespace lumora;

// The largest window size starts as the whole screen. setMaximumFormWidth and setMaximumFormHeight
// can only lower it.
clsLumora::clsLumora(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<LumoraState>(this))
{
    const QSize screen = screenSize();
    d->MaximumFormWidth = screen.width();
    d->MaximumFormHeight = screen.height();
}

clsLumora::~clsLumora()
{
    if (d->window)
        d->window->removeEventFilter(this);
    if (d->clientArea)
        d->clientArea->removeEventFilter(this);
}

QWidget *clsLumora::Lumora() const
{
    return d->window;
}

// The previous window stops being watched before the new one is taken. Mouse tracking makes moves
// arrive with no button held, which the pointer shapes over the bands need.
void clsLumora::setLumora(QWidget *window)
{
    if (d->window)
        d->window->removeEventFilter(this);
    d->window = window;
    if (window) {
        window->installEventFilter(this);
        window->setMouseTracking(true);
    }
}

QWidget *clsLumora::ClientArea() const
{
    return d->clientArea;
}

void clsLumora::setClientArea(QWidget *clientArea)
{
    if (d->clientArea)
        d->clientArea->removeEventFilter(this);
    d->clientArea = clientArea;
    if (clientArea) {
        clientArea->installEventFilter(this);
        clientArea->setMouseTracking(true);
    }
}

bool clsLumora::AlwaysOnTop() const
{
    return d->docking().AlwaysOnTop();
}

void clsLumora::setAlwaysOnTop(bool onTop)
{
    d->docking().setAlwaysOnTop(onTop);
}

quint32 clsLumora::BackColor() const
{
    return SkinPrefs().BackColor;
}

void clsLumora::setBackColor(quint32 colour)
{
    SkinPrefs().BackColor = colour;
}

bool clsLumora::FontBold() const
{
    return SkinPrefs().FontBold;
}

void clsLumora::setFontBold(bool bold)
{
    SkinPrefs().FontBold = bold;
}

quint32 clsLumora::FontColor() const
{
    return SkinPrefs().FontColor;
}

void clsLumora::setFontColor(quint32 colour)
{
    SkinPrefs().FontColor = colour;
}

int clsLumora::FontSize() const
{
    return SkinPrefs().FontSize;
}

bool clsLumora::setFontSize(int size)
{
    // Checked before narrowing, so a value such as 40000 is refused instead of wrapping to a
    // negative size.
    if (size < std::numeric_limits<std::int16_t>::min() || size > std::numeric_limits<std::int16_t>::max())
        return false;
    SkinPrefs().FontSize = std::int16_t(size);
    return true;
}

int clsLumora::Width() const
{
    return d->window ? d->window->width() : 0;
}

void clsLumora::setWidth(int width)
{
    if (!d->window)
        return;
    // The window is resized to the asked width first. The column count then comes from that width,
    // and SetPadSize snaps the window to whole tiles within the limits.
    d->window->resize(width, d->window->height());
    if (d->Skinned) {
        d->PadColumns = padCount(width, d->metrics.FixedWidth, d->metrics.SegmentWidth);
        SetPadSize(true);
    }
}

int clsLumora::Height() const
{
    return d->window ? d->window->height() : 0;
}

void clsLumora::setHeight(int height)
{
    if (!d->window)
        return;
    d->window->resize(d->window->width(), height);
    if (d->Skinned) {
        d->PadRows = padCount(height, d->metrics.FixedHeight, d->metrics.SegmentHeight);
        SetPadSize(true);
    }
}

void clsLumora::setMaximumFormWidth(int width)
{
    // An out-of-range value is ignored silently and keeps the previous maximum.
    if (width > screenSize().width() || width < 100)
        return;
    d->MaximumFormWidth = width;
    if (d->Skinned) {
        d->limits.MaxColumns = CalcMaxColumns(d->metrics, width);
        // The window is re-sized only when it now has more columns than the new maximum allows. A
        // larger maximum leaves it as it is.
        if (d->limits.MaxColumns < d->PadColumns)
            SetPadSize(true);
    }
}

void clsLumora::setMaximumFormHeight(int height)
{
    if (height > screenSize().height() || height < 100)
        return;
    d->MaximumFormHeight = height;
    if (d->Skinned) {
        d->limits.MaxRows = CalcMaxRows(d->metrics, height);
        if (d->limits.MaxRows < d->PadRows)
            SetPadSize(true);
    }
}

void clsLumora::setMinimumClientAreaWidth(int width)
{
    // There is no range check here. The column minimum is recomputed only once a skin is loaded;
    // until then, LoadSkin picks up the stored value.
    d->MinimumClientAreaWidth = width;
    if (d->Skinned) {
        d->limits.MinColumns = CalcMinColumns(d->metrics, width);
        if (d->PadColumns < d->limits.MinColumns)
            SetPadSize(true);
    }
}

void clsLumora::setMinimumClientAreaHeight(int height)
{
    d->MinimumClientAreaHeight = height;
    if (d->Skinned) {
        d->limits.MinRows = CalcMinRows(d->metrics, height);
        if (d->PadRows < d->limits.MinRows)
            SetPadSize(true);
    }
}

bool clsLumora::Movable() const
{
    return d->Movable;
}

void clsLumora::setMovable(bool movable)
{
    d->Movable = movable;
}

bool clsLumora::Resizable() const
{
    return d->Resizable;
}

void clsLumora::setResizable(bool resizable)
{
    d->Resizable = resizable;
}

void clsLumora::SetPadSize(bool nForceRebuild)
{
    d->setPadSize(nForceRebuild);
}

bool clsLumora::isSkinned() const
{
    return d->Skinned;
}

QString clsLumora::skinsFolder()
{
    return SkinsFolder();
}

void clsLumora::setSkinsFolder(const QString &folder)
{
    lumora::setSkinsFolder(folder);
}

QColor clsLumora::toQColor(quint32 colour)
{
    // The red byte is lowest. For example, 255 gives pure red and 65280 (256 x 255) gives pure
    // green.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

bool clsLumora::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == d->window && d->window) {
        if (type == QEvent::Paint) {
            // Painting is skipped while SetPadSize is resizing, so no frame is drawn at a
            // half-updated size.
            if (d->Skinned && !d->InSetPadSize) {
                QPainter painter(d->window);
                // Where the platform does not cut a window to its mask (Wayland), a translucent
                // window is cut here: outside the shape it stays clear, and the pieces' transparent
                // colour is never drawn.
                if (d->window->testAttribute(Qt::WA_TranslucentBackground) && !d->WindowRegion.isEmpty()) {
                    const QRect all = d->window->rect();
                    // Everything outside the shape is cleared to transparent first. The edges are
                    // then drawn clipped to the shape.
                    painter.setClipRegion(QRegion(all).subtracted(d->WindowRegion));
                    painter.setCompositionMode(QPainter::CompositionMode_Clear);
                    painter.fillRect(all, Qt::transparent);
                    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                    painter.setClipRegion(d->WindowRegion);
                }
                d->paint(painter);
            }
            // Returns false so that the window's own paint handling still runs after the skin has
            // been drawn.
            return false;
        }
        // Before a skin is applied, the window's mouse events are left entirely to the window.
        if (!d->Skinned)
            return false;
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove
            || type == QEvent::MouseButtonRelease)
            d->windowMouse(static_cast<QMouseEvent &>(*event));
        return false;
    }
    if (watched == d->clientArea && d->clientArea) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // A double click's second press is reported as another mouse-down.
            const MouseInput m = mouseInput(static_cast<QMouseEvent &>(*event));
            emit ClientAreaMouseDown(m.Button, m.Shift, m.X, m.Y);
            break;
        }
        case QEvent::MouseMove:
            // Moves over the client area go through the state first, which resets the pointer
            // shape before the signal is emitted.
            d->clientMouseMove(mouseInput(static_cast<QMouseEvent &>(*event)));
            break;
        case QEvent::MouseButtonRelease: {
            const MouseInput m = mouseInput(static_cast<QMouseEvent &>(*event));
            emit ClientAreaMouseUp(m.Button, m.Shift, m.X, m.Y);
            break;
        }
        default:
            break;
        }
    }
    return false;
}
