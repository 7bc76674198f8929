#pragma once

#include "ui/SkinnedWindow.h"

#include <functional>

class QLabel;
class QPushButton;

class QProgressBar;
class QPushButton;

namespace ostrela {

class PaneView;
class PictureBox;

// The server monitor, "Email Server Monitor": the traffic with the real POP3 server ("From
// Upstream") and with the user's mail program ("From Downstream"), shown live from the run's two
// panes, which keep filling while the window is hidden. Created once and never destroyed while the
// program runs: every close only hides it; "Exit" hides it; "Help" opens the topic "form1".
class Form1 : public SkinnedWindow {
    Q_OBJECT
public:
    Form1(Context &ctx, std::function<void(const QString &topic)> openHelp, QWidget *parent = nullptr);

    // Visible and in front.
    void showInFront();

    // A download under way: a bar with the count of messages received, and "Stop" (which calls
    // `stop`). A count of 0 hides both again.
    void showDownload(int done, int count);
    void setStopDownload(std::function<void()> stop) { m_stopDownload = std::move(stop); }
    QProgressBar *downloadBar() const { return m_downloadBar; }
    QPushButton *stopButton() const { return m_stopButton; }

    PaneView *upstreamView() const { return m_upstreamView; }
    PaneView *downstreamView() const { return m_downstreamView; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    // A download's progress and its Stop, shown while one runs.
    void buildDownloadControls(QWidget *area);

    std::function<void(const QString &)> m_openHelp;
    PaneView *m_upstreamView = nullptr;
    PaneView *m_downstreamView = nullptr;
    QProgressBar *m_downloadBar = nullptr;
    QPushButton *m_stopButton = nullptr;
    std::function<void()> m_stopDownload;
};

} // namespace ostrela
