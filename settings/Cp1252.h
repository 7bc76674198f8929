#pragma once

#include <QByteArray>
#include <QString>

namespace ostrela {

// Single-byte texts of the settings files and the log are windows-1252.
QString fromCp1252(const QByteArray &bytes);
// Characters with no windows-1252 byte become "?".
QByteArray toCp1252(const QString &text);

} // namespace ostrela
