#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrela {

class WorkProgress;

// A line that follows one piece of long work: its name, a bar with the count (or the share done),
// and "Stop" when the work can be stopped. Shown while the work runs, hidden otherwise.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    ProgressStrip(WorkProgress &progress, const QString &stopTip, QWidget *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QPushButton *stopButton() const { return m_stop; }

private:
    void follow();

    WorkProgress &m_progress;
    QLabel *m_what;
    QProgressBar *m_bar;
    QPushButton *m_stop;
};

} // namespace ostrela
