#pragma once

#include "settings/ConfigRecord.h"

#include <QFrame>
#include <QSize>
#include <QWidget>

#include <memory>

class clsLumora;

namespace ostrela {

class Context;
class Prompts;

// A window of the program that wears a skin. It owns its skin object m_Lumora and its client area
// picClientArea (a borderless frame that holds the window's controls; the skin places and sizes it),
// and handles the skin object's events the common way:
//
//  - SkinningComplete: every control in the client area takes the skin's font colour, boldness and
//    background (a control marked with keepOwnColours is left alone), then the Resize handler runs;
//  - Resize: a window with size fields stores its outer size in pixels there and saves the settings
//    (which also restarts the countdown to the next automatic mail check). During a resize drag the
//    skin resizes the window at every whole tile; the handler runs once, when the button is released;
//  - Unload (the skin's close button): closes the window;
//  - Minimize: nothing more (the skin has minimised the window);
//  - a right-button press in the client area shows the server monitor (through the prompts seam).
//
// A window changes any of these by overriding the handler. The window's controls are laid out in
// pixels inside picClientArea, whose size follows the skin's tiles. A window shown for the first time
// stands in the middle of the screen. Skinned windows stay out of the desktop's task list.
class SkinnedWindow : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        int minClientWidth = 0;   // MinimumClientAreaWidth; 0 sets none
        int minClientHeight = 0;  // MinimumClientAreaHeight; 0 sets none
        // Where the window's width and height are stored; null for a window whose size is not kept.
        qint16 ConfigRecord::*widthField = nullptr;
        qint16 ConfigRecord::*heightField = nullptr;
        // The size the window asks for when it has no stored size (none, or not positive).
        QSize designSize{400, 400};
    };

    SkinnedWindow(Context &ctx, Layout layout, QWidget *parent = nullptr);
    ~SkinnedWindow() override;

    Context &context() const { return m_ctx; }
    QFrame *picClientArea() const { return m_picClientArea; }
    // The skin object; null until the window first wears a skin.
    clsLumora *lumora() const { return m_Lumora.get(); }
    bool isSkinned() const;

    // The load steps of a skinned window: a new skin object set to this window and picClientArea, the
    // minimum client-area sizes, the stored (or design) size, SkinForm with `skin` (the run's
    // currentSkin when empty), then Resizable. True when the skin was applied; on failure the skin
    // engine has shown its "Fatal Error" box and the window stays unskinned.
    bool wearSkin(const QString &skin = QString());
    // The configuration dialog's preview: replaces the skin object by a new one set up the same way,
    // but from the window's current size, and skins the window with `skin`.
    bool previewSkin(const QString &skin);

    // ApplySkinColours: every control of the client area takes the skin's colours and boldness.
    void applySkinColours();
    // A control that keeps its own colours and font when the skin is applied (a picture, a
    // decorative label).
    static void keepOwnColours(QWidget *control, bool keep = true);

    // Stores the window's size in its settings fields and saves the settings. Nothing for a window
    // without size fields.
    void storeSizeAndSave();

    // Shows every "Fatal Error" box of the skin engine through `prompts` (without waiting for it), so
    // it goes where every other box of the program goes. Process-wide; null restores the engine's own.
    static void routeFatalErrors(Prompts *prompts);

signals:
    // SkinningComplete has been handled.
    void skinApplied();

protected:
    virtual void onSkinningComplete();
    virtual void onResize();
    virtual void onUnload();
    virtual void onMinimize();
    virtual void onClientAreaMouseDown(short button, short shift, float x, float y);
    // The first show places the window in the middle of the screen's work area.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void skinResized();
    void frameReleased();
    bool skinWith(const QString &skin, QSize size);
    void connectLumora();
    void releaseLumora();

    Context &m_ctx;
    Layout m_layout;
    QFrame *m_picClientArea;
    std::unique_ptr<clsLumora> m_Lumora;
    bool m_placed = false;
    bool m_frameHeld = false;      // a button went down on the frame and has not come up yet
    bool m_resizePending = false;  // the skin resized the window during that press
};

} // namespace ostrela
