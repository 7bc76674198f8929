#pragma once

#include "settings/DialogValues.h"

#include <QString>
#include <QStringList>

namespace ostrela {

// Sets one setting by the name of its field (ConfigRecord's names, and Pop3Tls, SmtpTls of
// options.dat; any letter case) from a value written as text, taking only what the configuration
// dialog offers for it: a server or user name that is not empty, a port from 1 to 65535, a check
// interval of 1, 2, 3, 5, 10, 15 or 30 minutes, MaxNewMessages of 10 to 100 in steps of ten or
// "No Limit", thresholds of 10 to 100 in steps of ten, "Sequester" or "Delete", "Yes" or "No",
// "On" or "Off", FilterOrder 1 or 2, "TLS", "STARTTLS" or "None". The password is not taken: a
// command line is seen by other users and kept in the shell's history. Returns false with the
// reason, and leaves `dialog` as it was.
bool setSettingsField(DialogValues &dialog, const QString &name, const QString &value, QString *error);

// The names setSettingsField takes, for the help text.
QStringList settableFieldNames();

} // namespace ostrela
