#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace ostrela {

// The two DNS look-ups of the whois window, through the system resolver. Both give empty text for
// any failure (no such name, no answer, a time-out, text that is not what they take); the window
// shows "N/A" then. Tests answer from a table.
//
// Contract for implementations: a look-up never touches the object after it has started, so the
// object may go away while one is pending.
class NameLookups {
public:
    virtual ~NameLookups() = default;
    // lookupAddress: the first IPv4 address of a host name, as dotted decimal text.
    virtual QCoro::Task<QString> lookupAddress(QString name) = 0;
    // lookupName: the name the reverse look-up gives for an IPv4 address in dotted decimal text, cut
    // at a NUL character, at most 255 characters, trimmed of spaces.
    virtual QCoro::Task<QString> lookupName(QString address) = 0;
};

// The system resolver (getaddrinfo and getnameinfo through QHostInfo's asynchronous look-up), with a
// time-out of its own on top of the resolver's.
class SystemNameLookups : public NameLookups {
public:
    explicit SystemNameLookups(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    QCoro::Task<QString> lookupAddress(QString name) override;
    QCoro::Task<QString> lookupName(QString address) override;

private:
    std::chrono::milliseconds m_timeout;
};

// The form both look-ups give a name in: cut at the first NUL, at most 255 characters, trimmed.
QString cleanHostName(const QString &name);

} // namespace ostrela
