#pragma once

#include <QCoro/QCoroTask>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

namespace ostrela {

// One Ostrela per program folder: two runs on one folder would download into the same incoming
// folder, file the same messages and fight over the local ports.
//
// The run that takes the folder holds the lock file "ostrela.lock" in it for its whole life (a lock
// left by a run that died is taken over) and answers later starts on the same folder on a local
// socket named after the folder: a run with windows shows its control panel and answers "shown", a
// headless run answers "headless".
class InstanceLock : public QObject {
    Q_OBJECT
public:
    explicit InstanceLock(QString programFolder, QObject *parent = nullptr);
    ~InstanceLock() override;

    // Takes the folder for this run; false when another run holds it. After true, later starts
    // reach this run through showRequested().
    bool tryLock();
    // Whether this run answers "shown" (it has windows to show) or "headless".
    void setHasWindows(bool windows) { m_hasWindows = windows; }

    // What the run that holds the folder answered.
    enum class Answer { Shown, Headless, NoAnswer };
    // Asks the run that holds the folder to show itself, within `timeout`.
    QCoro::Task<Answer> askRunningToShow(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // The local socket's name for a folder: one per user and folder.
    static QString serverName(const QString &programFolder);

signals:
    // A later start on this folder asked this run to show itself.
    void showRequested();

private:
    void listen();
    void answer();

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_hasWindows = false;
};

} // namespace ostrela
