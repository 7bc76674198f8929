#pragma once

#include "settings/OptionsRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ostrela {

class Context;

// options.dat: UTF-8 text, one "Name=Value" line per setting, lines ended by CR LF:
//     Pop3Tls=TLS | STARTTLS | None
//     Pop3Certificate=<SHA-256 fingerprint, hex pairs>   (empty: none)
//     SmtpTls=TLS | STARTTLS | None
//     SmtpCertificate=<SHA-256 fingerprint>
//     CaCertificates=<path of a PEM file>                 (empty: the system's store only)
//     DnsblIPv6=Yes | No
//     NotifyWaitingMail=Yes | No
// Names compare without regard to case. A setting that is missing, or whose value is not one the
// list allows, takes its default: a TLS mode the port of its server suggests (tlsModeForPort), the
// IPv6 look-ups and the notices of waiting mail on. Lines with other names are kept and written back; lines without "=" are dropped.

// The text of a mode in the file and the dialog: "TLS", "STARTTLS", "None".
QString tlsModeText(TlsMode mode);
std::optional<TlsMode> tlsModeFromText(const QString &text); // any letter case
// The mode a server's port suggests: 995 and 465 (TLS from the first byte) give Tls; every other
// port, the plain 110, 25 and 587 among them, StartTls. Never None: sending in clear is chosen only
// by the user.
TlsMode tlsModeForPort(const QString &port);
// The mode a port the user has just typed suggests: Tls for 995 and 465, StartTls for 110, 25 and
// 587; nothing for any other port (the choice the user made stays).
std::optional<TlsMode> tlsModeSuggestedBy(const QString &port);

// Pure codec. `pop3Port` and `smtpPort` give the defaults of missing modes. `problems` (may be null)
// receives one text per value that was not understood.
OptionsRecord decodeOptions(const QByteArray &content, const QString &pop3Port, const QString &smtpPort,
                            QStringList *problems = nullptr);
QByteArray encodeOptions(const OptionsRecord &options);

// Reads options.dat into ctx.options (defaults from ctx.config's ports when it is missing); values
// not understood are logged. Part of loadSettings, after config.dat.
void readOptions(Context &ctx);
// Writes ctx.options to options.dat, replaced whole and synced. Part of saveSettings. A failure is
// logged.
void writeOptions(const Context &ctx);

} // namespace ostrela
