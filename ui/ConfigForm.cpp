#include "ui/ConfigForm.h"

#include "app/Autostart.h"
#include "settings/Settings.h"
#include "settings/SkinList.h"
#include "settings/Statistics.h"
#include "ui/AdditionalInfo.h"
#include "ui/CommonDialogs.h"
#include "ui/DialogBinder.h"
#include "ui/DnsblTab.h"
#include "ui/ImportTab.h"
#include "settings/Context.h"

#include <lumora/clsLumora.h>

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ostrela {

const QString ConfigForm::testerInvitation =
    QStringLiteral("Paste your i.p.s or email headers here, then press the GO button.");

namespace {

const QString kTitle = QStringLiteral("Tools");

QFont reportFont()
{
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setBold(true);
    return fixed;
}

QString forDisplay(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

ConfigForm::ConfigForm(Context &ctx, MailDatabase &db, Hooks hooks, QWidget *parent)
    : SkinnedWindow(ctx, Layout{500, 500, &ConfigRecord::ConfigFormWidth, &ConfigRecord::ConfigFormHeight, QSize(591, 516)},
                    parent),
      m_db(db),
      m_hooks(std::move(hooks)),
      m_binder(new DialogBinder(ctx.dialog, this))
{
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(kTitle);
    if (!m_hooks.showTester)
        m_hooks.showTester = [&ctx] { ctx.prompts().showWindow(Prompts::Window::BlacklistTester); };

    m_tabs = new QTabWidget(picClientArea());
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->addTab(buildEmailTab(), QStringLiteral("Email"));
    m_tabs->addTab(buildImportTab(), QStringLiteral("Import"));
    m_tabs->addTab(buildStatisticsTab(), QStringLiteral("Statistics"));
    m_tabs->addTab(buildSkinsTab(), QStringLiteral("Skins and Visual"));
    m_tabs->tabBar()->installEventFilter(this);
    connect(m_tabs, &QTabWidget::tabBarClicked, this, [this] { m_cmdApply->setEnabled(false); });

    auto *help = helpButton(picClientArea(), QStringLiteral("configform"), m_hooks.openHelp);
    help->setObjectName(QStringLiteral("Command9"));
    auto *exitButton = new QPushButton(QStringLiteral("Exit"), picClientArea());
    exitButton->setObjectName(QStringLiteral("Command1"));
    connect(exitButton, &QPushButton::clicked, this, &ConfigForm::exitDialog);

    auto *layout = new QVBoxLayout(picClientArea());
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_tabs, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(help);
    bottom->addWidget(exitButton);
    layout->addLayout(bottom);

    // Every take of the values into the record restarts the countdown; a take may have refilled an
    // emptied port box, so the controls follow it.
    connect(&ctx, &Context::minuteTimerRestart, this, &ConfigForm::showValues);
    load();
}

ConfigForm::~ConfigForm() = default;

void ConfigForm::load()
{
    Context &ctx = context();
    showSettings(ctx);
    wearSkin();
    m_skinUsed->setText(ctx.run.currentSkin);
    if (m_lstSkins->count() == 0)
        fillSkinList();
    readStats(ctx);
    readDnsblLists(ctx);
    m_statisticsReport->setPlainText(forDisplay(statisticsReport(ctx.stats)));
    showValues();
}

void ConfigForm::showValues()
{
    m_binder->showAll();
}

QWidget *ConfigForm::buildEmailTab()
{
    m_emailTabs = new QTabWidget;
    m_emailTabs->setObjectName(QStringLiteral("SSTab2"));
    m_emailTabs->addTab(buildUpstreamTab(*m_binder, m_hooks.openHelp), QStringLiteral("Upstream/Downstream"));
    m_emailTabs->addTab(buildMiscTab(*m_binder, m_hooks.openHelp), QStringLiteral("Misc"));
    m_emailTabs->addTab(new DnsblTab(*m_binder, m_hooks.openHelp, [this] { test(); }), QStringLiteral("DNSRBLs"));
    m_emailTabs->addTab(buildSequenceTab(*m_binder, m_hooks.openHelp, [this] { context().config.FilterOrder = 0; }),
                   QStringLiteral("Filtering Sequence"));
    m_emailTabs->addTab(buildLartTab(*m_binder, m_hooks.openHelp), QStringLiteral("LARTing Data"));
    return m_emailTabs;
}

QWidget *ConfigForm::buildImportTab()
{
    if (!m_hooks.dialogs) {
        m_ownDialogs = std::make_unique<CommonDialogs>();
        m_hooks.dialogs = m_ownDialogs.get();
    }
    return new ImportTab(context(), m_db, *m_hooks.dialogs, m_hooks.openHelp);
}

QWidget *ConfigForm::buildStatisticsTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabStatistics"));
    m_statisticsReport = new QPlainTextEdit(page);
    m_statisticsReport->setObjectName(QStringLiteral("Text2"));
    m_statisticsReport->setReadOnly(true);
    m_statisticsReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_statisticsReport->setFont(reportFont());
    auto *moreInfo = new QPushButton(QStringLiteral("More Info"), page);
    moreInfo->setObjectName(QStringLiteral("cmdMoreInfo"));
    connect(moreInfo, &QPushButton::clicked, this, &ConfigForm::showMoreInfo);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_statisticsReport, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(moreInfo);
    row->addStretch(1);
    row->addWidget(helpButton(page, QStringLiteral("stats"), m_hooks.openHelp));
    layout->addLayout(row);
    return page;
}

QWidget *ConfigForm::buildSkinsTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabSkins"));
    m_lstSkins = new QListWidget(page);
    m_lstSkins->setObjectName(QStringLiteral("lstSkins"));
    m_cmdApply = new QPushButton(QStringLiteral("&Apply"), page);
    m_cmdApply->setObjectName(QStringLiteral("cmdApply"));
    m_cmdApply->setEnabled(false);
    m_skinUsed = new QLabel(page);
    m_skinUsed->setObjectName(QStringLiteral("lblSkinUsed"));
    QFont bold = m_skinUsed->font();
    bold.setBold(true);
    m_skinUsed->setFont(bold);
    // Every click previews, also on the skin already picked (after a tab click disabled "&Apply", the
    // user clicks it again to preview and apply it); a pick by the keyboard previews at once.
    connect(m_lstSkins, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickSkin(item->text()); });
    connect(m_lstSkins, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && QGuiApplication::mouseButtons() == Qt::NoButton && !m_lstSkins->viewport()->underMouse())
            pickSkin(m_lstSkins->item(row)->text());
    });
    connect(m_cmdApply, &QPushButton::clicked, this, &ConfigForm::apply);

    QGroupBox *toolTips = frame(QStringLiteral("ToolTips"), page);
    const QList<QRadioButton *> onOff = optionGroup(toolTips, {QStringLiteral("On"), QStringLiteral("Off")},
                                                    QStringLiteral("optToolTips"), {QStringLiteral("On"), QStringLiteral("Off")});
    gridInto(toolTips, onOff, 2);
    m_binder->pair(onOff[0], onOff[1], &DialogValues::toolTipsOn);
    connect(onOff[1], &QRadioButton::clicked, this, [this] {
        context().prompts().message(kTitle, QStringLiteral("ToolTips will be disabled the\r\n"
                                                           "NEXT time you restart the program."));
    });

    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Select a Skin:"), page), 0, 0);
    grid->addWidget(m_lstSkins, 1, 0, 4, 1);
    grid->addWidget(m_cmdApply, 1, 1);
    auto *used = new QHBoxLayout;
    used->addWidget(new QLabel(QStringLiteral("Skin Used:"), page));
    used->addWidget(m_skinUsed, 1);
    grid->addLayout(used, 2, 1);
    grid->addWidget(toolTips, 3, 1);
    grid->addWidget(buildStartUpFrame(page), 4, 1);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(helpButton(page, QStringLiteral("skins"), m_hooks.openHelp));
    grid->addLayout(row, 6, 0, 1, 2);
    return page;
}

