/*
 * Builds a demo window that a clsLumora object skins. The constructor makes a borderless client
 * frame and, unless `plain` is set, fills it with sample controls. It then hands the window and
 * the frame to the clsLumora object it owns. applySkin asks that object to skin the form. When it
 * signals SkinningComplete, every control in the frame is recoloured from the skin, and its Unload
 * signal closes the window.
 */
#include "DemoWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

DemoWindow::DemoWindow(const QStringList &skins, bool plain, QWidget *parent)
    : QWidget(parent)
    , m_Lumora(std::make_unique<clsLumora>())
{
    // The window deletes itself when closed, so the close caused by Unload also frees it and the
    // clsLumora it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    m_clientArea = new QFrame(this);
    m_clientArea->setFrameShape(QFrame::NoFrame);
    // With `plain`, m_skinList stays null; applySkin checks for that before touching it.
    if (!plain)
        buildControls(skins);
    connectLumora();
}

void DemoWindow::connectLumora()
{
    m_Lumora->setLumora(this);
    m_Lumora->setClientArea(m_clientArea);
    m_Lumora->setMinimumClientAreaWidth(250);
    m_Lumora->setMinimumClientAreaHeight(120);
    connect(m_Lumora.get(), &clsLumora::SkinningComplete, this, &DemoWindow::ApplySkinColours);
    connect(m_Lumora.get(), &clsLumora::Unload, this, &QWidget::close);
}

void DemoWindow::buildControls(const QStringList &skins)
{
    auto *layout = new QVBoxLayout(m_clientArea);
    layout->setContentsMargins(10, 8, 10, 10);
    auto *title = new QLabel(QStringLiteral("Lumora skin preview"), m_clientArea);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 3);
    title->setFont(big);
    layout->addWidget(title);
    m_skinList = new QComboBox(m_clientArea);
    m_skinList->addItems(skins);
    layout->addWidget(m_skinList);
    auto *edit = new QLineEdit(QStringLiteral("pop.example.org"), m_clientArea);
    layout->addWidget(edit);
    auto *list = new QListWidget(m_clientArea);
    list->addItems({QStringLiteral("Accepted: 12"), QStringLiteral("Pending: 3"), QStringLiteral("Rejected: 41")});
    layout->addWidget(list, 1);
    layout->addWidget(new QCheckBox(QStringLiteral("Check for new mail every 10 minutes"), m_clientArea));
    auto *button = new QPushButton(QStringLiteral("Check For New Mail"), m_clientArea);
    layout->addWidget(button);
    // textActivated fires only when the user picks an item, not on the setCurrentText call in
    // applySkin, so re-skinning from the list does not loop.
    connect(m_skinList, &QComboBox::textActivated, this, &DemoWindow::applySkin);
}

float DemoWindow::applySkin(const QString &name)
{
    m_skin = name;
    // Keeps the list in step when a skin is applied from outside, such as from the command line.
    if (m_skinList)
        m_skinList->setCurrentText(name);
    setWindowTitle(name);
    // A negative result is read as a failed load: skinApplied is emitted only for zero or more,
    // and the value is passed back unchanged for the caller to check.
    const float seconds = m_Lumora->SkinForm(name);
    if (seconds >= 0)
        emit skinApplied(name);
    return seconds;
}

// Every control takes the skin's text colour, weight and background, as the program's windows do.
void DemoWindow::ApplySkinColours()
{
    const QColor back = clsLumora::toQColor(m_Lumora->BackColor());
    const QColor fore = clsLumora::toQColor(m_Lumora->FontColor());
    // findChildren searches recursively, so widgets nested inside other controls are recoloured
    // too.
    for (QWidget *control : m_clientArea->findChildren<QWidget *>()) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::WindowText, fore);
        palette.setColor(QPalette::Text, fore);
        palette.setColor(QPalette::ButtonText, fore);
        palette.setColor(QPalette::Window, back);
        // Edit and list backgrounds are 12% brighter than the window; for example, a back colour
        // with value 200 gives 224.
        palette.setColor(QPalette::Base, back.lighter(112));
        palette.setColor(QPalette::Button, back);
        control->setPalette(palette);
        QFont font = control->font();
        font.setBold(m_Lumora->FontBold());
        control->setFont(font);
        control->update();
    }
}
