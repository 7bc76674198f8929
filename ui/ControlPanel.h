#pragma once

#include "app/ControlPanelState.h"
#include "ui/SkinnedWindow.h"

#include <functional>

class QLayout;
class QPushButton;

namespace ostrela {

class PictureBox;

// The control panel: six buttons, the logo, the two slogans and the two title pictures, in a skinned
// window that lives for the whole run and is shown only on the user's request.
//
// Every key pressed while the panel or one of its controls has focus hides the database manager and
// goes to ControlPanelState (Shift pauses the checks); a logo click shows the picture its counter
// gives. The skin's minimise button hides the
// panel (the program stays in the tray), or only minimises it while the desktop has no tray; its close
// button, like any close of the panel, is the user's Exit. A right click in it does nothing.
class ControlPanel : public SkinnedWindow {
    Q_OBJECT
public:
    // What the buttons and keys do beyond the panel itself.
    struct Actions {
        std::function<void()> showDatabaseManager;   // "Database Managment"
        std::function<void()> hideDatabaseManager;   // any key pressed
        std::function<void()> checkForNewMail;       // "Check For New Mail"
        std::function<void()> showConfiguration;     // "Configure"
        std::function<void()> exitProgram;           // "Exit", the close button
        std::function<void(const QString &topic)> openHelp;
        std::function<void(const QString &path)> shellOpen; // "Edit Word Filters"
    };

    ControlPanel(Context &ctx, Actions actions, QWidget *parent = nullptr);

    // Paints "Ostrela" and "Professional" into the title pictures.
    void paintTitles();
    // Shows logo picture n (0..12) in the display; for 12 the display keeps what it shows.
    void showLogo(int n);
    // Visible, in normal size, in front.
    void showNormalInFront();
    // While false (the desktop has no tray) the minimise button only minimises the panel.
    void setHideOnMinimize(bool hide) { m_hideOnMinimize = hide; }

    PictureBox *logo() const { return m_logo; }

protected:
    void onUnload() override;
    void onMinimize() override;
    void onClientAreaMouseDown(short button, short shift, float x, float y) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    QLayout *buildTitles();
    void buildLogo();
    QLayout *buildButtons();
    QPushButton *addButton(const QString &name, const QString &caption, const std::function<void()> &action);
    void logoClicked();
    void editWordFilters();
    void watchKeys();

    Actions m_actions;
    ControlPanelState m_state;
    PictureBox *m_nameTitle = nullptr;     // Picture2
    PictureBox *m_editionTitle = nullptr;  // Picture3
    PictureBox *m_logo = nullptr;          // Picture1(12), the display
    QList<QPushButton *> m_buttons;
    bool m_hideOnMinimize = true;
};

} // namespace ostrela
