// Loading and applying a skin: SkinForm and the steps it takes.
#include "lumora/clsLumora.h"

#include "lumora/LumoraError.h"
#include "lumora/LumoraState.h"
#include "lumora/Cursors.h"
#include "lumora/modPrefs.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>

using namespace lumora;

namespace {

// A function-local static, so the box is built at its first use. It stays empty until
// setFatalErrorBox fills it, and an empty box means the default dialog is used.
clsLumora::FatalErrorBox &fatalErrorBox()
{
    static clsLumora::FatalErrorBox box;
    return box;
}

void showFatalError(QWidget *window, const QString &text)
{
    const QString title = QStringLiteral("Fatal Error");
    if (fatalErrorBox()) {
        fatalErrorBox()(window, title, text);
        return;
    }
    // Shown without waiting: the one thread never runs a nested event loop, and the host goes on
    // with an unskinned window whatever the user answers.
    auto *box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
    // The box deletes itself when closed. No code keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

// Resumes the window's drawing however SkinForm ends.
struct DrawingSuspended
{
    // Drawing is off from construction until destruction, on success and on every failure path
    // alike.
    explicit DrawingSuspended(QWidget *w)
        : window(w)
    {
        window->setUpdatesEnabled(false);
    }
    ~DrawingSuspended()
    {
        // The QPointer is null if the window was destroyed meanwhile, so a deleted widget is never
        // touched.
        if (window)
            window->setUpdatesEnabled(true);
    }
    QPointer<QWidget> window;
};

void setBackground(QWidget *widget, SkinColor colour)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, clsLumora::toQColor(colour));
    widget->setPalette(palette);
    // Without auto-fill, the palette colour would not be painted behind the widget.
    widget->setAutoFillBackground(true);
}

} // namespace

void clsLumora::setFatalErrorBox(FatalErrorBox box)
{
    fatalErrorBox() = std::move(box);
}

float clsLumora::SkinForm(const QString &sSkinName)
{
    // Held in an optional so that suspension starts only after both properties have been checked.
    std::optional<DrawingSuspended> suspended;
    try {
        // Both widgets are checked before the frame or any state is touched.
        if (!d->window)
            raiseError(-1, QStringLiteral("The Lumora property needs to be populated!"), QStringLiteral("Lumora Class"));
        if (!d->clientArea)
            raiseError(-2, QStringLiteral("The ClientArea property needs to be populated!"),
                       QStringLiteral("Lumora Class"));
        QElapsedTimer timer;
        timer.start();
        suspended.emplace(d->window);
        d->StripFrame();
        // Each SkinForm builds a fresh handler, which drops any always-on-top setting made before.
        d->DockingHandler = std::make_unique<clsDockingHandler>();
        d->DockingHandler->setParentForm(d->window);
        // The preferences must be read before LoadSkin, which takes the skin's folder and colours
        // from SkinPrefs().
        ReadSkinPrefs(sSkinName);
        d->LoadSkin();
        // Works only because LoadSkin has just set skinLoaded. Skinned is still false here, so the
        // paint filter draws nothing until it is set.
        d->setPadSize(true);
        // Drawing resumes before the host is told that skinning is complete.
        suspended.reset();
        d->Skinned = true;
        // Measured before the signal, so time spent in slots connected to it is not counted.
        const float seconds = float(timer.nsecsElapsed()) / 1e9f;
        emit SkinningComplete();
        return seconds;
    } catch (const LumoraError &e) {
        suspended.reset();
        showFatalError(d->window, QStringLiteral("Unable to load skin. \nReason: ") + e.description);
    } catch (const std::exception &e) {
        suspended.reset();
        showFatalError(d->window, QStringLiteral("Unable to load skin. \nReason: ") + QString::fromLocal8Bit(e.what()));
    }
    // Reached only after one of the catches, so any failure leaves the object unskinned.
    d->Skinned = false;
    return -1;
}

LumoraState::LumoraState(clsLumora *owner)
    : q(owner)
{
}

clsDockingHandler &LumoraState::docking()
{
    // Created on first use, so AlwaysOnTop works before any skin is loaded.
    if (!DockingHandler)
        DockingHandler = std::make_unique<clsDockingHandler>();
    return *DockingHandler;
}

void LumoraState::StripFrame()
{
    // Runs once per object. A second SkinForm leaves the window's flags alone.
    if (FrameStripped)
        return;
    const QRect geometry = window->geometry();
    const bool visible = window->isVisible();
    // Changing a window's flags takes it off the screen; put it back where and as it was.
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setGeometry(geometry);
    if (visible)
        window->show();
    FrameStripped = true;
}

void LumoraState::loadPieces()
{
    const QString &skinPath = SkinPrefs().SkinPath;
    // Every piece must exist and load. The first one missing or unreadable stops the skin with
    // code 1.
    for (int i = 0; i < kPieceCount; ++i) {
        const QString path = findNoCase(skinPath, pieceFileName(i));
        if (!QFileInfo(path).isFile())
            raiseError(1, QStringLiteral("Image file %1 not found!").arg(path));
        if (!Pieces[i].LoadFile(path))
            raiseError(1, QStringLiteral("Could not load image file: %1").arg(path));
    }
}

