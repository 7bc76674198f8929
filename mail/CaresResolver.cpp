#include "mail/CaresResolver.h"

#include <QCoro/QCoroSignal>
#include <QSocketNotifier>

#include <ares.h>
#include <algorithm>
#include <arpa/nameser.h>
#include <netinet/in.h>

namespace ostrela {

// One look-up's answer. Owned by the look-up's coroutine and by c-ares' callback together, so
// whichever ends last frees it: a coroutine that gave up leaves the answer to come to nobody.
struct CaresResolver::Pending : public QObject {
    Q_OBJECT
public:
    QList<QHostAddress> addresses;
    bool answered = false;
    bool timedOut = false;
    bool failed = false;
    CaresResolver *resolver = nullptr;

signals:
    // Emitted once: the look-up's coroutine waits for it with one queued resume.
    void finished();
};

namespace {

struct LibraryUse {
    LibraryUse() { ok = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS; }
    ~LibraryUse()
    {
        if (ok)
            ares_library_cleanup();
    }
    bool ok = false;
};

bool libraryReady()
{
    static LibraryUse use;
    return use.ok;
}

void answered(void *arg, int status, int /*timeouts*/, unsigned char *abuf, int alen)
{
    auto *holder = static_cast<std::shared_ptr<CaresResolver::Pending> *>(arg);
    std::shared_ptr<CaresResolver::Pending> pending = std::move(*holder);
    delete holder;
    if (status == ARES_SUCCESS) {
        ares_addrttl ttls[16];
        int count = 16;
        if (ares_parse_a_reply(abuf, alen, nullptr, ttls, &count) == ARES_SUCCESS) {
            for (int i = 0; i < count; ++i)
                pending->addresses.append(QHostAddress(ntohl(ttls[i].ipaddr.s_addr)));
        }
    }
    pending->timedOut = status == ARES_ETIMEOUT;
    pending->failed = status != ARES_SUCCESS && status != ARES_ENOTFOUND && status != ARES_ENODATA && !pending->timedOut;
    pending->answered = true;
    // During the resolver's destruction the count no longer matters (nor may the object be used).
    if (pending->resolver && status != ARES_EDESTRUCTION)
        pending->resolver->lookUpEnded();
    emit pending->finished();
}

} // namespace

CaresResolver::CaresResolver(std::chrono::milliseconds timeout, int maxInFlight, QObject *parent)
    : QObject(parent), m_timeout(timeout), m_maxInFlight(std::max(1, maxInFlight))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
    if (!libraryReady()) {
        m_initError = QStringLiteral("the DNS library cannot start");
        return;
    }
    ares_options options{};
    options.sock_state_cb = &CaresResolver::socketState;
    options.sock_state_cb_data = this;
    // Three tries within the time-out (c-ares doubles the wait at each): one lost datagram is asked
    // again, a list that does not answer is given up when the time-out has passed.
    options.timeout = std::max(1, int(timeout.count() / 7));
    options.tries = 3;
    const int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    const int status = ares_init_options(&m_channel, &options, mask);
    if (status != ARES_SUCCESS) {
        m_channel = nullptr;
        m_initError = QString::fromLatin1(ares_strerror(status));
    }
}

bool CaresResolver::setServers(const QString &servers)
{
    return m_channel && ares_set_servers_ports_csv(m_channel, servers.toLatin1().constData()) == ARES_SUCCESS;
}

CaresResolver::~CaresResolver()
{
    m_timer.stop();
    std::deque<Waiting> waiting;
    waiting.swap(m_waiting);
    if (m_channel) {
        // Calls every pending look-up back with ARES_EDESTRUCTION: each ends with no answer.
        ares_destroy(m_channel);
        m_channel = nullptr;
    }
    m_notifiers.clear();
    for (Waiting &w : waiting) {
        w.pending->resolver = nullptr;
        w.pending->answered = true;
        emit w.pending->finished();
    }
}

