#pragma once

#include "ui/ToolWindow.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace ostrela {

class PaneView;
class WhoisSession;

// The whois window: the server list and the server to ask, the query, the computer's DNS server, the
// forward and reverse look-ups, the choices "Query Whois With" and "Tracert?", the whois answer
// (with its pop-up menu "&Copy" and "&Abuse Contact Lookup") and the route trace. Every control
// shows and edits a field of the whois session; the buttons start its actions.
//
// "Exit" (and the skin's close button) ends the session's look-ups, empties the query and the
// answer, stores the size, saves the settings and unloads the window (exited()). Losing the focus
// stores the size and saves the settings too.
class whois1 : public ToolWindow {
    Q_OBJECT
public:
    whois1(Context &ctx, WhoisSession &session, std::function<void(const QString &topic)> openHelp,
           QWidget *parent = nullptr);

    PaneView *responseView() const { return m_txtResponse; }
    PaneView *traceView() const { return m_traceView; }
    QMenu *responseMenu() const { return m_menu; }

protected:
    void exitWindow() override;

private:
    // The whois reply in grey typewriter letters, and the trace route's output.
    void buildPanes();
    QWidget *buildServerRow();
    QWidget *buildQueryRows();
    QWidget *buildChoices();
    void buildMenu();
    void showFields();
    void showList();

    WhoisSession &m_session;
    std::function<void(const QString &)> m_openHelp;
    QComboBox *m_serverList = nullptr;
    QLineEdit *m_serverBox = nullptr;
    QLineEdit *m_txtSearch = nullptr;
    QLineEdit *m_dnsServerBox = nullptr;
    QLineEdit *m_nameIpBox = nullptr;
    QLineEdit *m_forwardBox = nullptr;
    QLineEdit *m_reverseBox = nullptr;
    QRadioButton *m_queryByName = nullptr;
    QRadioButton *m_queryByIp = nullptr;
    QRadioButton *m_traceYes = nullptr;
    QRadioButton *m_traceNo = nullptr;
    PaneView *m_txtResponse = nullptr;
    PaneView *m_traceView = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace ostrela
