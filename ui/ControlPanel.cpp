#include "ui/ControlPanel.h"

#include "settings/Context.h"
#include "ui/TrainLogos.h"
#include "ui/PictureBox.h"
#include "ui/TitlePainter.h"
#include "ui/WrapButton.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrela {

namespace {

const QSize kButtonSize(88, 40);
const QString kLogoTip = QStringLiteral("I love trains, don't you?");

SkinnedWindow::Layout panelLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 250;
    layout.minClientHeight = 60;
    layout.widthField = &ConfigRecord::ControlPanelWidth;
    layout.heightField = &ConfigRecord::ControlPanelHeight;
    layout.designSize = QSize(306, 418); // 4,590 x 6,270 twips
    return layout;
}

// A title picture just large enough for its text in the title font, with the pixel of the shadows.
PictureBox *titlePicture(const QString &name, const QString &text, QWidget *parent)
{
    auto *picture = new PictureBox(parent);
    picture->setObjectName(name);
    const QFontMetrics metrics(titleFont());
    picture->setFixedSize(metrics.horizontalAdvance(text) + 3, metrics.height() + 2);
    return picture;
}

QLabel *slogan(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ControlPanel::ControlPanel(Context &ctx, Actions actions, QWidget *parent)
    : SkinnedWindow(ctx, panelLayout(), parent), m_actions(std::move(actions)), m_state(ctx)
{
    setObjectName(QStringLiteral("ControlPanel"));
    setWindowTitle(QStringLiteral("Ostrela Control Panel"));
    buildControls();
    watchKeys();
}

void ControlPanel::buildControls()
{
    QWidget *area = picClientArea();
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(8, 8, 8, 10);
    column->setSpacing(6);
    column->addStretch(1);
    column->addLayout(buildTitles());
    buildLogo();
    column->addWidget(m_logo, 0, Qt::AlignHCenter);

    QLabel *upperSlogan = slogan(QStringLiteral("Delivering the content you want."), area);
    QLabel *lowerSlogan = slogan(QStringLiteral("Leaving the SPAM behind!"), area);
    upperSlogan->setObjectName(QStringLiteral("Label1"));
    lowerSlogan->setObjectName(QStringLiteral("Label2"));
    column->addWidget(upperSlogan);
    column->addWidget(lowerSlogan);
    column->addStretch(2);
    column->addLayout(buildButtons());
}

QLayout *ControlPanel::buildTitles()
{
    m_nameTitle = titlePicture(QStringLiteral("Picture2"), QStringLiteral("Ostrela"), picClientArea());
    m_editionTitle = titlePicture(QStringLiteral("Picture3"), QStringLiteral("Professional"), picClientArea());
    auto *titles = new QHBoxLayout;
    titles->setSpacing(8);
    titles->addStretch();
    titles->addWidget(m_nameTitle);
    titles->addWidget(m_editionTitle);
    titles->addStretch();
    return titles;
}

void ControlPanel::buildLogo()
{
    m_logo = new PictureBox(picClientArea());
    m_logo->setObjectName(QStringLiteral("Picture1"));
    m_logo->setFixedSize(trainLogoSide, trainLogoSide);
    m_logo->setToolTip(kLogoTip);
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setImage(trainLogo(12));
    keepOwnColours(m_logo);
    connect(m_logo, &PictureBox::clicked, this, &ControlPanel::logoClicked);
}

QLayout *ControlPanel::buildButtons()
{
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    grid->addWidget(addButton(QStringLiteral("Command1"), QStringLiteral("Database Managment"),
                              call(m_actions.showDatabaseManager)), 0, 0);
    grid->addWidget(addButton(QStringLiteral("Command2"), QStringLiteral("Check For New Mail"),
                              call(m_actions.checkForNewMail)), 0, 1);
    grid->addWidget(addButton(QStringLiteral("Command3"), QStringLiteral("Edit Word Filters"),
                              [this] { editWordFilters(); }), 0, 2);
    grid->addWidget(addButton(QStringLiteral("Command4"), QStringLiteral("Configure"),
                              call(m_actions.showConfiguration)), 1, 0);
    grid->addWidget(addButton(QStringLiteral("Command5"), QStringLiteral("Exit"), call(m_actions.exitProgram)), 1, 1);
    grid->addWidget(addButton(QStringLiteral("Command6"), QStringLiteral("Help"),
                              [this] {
                                  if (m_actions.openHelp)
                                      m_actions.openHelp(QStringLiteral("controlpanel"));
                              }), 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addLayout(grid);
    buttons->addStretch();
    return buttons;
}

QPushButton *ControlPanel::addButton(const QString &name, const QString &caption, const std::function<void()> &action)
{
    auto *button = new WrapButton(caption, picClientArea());
    button->setObjectName(name);
    button->setFixedSize(kButtonSize);
    connect(button, &QPushButton::clicked, this, action);
    m_buttons.append(button);
    return button;
}

void ControlPanel::paintTitles()
{
    paintText(*m_nameTitle, QStringLiteral("Ostrela"), titleFont(), engravedLayers());
    paintText(*m_editionTitle, QStringLiteral("Professional"), titleFont(), engravedLayers());
}

void ControlPanel::showLogo(int n)
{
    if (n >= 0 && n < 12)
        m_logo->setImage(trainLogo(n));
}

void ControlPanel::logoClicked()
{
    showLogo(m_state.logoClicked());
}

// single.txt first, then near.txt, each with the desktop's program for it.
void ControlPanel::editWordFilters()
{
    if (!m_actions.shellOpen)
        return;
    m_actions.shellOpen(context().path(QStringLiteral("single.txt")));
    m_actions.shellOpen(context().path(QStringLiteral("near.txt")));
}

void ControlPanel::showNormalInFront()
{
    showNormal();
    raise();
    activateWindow();
}

void ControlPanel::onUnload()
{
    if (m_actions.exitProgram)
        m_actions.exitProgram();
}

void ControlPanel::onMinimize()
{
    if (m_hideOnMinimize)
        hide();
}

void ControlPanel::onClientAreaMouseDown(short, short, float, float)
{
}

// Closing the panel by any means is the user's Exit; the program ends the windows itself.
void ControlPanel::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (m_actions.exitProgram)
        m_actions.exitProgram();
}

void ControlPanel::watchKeys()
{
    installEventFilter(this);
    for (QWidget *control : findChildren<QWidget *>())
        control->installEventFilter(this);
}

bool ControlPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        m_state.keyPressed(key->modifiers());
        if (m_actions.hideDatabaseManager)
            m_actions.hideDatabaseManager();
    }
    return SkinnedWindow::eventFilter(watched, event);
}

} // namespace ostrela
