#include "mail/IncomingFilter.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace ostrela {

QCoro::Task<> sweepIncoming(IncomingFilter &filter, QString folder, std::function<bool()> goOn)
{
    QSet<QString> handedOver;
    const QDir incoming(folder);
    // Each pass lists the folder once; files that arrived meanwhile are found by the next pass.
    for (bool handed = true; handed;) {
        handed = false;
        const QStringList names = incoming.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            if (handedOver.contains(name) || !QFile::exists(incoming.filePath(name)))
                continue;
            handedOver.insert(name);
            handed = true;
            auto run = filter.filterMessage(incoming.filePath(name));
            co_await std::move(run);
            if (!goOn())
                co_return;
        }
    }
}

QCoro::Task<> filterStoredMessages(IncomingFilter &filter, StoredMessages stored, std::function<bool()> goOn)
{
    if (!stored.queued && stored.files.isEmpty())
        co_return;
    for (const QString &path : std::as_const(stored.files)) {
        auto run = filter.filterMessage(path);
        co_await std::move(run);
        if (!goOn())
            co_return;
    }
    filter.showStatus(QStringLiteral("Finished with email queue."));
}

} // namespace ostrela
