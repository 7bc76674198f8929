#pragma once

#include "base/EventLog.h"
#include "base/Prompts.h"
#include "base/RunState.h"
#include "base/TextPane.h"
#include "settings/ConfigRecord.h"
#include "settings/DialogValues.h"
#include "settings/OptionsRecord.h"
#include "settings/StatsRecord.h"

#include <QDir>
#include <QObject>
#include <QString>

namespace ostrela {

// Everything one run of the program holds: the program folder, the settings and statistics records,
// the dialog's values, the run state, the text panes of the mail path and the prompts seam.
// Core operations take the context they work on; tests make one per test with its own folder.
class Context : public QObject {
    Q_OBJECT
public:
    explicit Context(QString programFolder, Prompts *prompts, QObject *parent = nullptr);

    // The folder everything is stored in, and a path inside it.
    const QString &programFolder() const { return m_programFolder; }
    QString path(const QString &name) const { return QDir(m_programFolder).filePath(name); }
    QString incomingFolder() const { return path(QStringLiteral("incoming")); }

    Prompts &prompts() const { return *m_prompts; }
    // The event log in the program folder; its entries name the configured POP3 server.
    const EventLog &log() const { return m_log; }

    // Set check interval: n in {1, 2, 3, 5, 10, 15, 30} sets minutesPerCheck and minutesLeft to n and
    // restarts the minute timer (minuteTimerRestart); any other n leaves all three untouched.
    void setCheckInterval(qint16 minutes);

    ConfigRecord config;
    OptionsRecord options; // options.dat: the settings config.dat has no room for
    StatsRecord stats;
    DialogValues dialog;
    RunState run;

    // Length of one schedule "minute" in ms; tests shorten it.
    int minuteMs = 60000;

    // Server monitor panes.
    TextPane upstreamPane;    // Form1.Text1, "From Upstream"
    TextPane downstreamPane;  // Form1.Text2, "From Downstream"
    // Blacklist tester boxes, the working area of the DNSBL check and the filter chain's status.
    TextPane testerHeader;
    TextPane testerResults;
    TextPane testerStatus;
    TextPane testerMailServer;

signals:
    // The schedule restarts its minute timer at a full period.
    void minuteTimerRestart();
    // saveSettings has written the record: settings that act at once (the local ports) take effect.
    void settingsSaved();
    // countGood (spam false) or countSpam has counted one message of `bytes`.
    void counted(bool spam, double bytes);

private:
    QString m_programFolder;
    Prompts *m_prompts;
    EventLog m_log;
};

} // namespace ostrela
