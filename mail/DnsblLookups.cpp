#include "mail/DnsblLookups.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QObject>

namespace ostrela {

namespace {

// One pair's look-up while it is in flight; finished() when its answer is kept.
class InFlight : public QObject {
    Q_OBJECT
signals:
    void finished();
};

QString keyOf(const QString &reversed, const QString &zone)
{
    return reversed + QLatin1Char('\n') + zone.toLower();
}

} // namespace

// Shared by the object and its look-ups in flight, so that a look-up that ends after the object
// has gone finds `resolver` cleared and touches nothing else.
struct DnsblLookups::State {
    Resolver *resolver = nullptr;
    std::function<void(const QString &)> giveUp;
    std::chrono::milliseconds keep;
    struct Kept {
        QList<QHostAddress> addresses;
        QDeadlineTimer until;
        bool failed = false;
    };
    QHash<QString, Kept> kept;
    QHash<QString, std::shared_ptr<InFlight>> inFlight;
    QSet<QString> givenUp; // lower-case zone names
    qint64 asked = 0;

    void prune()
    {
        if (kept.size() <= maxKept)
            return;
        for (auto it = kept.begin(); it != kept.end();) {
            if (it->until.hasExpired())
                it = kept.erase(it);
            else
                ++it;
        }
    }
};

namespace {

// Asks one pair and keeps its answer. Holds the state, not the object.
QCoro::Task<> fetch(std::shared_ptr<DnsblLookups::State> state, QString reversed, QString zone)
{
    const QString key = keyOf(reversed, zone);
    auto flight = std::make_shared<InFlight>();
    state->inFlight.insert(key, flight);
    ++state->asked;
    const Resolver::Answer answer = co_await state->resolver->lookup(reversed + u'.' + zone + u'.');
    state->inFlight.remove(key);
    if (!state->resolver) {
        emit flight->finished();
        co_return;
    }
    if (answer.timedOut) {
        // Not kept: the zone is asked again in the next batch.
        const QString lower = zone.toLower();
        if (!state->givenUp.contains(lower)) {
            state->givenUp.insert(lower);
            if (state->giveUp)
                state->giveUp(zone);
            // Its look-ups still waiting to be sent would each wait out the time-out in turn.
            state->resolver->abandonWaiting(zone);
        }
    } else {
        state->prune();
        state->kept.insert(key, {answer.addresses, QDeadlineTimer(state->keep), answer.failed});
    }
    emit flight->finished();
}

} // namespace

DnsblLookups::DnsblLookups(Resolver &resolver, std::function<void(const QString &)> giveUp,
                           std::chrono::milliseconds keep)
    : m_state(std::make_shared<State>())
{
    m_state->resolver = &resolver;
    m_state->giveUp = std::move(giveUp);
    m_state->keep = keep;
}

DnsblLookups::~DnsblLookups()
{
    m_state->resolver = nullptr;
    m_state->giveUp = nullptr;
}

void DnsblLookups::prefetch(const QStringList &reversedAddresses, const QStringList &zones)
{
    for (const QString &zone : zones) {
        for (const QString &reversed : reversedAddresses) {
            // A look-up may end at once (a resolver that cannot start) and give the zone up.
            if (givenUp(zone))
                break;
            const QString key = keyOf(reversed, zone);
            const auto kept = m_state->kept.constFind(key);
            if ((kept != m_state->kept.cend() && !kept->until.hasExpired()) || m_state->inFlight.contains(key))
                continue;
            fetch(m_state, reversed, zone);
        }
    }
}

QCoro::Task<QList<QHostAddress>> DnsblLookups::answer(QString reversed, QString zone)
{
    const std::shared_ptr<State> state = m_state;
    const QString key = keyOf(reversed, zone);
    for (int round = 0; round < 2; ++round) {
        if (state->givenUp.contains(zone.toLower()))
            co_return QList<QHostAddress>();
        const auto kept = state->kept.constFind(key);
        if (kept != state->kept.cend() && !kept->until.hasExpired())
            co_return kept->addresses;
        if (!state->resolver)
            co_return QList<QHostAddress>();
        if (!state->inFlight.contains(key))
            fetch(state, reversed, zone);
        if (const auto flight = state->inFlight.value(key)) {
            // The resolver ends every look-up by its own time-out.
            co_await qCoro(flight.get(), &InFlight::finished);
        }
    }
    const auto kept = state->kept.constFind(key);
    co_return kept != state->kept.cend() ? kept->addresses : QList<QHostAddress>();
}

void DnsblLookups::newBatch()
{
    m_state->givenUp.clear();
}

bool DnsblLookups::failed(const QString &reversed, const QString &zone) const
{
    const auto kept = m_state->kept.constFind(keyOf(reversed, zone));
    return kept == m_state->kept.cend() || kept->failed;
}

bool DnsblLookups::givenUp(const QString &zone) const
{
    return m_state->givenUp.contains(zone.toLower());
}

qint64 DnsblLookups::asked() const
{
    return m_state->asked;
}

} // namespace ostrela

#include "DnsblLookups.moc"
