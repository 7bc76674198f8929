#pragma once

#include "mail/DailyCounts.h"
#include "ui/ConfigFormParts.h"
#include "ui/SkinnedWindow.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace ostrela {

class AdditionalInfo;
class CommonDialogs;
class DialogBinder;
class MailDatabase;

// The configuration dialog "Tools". Its controls show and edit the dialog values of the context
// (Context::dialog) both ways: every edit goes into the values at once, and the values are shown
// again whenever they are taken into the record (a take refills emptied port boxes) and whenever the
// dialog is shown. The values, and so every setting, exist whether or not this window does.
//
// Creating the dialog loads it: the record is shown into the values, the window wears the current
// skin, the skin list is filled from the skins folder, the statistics are read (with the day
// roll-over) and reported, and the DNSBL lists are read unless the values hold some already.
//
// "Exit" hides the blacklist tester, leaves the configuration (leaveConfiguration: the values go into
// the record, nothing is written, unsaved DNSBL list edits are dropped), signals exited() and deletes
// the window later; the skin's close button only hides it.
class ConfigForm : public SkinnedWindow {
    Q_OBJECT
public:
    struct Hooks {
        HelpOpener openHelp;
        // "Test": shows the blacklist tester with its "Go!" button. By default the tester window is
        // asked for through the prompts seam.
        std::function<void()> showTester;
        // "Exit": hides the blacklist tester and its "Go!" button.
        std::function<void()> hideTester;
        // The file dialog of the "Import" tab; the desktop's own when not given.
        CommonDialogs *dialogs = nullptr;
        // Where "Start Ostrela when I log in" writes its autostart entry; empty: the desktop
        // session's usual place (~/.config/autostart/ostrela.desktop).
        QString autostartEntry;
        // The days the "Additional Information" window's chart shows (lastDays); none when not given.
        std::function<QList<DayCount>()> lastDays;
    };

    ConfigForm(Context &ctx, MailDatabase &db, Hooks hooks, QWidget *parent = nullptr);
    ~ConfigForm() override;

    // Puts the dialog values into every control.
    void showValues();

    // The text "Test" puts into the tester's input box.
    static const QString testerInvitation;

signals:
    // "Exit": the dialog is being discarded.
    void exited();

protected:
    void onSkinningComplete() override;
    void onUnload() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    QWidget *buildEmailTab();
    QWidget *buildImportTab();
    QWidget *buildStatisticsTab();
    QWidget *buildSkinsTab();
    QGroupBox *buildStartUpFrame(QWidget *page);
    void fillSkinList();
    void pickSkin(const QString &name);
    void apply();
    void switchAutostart(bool on);
    void exitDialog();
    void showMoreInfo();
    void test();
    void fitInnerTabs();

    MailDatabase &m_db; // the Import tab adds to its white list
    Hooks m_hooks;
    std::unique_ptr<CommonDialogs> m_ownDialogs;
    DialogBinder *m_binder;
    QTabWidget *m_tabs = nullptr;
    QTabWidget *m_emailTabs = nullptr;
    QPlainTextEdit *m_statisticsReport = nullptr;
    QListWidget *m_lstSkins = nullptr;
    QPushButton *m_cmdApply = nullptr;
    QLabel *m_skinUsed = nullptr;
    QCheckBox *m_autostart = nullptr;
    QPointer<AdditionalInfo> m_additionalInfo;
    bool m_exiting = false;
};

} // namespace ostrela