// The start at login is the desktop session's setting, not one of config.dat: the box shows whether
// the session's autostart entry is there, and each click writes or removes it at once.
QGroupBox *ConfigForm::buildStartUpFrame(QWidget *page)
{
    QGroupBox *startUp = frame(QStringLiteral("Start-up"), page);
    m_autostart = new QCheckBox(QStringLiteral("Start Ostrela when I log in"), startUp);
    m_autostart->setObjectName(QStringLiteral("chkAutostart"));
    m_autostart->setChecked(Autostart::forThisProgram(context().programFolder(), m_hooks.autostartEntry).isOn());
    auto *layout = new QVBoxLayout(startUp);
    layout->addWidget(m_autostart);
    connect(m_autostart, &QCheckBox::clicked, this, &ConfigForm::switchAutostart);
    return startUp;
}

void ConfigForm::switchAutostart(bool on)
{
    Autostart autostart = Autostart::forThisProgram(context().programFolder(), m_hooks.autostartEntry);
    QString error;
    if (autostart.setOn(on, &error))
        return;
    const QSignalBlocker quiet(m_autostart);
    m_autostart->setChecked(autostart.isOn());
    context().prompts().message(kTitle, error, Prompts::Icon::Warning);
}

void ConfigForm::fillSkinList()
{
    const QSignalBlocker quiet(m_lstSkins);
    m_lstSkins->addItems(skinFolderNames(clsLumora::skinsFolder()));
    m_lstSkins->setCurrentRow(-1);
}

