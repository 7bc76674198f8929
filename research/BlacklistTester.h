#pragma once

#include "base/TurnQueue.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace ostrela {

class Prompts;
class TextPane;

// The blacklist tester without its window: the four boxes (header, results, status and the hidden
// mail-server box, which are also the working area of the chain's DNSBL check), whether "Go!" is
// offered, the scan "Go!" starts, and the entry points other windows use. It lives for the whole
// run; the window shows it.
//
// Loading: a tester that is not loaded shows its initial contents when it next loads (the header
// empty, the results and status boxes their initial texts; the mail-server box keeps the address
// the run has learned). Unloading (Exit) gives the boxes those contents at once, so that the chain's
// status lines that come while the window is away are there when it opens again.
//
// One scan at a time: "Go!" does nothing while one runs (the window disables it); Research waits
// for its turn. Exit during a scan lets the scan finish: the tester unloads when it ends.
class BlacklistTester : public QObject {
    Q_OBJECT
public:
    struct Panes {
        TextPane &header;     // Text1
        TextPane &results;    // Text2
        TextPane &status;     // Text3
        TextPane &mailServer; // Text4 (hidden)
    };
    // The scan of "Go!" on a header: the DNSBL check's tester run (shows the header in the header box
    // again when its turn comes, empties the results, learns the mail server's address, tests every
    // address of the header, says "Done!").
    using Scan = std::function<QCoro::Task<>(QString header)>;

    BlacklistTester(Panes panes, Scan scan, Prompts &prompts, QObject *parent = nullptr);
    ~BlacklistTester() override;

    const Panes &panes() const { return m_panes; }

    bool isLoaded() const { return m_loaded; }
    bool isGoShown() const { return m_goShown; }
    bool isRunning() const { return m_running; }
    // Exit was asked for during a scan; the tester unloads when the scan ends.
    bool isUnloadPending() const { return m_unloadPending; }

    // The window loads (shown by any entry point).
    void load();
    // Exit: unloads now, or when the running scan ends.
    void unload();

    // "Go!" on the header box as it stands. Nothing while a scan runs.
    QCoro::Task<> go();

    // The configuration dialog's "Test": shows "Go!", the window, and the invitation in the header box.
    void testFromConfiguration(const QString &invitation);
    // The configuration dialog's "Exit": hides "Go!" (the window hides itself on hiddenByConfiguration).
    void hideFromConfiguration();

    // "Research" on a stored message (database manager, complaint editor): the header lines go into
    // the header box, the results and status boxes are emptied, "Go!" runs, and the hint on the whois
    // button is added to the status box. A scan that is running is waited for first.
    QCoro::Task<> research(QString headerText);
    // The same for a stored message file: its header as the header scan reads it. A file that
    // cannot be read is reported in a box and nothing is tested.
    QCoro::Task<> researchMessage(QString path);

    // "Whois": puts the first line of `selection` (when there is one) on the clipboard and shows the
    // whois window, which takes its query from there when it opens.
    void whois(const QString &selection);

    // The texts of the Part's prompts.
    static QString researchHint();

signals:
    void goShownChanged(bool shown);
    void runningChanged(bool running);
    // The configuration dialog's "Exit" hides the window.
    void hiddenByConfiguration();
    // A pending unload has happened (the window that stayed for the scan may go now).
    void unloaded();

private:
    void setRunning(bool running);
    // Waits for the turn, then scans `header`.
    QCoro::Task<> scanInTurn(QString header);
    // Runs the scan while holding the turn; the tester may be gone when it ends.
    QCoro::Task<> scan(TurnQueue::Turn turn, QString header);
    void showGo();
    void resetPanes();

    Panes m_panes;
    Scan m_scan;
    Prompts &m_prompts;
    bool m_loaded = false;
    bool m_goShown = false;
    bool m_running = false;
    bool m_unloadPending = false;
    // "Go!" and Research take turns; closed with the tester, so
    // that waiting ones end untouched.
    TurnQueue m_turns;
};

} // namespace ostrela
