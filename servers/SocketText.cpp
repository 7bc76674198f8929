#include "servers/SocketText.h"

namespace ostrela {

QString socketErrorEntry(const QString &origin, const QString &description, int code)
{
    const QString crlf = QStringLiteral("\r\n");
    return origin + crlf + description + crlf + QStringLiteral("Winsock Error: ") + QString::number(code) + crlf;
}

namespace {

QHostAddress plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

QString addressText(const QHostAddress &address)
{
    return plain(address).toString();
}

bool isLocalPeer(const QHostAddress &address)
{
    return !address.isNull() && plain(address).isLoopback();
}

std::optional<quint16> portFromSetting(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    qint64 value = 0;
    qsizetype digits = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128 && digits < 6) {
        value = value * 10 + text[i].digitValue();
        ++i;
        ++digits;
    }
    if (digits == 0 || value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace ostrela