void ConfigForm::pickSkin(const QString &name)
{
    context().run.currentSkin = name;
    SkinnedWindow::previewSkin(name);
    m_cmdApply->setEnabled(true);
}

void ConfigForm::apply()
{
    Context &ctx = context();
    ctx.config.SkinName = ctx.run.currentSkin;
    takeSettings(ctx);
    saveSettings(ctx);
    m_skinUsed->setText(ctx.config.SkinName);
    ctx.prompts().message(kTitle, QStringLiteral("For the changes to take effect\r\nyou must exit and reload."));
}

void ConfigForm::exitDialog()
{
    if (m_exiting)
        return;
    m_exiting = true;
    if (m_hooks.hideTester)
        m_hooks.hideTester();
    leaveConfiguration(context());
    emit exited();
    hide();
    deleteLater();
}

void ConfigForm::showMoreInfo()
{
    if (!m_additionalInfo)
        m_additionalInfo = new AdditionalInfo(context(), m_hooks.lastDays ? m_hooks.lastDays() : QList<DayCount>(), this);
    m_additionalInfo->show();
    m_additionalInfo->raise();
    m_additionalInfo->activateWindow();
}

void ConfigForm::test()
{
    context().testerHeader.setText(testerInvitation);
    m_hooks.showTester();
}

void ConfigForm::onSkinningComplete()
{
    SkinnedWindow::onSkinningComplete();
    fitInnerTabs();
}

// The five captions of the inner tabs share the width of the smallest dialog; a skin's bold font
// would push some behind scroll arrows, so the captions' font shrinks (a few steps at most) until
// they fit.
void ConfigForm::fitInnerTabs()
{
    QTabBar *bar = m_emailTabs->tabBar();
    // The client area has its size from the skin already; the tabs inside get theirs only when the
    // window is shown, so the room is reckoned from the client area less the frames around the tabs.
    const int room = picClientArea()->width() - 40;
    QFont font = bar->font();
    for (int step = 0; step < 8 && bar->sizeHint().width() > room; ++step) {
        font.setPointSizeF(font.pointSizeF() * 0.94);
        bar->setFont(font);
    }
}

void ConfigForm::onUnload()
{
    hide();
}

void ConfigForm::showEvent(QShowEvent *event)
{
    showValues();
    SkinnedWindow::showEvent(event);
}

bool ConfigForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabs->tabBar() && event->type() == QEvent::FocusIn)
        m_cmdApply->setEnabled(false);
    return SkinnedWindow::eventFilter(watched, event);
}

} // namespace ostrela
