#pragma once

#include "lumora/clsButton.h"
#include "lumora/clsDockingHandler.h"
#include "lumora/modEdges.h"
#include "lumora/Geometry.h"
#include "lumora/RegionCache.h"

#include <QCursor>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

class clsLumora;
class QMouseEvent;
class QPainter;

namespace lumora {

// The mouse as the skin's handlers see it: which button(s), the modifier keys and the position.
struct MouseInput
{
    short Button = 0;
    short Shift = 0;
    float X = 0;
    float Y = 0;
    QPointF global; // screen position, for moving the window
};
MouseInput mouseInput(const QMouseEvent &event);

// Everything a clsLumora knows of its window and skin, and its handlers.
struct LumoraState
{
    explicit LumoraState(clsLumora *owner);

    clsLumora *q;
    QPointer<QWidget> window;
    QPointer<QWidget> clientArea;

    PieceBitmaps Pieces;
    RegionRecords Regions;
    PieceShapes shapes;
    PieceSizes sizes{};
    SkinMetrics metrics;
    QRegion WindowRegion;
    RegionLoad regionLoad;
    bool skinLoaded = false;

    clsButton ExitButton;
    clsButton MinButton;
    bool ExitDown = false;
    bool MinDown = false;
    bool exitDrawnDown = false;
    bool minDrawnDown = false;

    std::unique_ptr<clsDockingHandler> DockingHandler;

    int PadColumns = 0;
    int PadRows = 0;
    PadLimits limits;
    int LastColumns = 0;
    int LastRows = 0;

    int GrabFromRight = 0;
    int GrabFromBottom = 0;
    bool SizingWidth = false;
    bool SizingHeight = false;
    bool Moving = false;
    bool InSetPadSize = false;
    bool Skinned = false;
    bool FrameStripped = false;

    int MaximumFormWidth = 0;
    int MaximumFormHeight = 0;
    int MinimumClientAreaWidth = 0;
    int MinimumClientAreaHeight = 0;
    bool Resizable = true;
    bool Movable = true;

    std::optional<QCursor> skinCursor;
    enum class Pointer { Skin, Diagonal, Horizontal, Vertical } pointer = Pointer::Skin;

    clsDockingHandler &docking();

    // Skin steps (clsLumoraSkin.cpp).
    void StripFrame();
    void LoadSkin();
    void loadPieces();
    void loadPointer();
    void setPadSize(bool forceRebuild);
    void RebuildRegion();
    void paint(QPainter &painter);
    int clientWidth() const;

    // Mouse (clsLumoraMouse.cpp).
    bool framePressed = false; // a press on the frame is being followed to its release
    void windowMouse(const QMouseEvent &event);
    void formMouseDown(const MouseInput &m);
    // Hands a title-strip drag to the compositor where windows cannot place themselves (Wayland).
    bool startCompositorMove();
    void formMouseMove(const MouseInput &m);
    void formMouseUp(const MouseInput &m);
    void clientMouseMove(const MouseInput &m);
    void showPointer(Pointer wanted);
    QPointF twipsInWindow(const MouseInput &m) const;
};

} // namespace lumora