void LumoraState::loadPointer()
{
    const QString path = findNoCase(SkinPrefs().SkinPath, QStringLiteral("kewl.cur"));
    skinCursor.reset();
    if (SkinPrefs().HasCursors && QFileInfo(path).isFile())
        skinCursor = loadCursorFile(path);
    // The stored pointer is set to a different value so that showPointer, which skips a pointer it
    // believes is already shown, really applies the skin's pointer.
    pointer = Pointer::Diagonal; // whatever was shown, show the skin's pointer now
    showPointer(Pointer::Skin);
}

void LumoraState::LoadSkin()
{
    const SkinPreferences &prefs = SkinPrefs();
    // Cleared first so that setPadSize refuses to act while the pieces and metrics are half
    // replaced.
    skinLoaded = false;
    Pieces = PieceBitmaps{};
    loadPieces();
    setBackground(window, prefs.BackColor);
    setBackground(clientArea, prefs.BackColor);

    sizes = pieceSizes(Pieces);
    metrics = skinMetrics(sizes);
    // The starting tile counts come from the window's size as the host left it. setPadSize later
    // holds them to the limits.
    PadColumns = padCount(window->width(), metrics.FixedWidth, metrics.SegmentWidth);
    PadRows = padCount(window->height(), metrics.FixedHeight, metrics.SegmentHeight);
    // The client area sits just inside the left edge segment and below the top-left corner piece.
    clientArea->move(sizes[VSegmentLeft].width(), sizes[TopLeft].height());

    const QString &skinPath = prefs.SkinPath;
    ExitButton.Init(findNoCase(skinPath, QStringLiteral("exitbutton_up.bmp")),
                    findNoCase(skinPath, QStringLiteral("exitbutton_down.bmp")), prefs.ExitButtonX,
                    prefs.ExitButtonY, window);
    MinButton.Init(findNoCase(skinPath, QStringLiteral("minbutton_up.bmp")),
                   findNoCase(skinPath, QStringLiteral("minbutton_down.bmp")), prefs.MinButtonX, prefs.MinButtonY,
                   window);
    exitDrawnDown = minDrawnDown = false;

    // The limits depend on the new skin's metrics, so they are recomputed on each load from the
    // stored form and client sizes.
    limits.MinColumns = CalcMinColumns(metrics, MinimumClientAreaWidth);
    limits.MaxColumns = CalcMaxColumns(metrics, MaximumFormWidth);
    limits.MinRows = CalcMinRows(metrics, MinimumClientAreaHeight);
    limits.MaxRows = CalcMaxRows(metrics, MaximumFormHeight);

    regionLoad = loadSkinRegions(Regions, skinPath, Pieces);
    for (int i = 0; i < kPieceCount; ++i)
        shapes[i] = regionFromRecord(Regions[i]);

    loadPointer();
    skinLoaded = true;
}

int LumoraState::clientWidth() const
{
    return window->width() - sizes[VSegmentLeft].width() - sizes[VSegmentRight].width();
}

void LumoraState::setPadSize(bool forceRebuild)
{
    if (InSetPadSize || !skinLoaded || !window || !clientArea)
        return;
    InSetPadSize = true;
    PadRows = clampRows(PadRows, limits);
    PadColumns = clampColumns(PadColumns, limits);
    // Worked example: FixedWidth 40, SegmentWidth 10 and 5 columns give a window 90 pixels wide.
    window->resize(metrics.FixedWidth + metrics.SegmentWidth * PadColumns,
                   metrics.FixedHeight + metrics.SegmentHeight * PadRows);
    clientArea->resize(clientWidth(), metrics.SegmentHeight * PadRows);
    // The guard covers only the resizing, whose events may call back into here. The shape rebuild
    // below runs unguarded.
    InSetPadSize = false;

    // The shape is rebuilt only when a count changed since the last rebuild, or when a rebuild is
    // forced.
    if (!forceRebuild && PadColumns == LastColumns && PadRows == LastRows)
        return;
    LastColumns = PadColumns;
    LastRows = PadRows;
    RebuildRegion();
    emit q->Resize();
}

void LumoraState::RebuildRegion()
{
    // The shape starts as the client rectangle, and the opaque parts of the edge pieces are added
    // to it.
    QRegion region(QRect(sizes[VSegmentLeft].width(), sizes[TopLeft].height(), clientWidth(),
                         metrics.SegmentHeight * PadRows));
    CombineEdgeRegions(region, sizes, shapes, PadColumns, PadRows);
    window->setMask(region);
    // Kept for the paint filter, which clips to this shape when the window is translucent.
    WindowRegion = region;
    window->update();
}

void LumoraState::paint(QPainter &painter)
{
    // The edges are painted first, so the title-bar buttons are drawn over them in their pressed
    // or released state.
    PaintEdges(painter, Pieces, PadColumns, PadRows, window->width());
    exitDrawnDown ? ExitButton.PaintDownImage(painter) : ExitButton.PaintUpImage(painter);
    minDrawnDown ? MinButton.PaintDownImage(painter) : MinButton.PaintUpImage(painter);
}
