#include "research/NameLookups.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

#include <optional>

namespace ostrela {

namespace {

// Receives QHostInfo's answer for one look-up. It lives in the look-up's coroutine frame, so an
// answer that comes after the coroutine is gone has no receiver and is dropped by Qt.
class HostInfoAnswer : public QObject {
    Q_OBJECT
public:
    std::optional<QHostInfo> info;
    void deliver(const QHostInfo &answer)
    {
        info = answer;
        emit arrived();
    }
signals:
    void arrived();
};

// The system's answer for `name` (a host name, or an address for the reverse look-up), or nothing
// when it fails or does not come within `timeout`.
QCoro::Task<std::optional<QHostInfo>> askSystem(QString name, std::chrono::milliseconds timeout)
{
    HostInfoAnswer answer;
    const int id = QHostInfo::lookupHost(name, &answer, [&answer](const QHostInfo &info) { answer.deliver(info); });
    if (!answer.info) {
        auto arrival = qCoro(&answer, &HostInfoAnswer::arrived, timeout);
        if (!co_await std::move(arrival)) {
            QHostInfo::abortHostLookup(id);
            co_return std::nullopt;
        }
    }
    if (answer.info->error() != QHostInfo::NoError)
        co_return std::nullopt;
    co_return answer.info;
}

} // namespace

QString cleanHostName(const QString &name)
{
    const qsizetype nul = name.indexOf(QChar(0));
    return (nul >= 0 ? name.left(nul) : name).left(255).trimmed();
}

SystemNameLookups::SystemNameLookups(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
}

QCoro::Task<QString> SystemNameLookups::lookupAddress(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return QString();
    const auto info = co_await askSystem(trimmed, m_timeout);
    if (!info)
        co_return QString();
    for (const QHostAddress &address : info->addresses()) {
        bool isIPv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIPv4);
        if (isIPv4)
            co_return QHostAddress(ipv4).toString();
    }
    co_return QString();
}

QCoro::Task<QString> SystemNameLookups::lookupName(QString address)
{
    const QString trimmed = address.trimmed();
    QHostAddress parsed;
    if (!parsed.setAddress(trimmed) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        co_return QString();
    const QString dotted = parsed.toString();
    const auto info = co_await askSystem(dotted, m_timeout);
    if (!info)
        co_return QString();
    // Without a name the system gives the address itself back.
    const QString name = cleanHostName(info->hostName());
    co_return name == dotted ? QString() : name;
}

} // namespace ostrela

#include "NameLookups.moc"
