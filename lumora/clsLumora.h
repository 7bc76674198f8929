#pragma once

#include <lumora/lumora_global.h>

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
struct LumoraTestAccess;

namespace lumora {
struct LumoraState;
}

// Gives a window the frame of a skin. A skin is a folder of edge and button bitmaps with a "skin.ini"
// (see skins/ of the source tree); the skins live in skinsFolder().
//
// Host pattern: create one clsLumora per window (it must not outlive the window's use of it), set
// Lumora to the window and ClientArea to a borderless child widget of the window that serves as its
// client area, optionally set the limits and Width/Height, then call SkinForm. From then on the
// object removes the window's system frame, sizes it in whole tiles of the skin's edge segments,
// shapes it to the opaque pixels of its edge bitmaps (magenta is transparent), paints the edges and
// the two title-bar buttons, moves the window when its title strip is dragged (snapping to the edges
// of the screen's work area), resizes it when its right or bottom band is dragged, and reports what
// happened through its signals. The window and the client area are watched through event filters;
// their own handlers still run. Signals are delivered while the window's mouse event is handled: a
// host that drops the object or the window in a slot does so with deleteLater().
//
// Sizes and positions are in pixels. Colours are 24-bit values packed as red + 256 x green + 65536 x
// blue. Mouse signals carry Button (1 left, 2 right, 4 middle; a mask of the buttons held on moves),
// Shift (1 Shift, 2 Ctrl, 4 Alt) and X, Y in the window's or the client area's pixels.
class LUMORA_EXPORT clsLumora : public QObject
{
    Q_OBJECT

public:
    explicit clsLumora(QObject *parent = nullptr);
    ~clsLumora() override;

    // The window to skin. Its own mouse and paint events do nothing until a skin has been applied.
    QWidget *Lumora() const;
    void setLumora(QWidget *window);

    // The window's client area, a child widget placed and sized by the skin. Its mouse events are
    // always passed on.
    QWidget *ClientArea() const;
    void setClientArea(QWidget *clientArea);

    // Keeps the window above all others. Forgotten by the next SkinForm.
    bool AlwaysOnTop() const;
    void setAlwaysOnTop(bool onTop);

    // The preferences of the skin loaded last by any window of the process; setting one changes that
    // shared record only and repaints nothing.
    quint32 BackColor() const;
    void setBackColor(quint32 colour);
    bool FontBold() const;
    void setFontBold(bool bold);
    quint32 FontColor() const;
    void setFontColor(quint32 colour);
    int FontSize() const;
    // Refuses (returns false, changes nothing) a size outside the signed 16-bit range.
    bool setFontSize(int size);

    // Outer size of the window. Setting it on a skinned window re-tiles it to the whole tiles that fit,
    // within the limits.
    int Width() const;
    void setWidth(int width);
    int Height() const;
    void setHeight(int height);

    // Largest window size; a value below 100 or above the screen's size is ignored. The screen's size
    // at creation.
    void setMaximumFormWidth(int width);
    void setMaximumFormHeight(int height);
    // Smallest client-area size; 0 (at creation) means none given.
    void setMinimumClientAreaWidth(int width);
    void setMinimumClientAreaHeight(int height);

    // Whether the title strip moves the window and the right and bottom bands resize it (both true at
    // creation); read at the next mouse event.
    bool Movable() const;
    void setMovable(bool movable);
    bool Resizable() const;
    void setResizable(bool resizable);

    // Loads the named skin from skinsFolder() and applies it. Returns the seconds it took, or -1 after
    // showing the failure in the "Fatal Error" box ("Unable to load skin. ", a line break, "Reason: "
    // and the description). A failed call leaves the window unskinned but keeps what was done before
    // the failure (such as the removed frame).
    float SkinForm(const QString &sSkinName);

    // Holds the tile counts to their limits, sizes the window and the client area, and when the counts
    // changed (or nForceRebuild) gives the window a new shape and signals Resize. Does nothing when
    // called again from inside itself (through the resizing it causes) or before a skin is loaded.
    void SetPadSize(bool nForceRebuild = false);

    // True after a successful SkinForm, false again after a failed one.
    bool isSkinned() const;

    // The folder holding the skin folders: by default "Skins" beside the running program.
    static QString skinsFolder();
    static void setSkinsFolder(const QString &folder);

    // Shows the "Fatal Error" box of a failed SkinForm. The default shows an application-modal critical
    // message box with an OK button and returns without waiting for it. A host or test may answer it
    // instead; an empty function restores the default. Process-wide.
    using FatalErrorBox = std::function<void(QWidget *window, const QString &title, const QString &text)>;
    static void setFatalErrorBox(FatalErrorBox box);

    // A packed colour as a QColor.
    static QColor toQColor(quint32 colour);

Q_SIGNALS:
    // The window got a new shape from SetPadSize.
    void Resize();
    // The exit button was clicked: pressed and released on it with the left button.
    void Unload();
    // The minimise button was clicked; the window has been minimised.
    void Minimize();
    // SkinForm succeeded.
    void SkinningComplete();
    // A button went down on the window outside the client area (not a left press on a title-bar button).
    void FormMouseDown(short Button, short Shift, float X, float Y);
    // The pointer moved over a Resizable window outside the client area while it is not being moved.
    void FormMouseMove(short Button, short Shift, float X, float Y);
    // A button came up on the window outside the client area.
    void FormMouseUp(short Button, short Shift, float X, float Y);
    void ClientAreaMouseDown(short Button, short Shift, float X, float Y);
    void ClientAreaMouseMove(short Button, short Shift, float X, float Y);
    void ClientAreaMouseUp(short Button, short Shift, float X, float Y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct ::LumoraTestAccess;
    std::unique_ptr<lumora::LumoraState> d;
};