void CaresResolver::abandonWaiting(const QString &domain)
{
    const QByteArray suffix = '.' + domain.toLatin1().toLower() + '.';
    std::deque<Waiting> kept;
    std::vector<std::shared_ptr<Pending>> abandoned;
    for (Waiting &w : m_waiting) {
        if (w.name.toLower().endsWith(suffix))
            abandoned.push_back(std::move(w.pending));
        else
            kept.push_back(std::move(w));
    }
    m_waiting.swap(kept);
    for (const std::shared_ptr<Pending> &pending : abandoned) {
        pending->timedOut = true;
        pending->answered = true;
        emit pending->finished();
    }
}

void CaresResolver::lookUpEnded()
{
    --m_inFlight;
    sendWaiting();
}

void CaresResolver::send(const QByteArray &name, const std::shared_ptr<Pending> &pending)
{
    ++m_inFlight;
    ares_query(m_channel, name.constData(), ns_c_in, ns_t_a, &answered, new std::shared_ptr<Pending>(pending));
    rearmTimer();
}

void CaresResolver::sendWaiting()
{
    // A question that fails at once is answered inside ares_query(): the loop, not a recursion,
    // sends the next one.
    if (m_sending)
        return;
    m_sending = true;
    while (m_channel && m_inFlight < m_maxInFlight && !m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        send(next.name, next.pending);
    }
    m_sending = false;
}

void CaresResolver::socketState(void *self, int fd, int readable, int writable)
{
    static_cast<CaresResolver *>(self)->watch(fd, readable != 0, writable != 0);
}

void CaresResolver::watch(int fd, bool readable, bool writable)
{
    if (!readable && !writable) {
        m_notifiers.erase(fd);
        return;
    }
    Notifiers &n = m_notifiers[fd];
    if (readable && !n.read) {
        n.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(n.read.get(), &QSocketNotifier::activated, this, [this, fd] { process(fd, ARES_SOCKET_BAD); });
    }
    if (n.read)
        n.read->setEnabled(readable);
    if (writable && !n.write) {
        n.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(n.write.get(), &QSocketNotifier::activated, this, [this, fd] { process(ARES_SOCKET_BAD, fd); });
    }
    if (n.write)
        n.write->setEnabled(writable);
}

void CaresResolver::process(int readFd, int writeFd)
{
    if (!m_channel)
        return;
    ares_process_fd(m_channel, readFd, writeFd);
    rearmTimer();
}

void CaresResolver::rearmTimer()
{
    if (!m_channel)
        return;
    timeval max{};
    max.tv_sec = 3600;
    timeval left{};
    if (!ares_timeout(m_channel, &max, &left) || m_inFlight == 0) {
        m_timer.stop();
        return;
    }
    const qint64 ms = qint64(left.tv_sec) * 1000 + (left.tv_usec + 999) / 1000;
    m_timer.start(int(std::max<qint64>(ms, 1)));
}

QCoro::Task<QList<QHostAddress>> CaresResolver::lookupHost(QString name)
{
    const Answer answer = co_await lookup(std::move(name));
    co_return answer.addresses;
}

QCoro::Task<Resolver::Answer> CaresResolver::lookup(QString name)
{
    if (!m_channel)
        co_return Answer{{}, false, true}; // no resolver: nothing can be known
    auto pending = std::make_shared<Pending>();
    pending->resolver = this;
    // Each round of the line takes at most one time-out (c-ares ends every question by then), so a
    // look-up behind n others is sent within n / maxInFlight + 1 rounds; c-ares' own time-out ends it
    // before the last round is over.
    qint64 rounds = 1;
    if (m_inFlight < m_maxInFlight && m_waiting.empty()) {
        send(name.toLatin1(), pending);
    } else {
        rounds += (qint64(m_waiting.size()) + m_maxInFlight) / m_maxInFlight;
        m_waiting.push_back({name.toLatin1(), pending});
    }
    // From here on only `pending` is touched: the resolver may go away meanwhile.
    if (!pending->answered) {
        const auto wait = (m_timeout + std::chrono::milliseconds(500)) * rounds;
        const auto signalled = co_await qCoro(pending.get(), &Pending::finished, wait);
        if (!signalled)
            co_return Answer{{}, true, false};
    }
    co_return Answer{pending->addresses, pending->timedOut, pending->failed};
}

} // namespace ostrela

#include "CaresResolver.moc"
