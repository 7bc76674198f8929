#include "mail/Resolver.h"

#include "base/Waiter.h"

namespace ostrela {

QCoro::Task<Resolver::Answer> Resolver::lookup(QString name)
{
    Answer answer;
    answer.addresses = co_await lookupHost(std::move(name));
    co_return answer;
}

SystemResolver::SystemResolver(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
}

QCoro::Task<std::optional<QHostInfo>> askSystemResolver(QString name, std::chrono::milliseconds timeout)
{
    // The answer's receiver lives in this coroutine's frame: an answer that comes after the coroutine
    // is gone has no receiver and is dropped by Qt.
    Waiter answered;
    std::optional<QHostInfo> info;
    const int id = QHostInfo::lookupHost(name, &answered, [&](const QHostInfo &answer) {
        info = answer;
        answered.wake();
    });
    if (!info) {
        const Waiter::Result woken = co_await answered.wait(timeout);
        if (woken != Waiter::Result::Woken) {
            QHostInfo::abortHostLookup(id);
            co_return std::nullopt;
        }
    }
    if (!info || info->error() != QHostInfo::NoError)
        co_return std::nullopt;
    co_return info;
}

QCoro::Task<QList<QHostAddress>> SystemResolver::lookupHost(QString name)
{
    const auto timeout = m_timeout; // the resolver may be gone once this coroutine suspends
    const auto info = co_await askSystemResolver(std::move(name), timeout);
    co_return info ? info->addresses() : QList<QHostAddress>();
}

} // namespace ostrela
