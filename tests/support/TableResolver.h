#pragma once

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

// Answers from a table and records every name asked. With a delay the answer comes later through
// the event loop; onLookup runs when a look-up starts and again when it answers.
class TableResolver : public Resolver {
public:
    QHash<QString, QList<QHostAddress>> answers;
    QStringList asked;
    std::chrono::milliseconds delay{0};
    std::function<void(const QString &)> onLookup;

    void list(const QString &name) { answers[name].append(QHostAddress(QStringLiteral("127.0.0.2"))); }

    QCoro::Task<QList<QHostAddress>> lookupHost(QString name) override
    {
        asked.append(name);
        const QList<QHostAddress> answer = answers.value(name);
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
