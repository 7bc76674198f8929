#include "ui/SkinnedWindow.h"

#include "settings/Settings.h"
#include "settings/Context.h"
#include "base/Prompts.h"
#include "ui/TaskbarHiding.h"

#include <lumora/clsLumora.h>

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace ostrela {

namespace {

const char *const kOwnColours = "ostrelaOwnColours";

int storedOr(qint16 stored, int design)
{
    return stored > 0 ? stored : design;
}

} // namespace

SkinnedWindow::SkinnedWindow(Context &ctx, Layout layout, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_ctx(ctx),
      m_layout(layout),
      m_picClientArea(new QFrame(this))
{
    m_picClientArea->setObjectName(QStringLiteral("picClientArea"));
    m_picClientArea->setFrameShape(QFrame::NoFrame);
    m_picClientArea->setAutoFillBackground(true);
    // Wayland does not cut a window to its mask: the window is drawn with an alpha channel instead,
    // its skin leaving the outside of its shape clear.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        setAttribute(Qt::WA_TranslucentBackground);
    resize(m_layout.designSize);
}

SkinnedWindow::~SkinnedWindow()
{
    releaseLumora();
}

bool SkinnedWindow::isSkinned() const
{
    return m_Lumora && m_Lumora->isSkinned();
}

bool SkinnedWindow::wearSkin(const QString &skin)
{
    QSize size = m_layout.designSize;
    if (m_layout.widthField && m_layout.heightField) {
        size = QSize(storedOr(m_ctx.config.*m_layout.widthField, size.width()),
                     storedOr(m_ctx.config.*m_layout.heightField, size.height()));
    }
    return skinWith(skin, size);
}

bool SkinnedWindow::previewSkin(const QString &skin)
{
    return skinWith(skin, size());
}

bool SkinnedWindow::skinWith(const QString &skin, QSize size)
{
    releaseLumora();
    m_Lumora = std::make_unique<clsLumora>();
    m_Lumora->setLumora(this);
    m_Lumora->setClientArea(m_picClientArea);
    connectLumora();
    if (m_layout.minClientHeight > 0)
        m_Lumora->setMinimumClientAreaHeight(m_layout.minClientHeight);
    if (m_layout.minClientWidth > 0)
        m_Lumora->setMinimumClientAreaWidth(m_layout.minClientWidth);
    m_Lumora->setWidth(size.width());
    m_Lumora->setHeight(size.height());
    const QString name = skin.isEmpty() ? m_ctx.run.currentSkin : skin;
    const bool skinned = m_Lumora->SkinForm(name) >= 0;
    m_Lumora->setResizable(true);
    return skinned;
}

void SkinnedWindow::connectLumora()
{
    clsLumora *skin = m_Lumora.get();
    connect(skin, &clsLumora::SkinningComplete, this, [this] {
        m_frameHeld = m_resizePending = false;
        onSkinningComplete();
        emit skinApplied();
    });
    connect(skin, &clsLumora::Resize, this, &SkinnedWindow::skinResized);
    connect(skin, &clsLumora::FormMouseDown, this, [this] { m_frameHeld = true; });
    connect(skin, &clsLumora::FormMouseUp, this, &SkinnedWindow::frameReleased);
    connect(skin, &clsLumora::Unload, this, [this] { onUnload(); });
    connect(skin, &clsLumora::Minimize, this, [this] { onMinimize(); });
    connect(skin, &clsLumora::ClientAreaMouseDown, this,
            [this](short button, short shift, float x, float y) { onClientAreaMouseDown(button, shift, x, y); });
}

// The old object still watches the window through its event filters; it must stop painting and
// answering the mouse now, not when it is finally deleted.
void SkinnedWindow::releaseLumora()
{
    if (!m_Lumora)
        return;
    clsLumora *old = m_Lumora.release();
    old->disconnect(this);
    old->setLumora(nullptr);
    old->setClientArea(nullptr);
    old->deleteLater();
}

// A drag of the frame resizes the window a tile at a time; the settings are saved once, at the release.
void SkinnedWindow::skinResized()
{
    if (m_frameHeld) {
        m_resizePending = true;
        return;
    }
    onResize();
}

void SkinnedWindow::frameReleased()
{
    m_frameHeld = false;
    if (!m_resizePending)
        return;
    m_resizePending = false;
    onResize();
}

void SkinnedWindow::applySkinColours()
{
    if (!m_Lumora)
        return;
    const QColor back = clsLumora::toQColor(m_Lumora->BackColor());
    const QColor fore = clsLumora::toQColor(m_Lumora->FontColor());
    const bool bold = m_Lumora->FontBold();
    const QColor faded = QColor::fromRgbF((fore.redF() + back.redF()) / 2, (fore.greenF() + back.greenF()) / 2,
                                          (fore.blueF() + back.blueF()) / 2);
    for (QWidget *control : m_picClientArea->findChildren<QWidget *>()) {
        if (control->property(kOwnColours).toBool())
            continue;
        QPalette palette = control->palette();
        palette.setColor(QPalette::WindowText, fore);
        palette.setColor(QPalette::Text, fore);
        palette.setColor(QPalette::ButtonText, fore);
        palette.setColor(QPalette::Window, back);
        palette.setColor(QPalette::Base, back.lighter(115));
        palette.setColor(QPalette::Button, back.lighter(130));
        // A control that is switched off shows its text faded towards the background, as without a skin.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, faded);
        control->setPalette(palette);
        QFont font = control->font();
        font.setBold(bold);
        control->setFont(font);
        control->update();
    }
}

void SkinnedWindow::keepOwnColours(QWidget *control, bool keep)
{
    control->setProperty(kOwnColours, keep);
}

void SkinnedWindow::storeSizeAndSave()
{
    if (!m_layout.widthField || !m_layout.heightField)
        return;
    m_ctx.config.*m_layout.widthField = qint16(qBound(0, width(), 32767));
    m_ctx.config.*m_layout.heightField = qint16(qBound(0, height(), 32767));
    saveSettings(m_ctx);
}

void SkinnedWindow::routeFatalErrors(Prompts *prompts)
{
    if (!prompts) {
        clsLumora::setFatalErrorBox({});
        return;
    }
    clsLumora::setFatalErrorBox([prompts](QWidget *, const QString &title, const QString &text) {
        Prompts::Box box{title, text, Prompts::Icon::Critical, Prompts::Buttons::Ok, Prompts::Answer::Ok};
        prompts->ask(std::move(box));
    });
}

void SkinnedWindow::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    keepOutOfTaskbar(this);
    QWidget::showEvent(event);
}

// A release the window no longer sees (it was hidden meanwhile) still ends the drag.
void SkinnedWindow::hideEvent(QHideEvent *event)
{
    m_frameHeld = false;
    if (m_resizePending) {
        m_resizePending = false;
        onResize();
    }
    QWidget::hideEvent(event);
}

void SkinnedWindow::onSkinningComplete()
{
    applySkinColours();
    onResize();
}

void SkinnedWindow::onResize()
{
    storeSizeAndSave();
}

void SkinnedWindow::onUnload()
{
    close();
}

void SkinnedWindow::onMinimize()
{
}

void SkinnedWindow::onClientAreaMouseDown(short button, short, float, float)
{
    if (button == 2)
        m_ctx.prompts().showWindow(Prompts::Window::ServerMonitor);
}

} // namespace ostrela
