#pragma once

#include "mail/DnsblText.h"
#include "mail/Resolver.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace ostrela::test {

// Whether a name is one of the test entries the DNSBL check asks every zone for at the first check
// of a batch (127.0.0.1, 127.0.0.2 and their IPv6 forms).
inline bool isZoneTestName(const QString &name)
{
    for (const QString &entry : {QStringLiteral("1.0.0.127"), QStringLiteral("2.0.0.127"), ipv6ListedTestEntry(),
                                 ipv6NotListedTestEntry()}) {
        if (name.startsWith(entry + u'.'))
            return true;
    }
    return false;
}

// The names asked, without the zones' test entries.
inline QStringList withoutZoneTests(const QStringList &asked)
{
    QStringList out;
    for (const QString &name : asked) {
        if (!isZoneTestName(name))
            out.append(name);
    }
    return out;
}

// Answers from a table and records every name asked. With a delay the answer comes later through
// the event loop; onLookup runs when a look-up starts and again when it answers. Every zone the
// DNSBL check asks (an absolute name, ending in ".") lists its IPv4 test entry 127.0.0.2, as a list
// must, unless the table says otherwise (an entry with no address: not listed) or listsTestEntry is
// off; a relative name (the setup wizard's DNS test) gets only what the table says.
class TableResolver : public Resolver {
public:
    QHash<QString, QList<QHostAddress>> answers;
    QStringList asked;
    std::chrono::milliseconds delay{0};
    std::function<void(const QString &)> onLookup;
    bool listsTestEntry = true;

    void list(const QString &name) { answers[name].append(QHostAddress(QStringLiteral("127.0.0.2"))); }

    QCoro::Task<QList<QHostAddress>> lookupHost(QString name) override
    {
        asked.append(name);
        QList<QHostAddress> answer = answers.value(name);
        if (listsTestEntry && !answers.contains(name) && name.startsWith(QLatin1String("2.0.0.127."))
            && name.endsWith(u'.'))
            answer.append(QHostAddress(QStringLiteral("127.0.0.2")));
        if (onLookup)
            onLookup(name);
        if (delay.count() > 0) {
            auto wait = QCoro::sleepFor(delay);
            co_await std::move(wait);
        }
        if (onLookup)
            onLookup(name);
        co_return answer;
    }
};

} // namespace ostrela::test
