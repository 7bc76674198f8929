#pragma once

#include <QString>

namespace ostrela {

// Process-wide run state of the schedule and its guards.
struct RunState {
    QString currentSkin = QStringLiteral("RororereVorid");
    bool checksPaused = false;
    bool mailCheckSuspended = false;
    qint16 minutesLeft = 0;
    qint16 minutesPerCheck = 0;
    bool settingsLoading = false;
    // The SMTP relay's session-over flag: true makes the next listener start open the SMTP listener too.
    bool smtpSessionOver = true;
    // The stored POP3 password as config.dat holds it, when this run's key cannot open it (another
    // account, a restored backup, a new home folder): every save writes it back unchanged until a
    // new password is entered, so a start without the key never erases it.
    QString unopenedPassword;
};

} // namespace ostrela
