#include "mail/Resolver.h"

#include "base/Waiter.h"

#include <QObject>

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

namespace {

// Receives the system resolver's answer through the slot overload of QHostInfo::lookupHost. The
// functor overload is not used: Qt 6.4 never frees the functor of a look-up that is aborted at the
// time-out, so every unanswered query would keep a little memory for the rest of the run.
class HostAnswer : public QObject {
    Q_OBJECT
public:
    explicit HostAnswer(Waiter &answered) : m_answered(answered) {}
    std::optional<QHostInfo> info;

public slots:
    void take(const QHostInfo &answer)
    {
        info = answer;
        m_answered.wake();
    }

private:
    Waiter &m_answered;
};

} // namespace

QCoro::Task<std::optional<QHostInfo>> askSystemResolver(QString name, std::chrono::milliseconds timeout)
{
    // The answer's receiver lives in this coroutine's frame: an answer that comes after the coroutine
    // is gone has no receiver and is dropped by Qt.
    Waiter answered;
    HostAnswer receiver(answered);
    const int id = QHostInfo::lookupHost(name, &receiver, SLOT(take(QHostInfo)));
    if (!receiver.info) {
        const Waiter::Result woken = co_await answered.wait(timeout);
        if (woken != Waiter::Result::Woken) {
            QHostInfo::abortHostLookup(id);
            co_return std::nullopt;
        }
    }
    if (!receiver.info || receiver.info->error() != QHostInfo::NoError)
        co_return std::nullopt;
    co_return receiver.info;
}

QCoro::Task<QList<QHostAddress>> SystemResolver::lookupHost(QString name)
{
    const auto timeout = m_timeout; // the resolver may be gone once this coroutine suspends
    const auto info = co_await askSystemResolver(std::move(name), timeout);
    co_return info ? info->addresses() : QList<QHostAddress>();
}

} // namespace ostrela

#include "Resolver.moc"
