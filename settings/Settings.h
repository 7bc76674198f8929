#pragma once

#include "settings/ConfigRecord.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ostrela {

class Context;

// --- config.dat codec (pure) ----------------------------------------------------------------
// Parses one record from the start of `bytes`; bytes after the record are ignored. Returns nothing
// when the bytes end before the record does. The password is returned as stored (protected or clear).
std::optional<ConfigRecord> decodeConfigRecord(const QByteArray &bytes);
// The record's bytes, the password field written as given.
QByteArray encodeConfigRecord(const ConfigRecord &record);

// --- the operations ---------------------------------------------------------------------------
// Start-up load of config.dat, the statistics and the DNSBL lists. Returns true on a first run
// (no config.dat): the caller then shows the setup wizard.
bool loadSettings(Context &ctx);
// Takes the dialog's values into the record and writes config.dat, stats.dat and BLs.dat.
// Does nothing while settings are loading.
void saveSettings(Context &ctx);
// Record to dialog values, and dialog values to record (which also sets the check interval).
void showSettings(Context &ctx);
void takeSettings(Context &ctx);

// BLs.dat: fills the two lists from the file or with the defaults; writes the file.
void readDnsblLists(Context &ctx);
void writeDnsblLists(const Context &ctx);

// Defaults for a value not set yet (the complaint editor treats them as unset).
extern const QString placeholderLartAddress;
extern const QString placeholderSpamCopUrl;

// Defaults of the local ports on this platform (a user cannot listen below 1024).
extern const QString defaultPop3LocalPort;  // "1110"
extern const QString defaultSmtpLocalPort;  // "1025"

} // namespace ostrela
