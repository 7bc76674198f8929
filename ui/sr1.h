#pragma once

#include "ui/ToolWindow.h"

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ostrela {

class BlacklistTester;
class PaneView;

// The blacklist tester window: the header box to paste addresses or a message header into
// (Text1), the results box (Text2) and the status box (Text3) shown live from the tester's panes,
// the hidden mail-server box (Text4), and "Go!", "Exit", "Help" and "Whois". "Go!" shows only when
// an entry point offers it and is disabled while a scan runs.
//
// "Exit" (and the skin's close button) stores the size, saves the settings and unloads the tester;
// the window then goes (exited()) — or, during a scan, hides and goes when the scan has ended.
// Losing the focus stores the size and saves the settings as well.
class sr1 : public ToolWindow {
    Q_OBJECT
public:
    sr1(Context &ctx, BlacklistTester &tester, std::function<void(const QString &topic)> openHelp,
        QWidget *parent = nullptr);

    QPlainTextEdit *headerBox() const { return m_headerBox; }
    PaneView *resultsView() const { return m_resultsView; }
    PaneView *statusView() const { return m_statusView; }
    QPushButton *goButton() const { return m_goButton; }

protected:
    void exitWindow() override;

private:
    void buildControls();
    // The tester's header, results, status and mail server boxes.
    void buildPanes(QWidget *area);
    // Go! follows the tester's state; the window hides and exits with it.
    void followTester();
    void pressWhois();
    QString selectedText() const;

    BlacklistTester &m_tester;
    std::function<void(const QString &)> m_openHelp;
    QPlainTextEdit *m_headerBox = nullptr;
    PaneView *m_resultsView = nullptr;
    PaneView *m_statusView = nullptr;
    QLineEdit *m_mailServerBox = nullptr;
    QPushButton *m_goButton = nullptr;
};

} // namespace ostrela
