#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace ostrela {

// The log entry of a socket error: the origin ("Downstream_Error", "smtpDownstream_Error",
// "startDownstreamListen"), CR LF, the error's description, CR LF, "Winsock Error: " and the error's
// number, CR LF. The number is the socket layer's error code.
QString socketErrorEntry(const QString &origin, const QString &description, int code);

// An address as the log and the boxes show it: IPv4 addresses in dotted form also when the socket
// is dual-stack ("::ffff:10.0.0.2" shows as "10.0.0.2").
QString addressText(const QHostAddress &address);

// A peer on this computer: a loopback address (127.0.0.0/8, ::1, or the IPv4-mapped form).
bool isLocalPeer(const QHostAddress &address);

// The port of a setting such as Pop3LocalPort: the number its text begins with (blanks first are
// skipped). Nothing when that is not a port number (1 to 65535).
std::optional<quint16> portFromSetting(const QString &text);

} // namespace ostrela
