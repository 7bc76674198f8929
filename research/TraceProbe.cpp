#include "research/TraceProbe.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrela {

namespace {

using namespace std::chrono_literals;

// UDP probes go to ports from here on, one port per sequence number, so that an answer (which
// quotes the probe's destination port) names the probe it belongs to.
constexpr quint16 kFirstUdpPort = 33434;
constexpr quint16 kUdpPorts = 256;
const char kPayload[] = "Ostrela route trace probe";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

quint16 udpPortFor(quint16 sequence)
{
    return quint16(kFirstUdpPort + sequence % kUdpPorts);
}

// The sequence number in an ICMP echo header (ours, or the one a router quotes back).
std::optional<quint16> echoSequence(const unsigned char *data, ssize_t length)
{
    if (length < ssize_t(sizeof(icmphdr)))
        return std::nullopt;
    icmphdr header;
    std::memcpy(&header, data, sizeof header);
    return ntohs(header.un.echo.sequence);
}

} // namespace

std::unique_ptr<TraceProbe> TraceProbe::open(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    QString icmpWhy;
    if (auto probe = open(Method::IcmpEcho, &icmpWhy))
        return probe;
    QString udpWhy;
    if (auto probe = open(Method::UdpPort, &udpWhy))
        return probe;
    *error = icmpWhy + QStringLiteral("; ") + udpWhy;
    return nullptr;
}

std::unique_ptr<TraceProbe> TraceProbe::open(Method method, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const bool icmp = method == Method::IcmpEcho;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, icmp ? IPPROTO_ICMP : IPPROTO_UDP);
    if (fd < 0) {
        const int code = errno;
        *error = (icmp ? QStringLiteral("this computer allows this user no ICMP echo socket (%1)")
                       : QStringLiteral("no UDP socket can be opened (%1)"))
                     .arg(systemError(code));
        return nullptr;
    }
    const int on = 1;
    if (::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) < 0) {
        const int code = errno;
        ::close(fd);
        *error = QStringLiteral("the socket cannot report routers' answers (%1)").arg(systemError(code));
        return nullptr;
    }
    return std::unique_ptr<TraceProbe>(new TraceProbe(method, fd));
}

TraceProbe::TraceProbe(Method method, int fd)
    : m_method(method), m_fd(fd), m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    // The notifier fires for a reply and for an error queued on the socket alike.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { m_waiter.wake(); });
}

TraceProbe::~TraceProbe()
{
    m_notifier->setEnabled(false);
    ::close(m_fd);
}

QCoro::Task<TraceProbe::Outcome> TraceProbe::probe(QHostAddress target, int ttl, std::chrono::milliseconds wait)
{
    const quint16 sequence = ++m_sequence;
    drain(sequence, target); // answers to earlier probes that came too late
    Outcome outcome;
    if (!sendProbe(target, ttl, sequence, &outcome.error))
        co_return outcome;
    const QDeadlineTimer deadline(wait);
    for (;;) {
        outcome.answer = drain(sequence, target);
        if (outcome.answer || deadline.hasExpired())
            co_return outcome;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        const Waiter::Result woken = co_await m_waiter.wait(std::max(left, 1ms));
        if (woken == Waiter::Result::Gone)
            co_return Outcome{};
    }
}

bool TraceProbe::sendProbe(const QHostAddress &target, int ttl, quint16 sequence, QString *error)
{
    if (::setsockopt(m_fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) < 0) {
        *error = systemError(errno);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target.toIPv4Address());
    unsigned char datagram[sizeof(icmphdr) + sizeof kPayload] = {};
    size_t length = sizeof kPayload;
    if (m_method == Method::IcmpEcho) {
        // The kernel fills in the identifier and the checksum of a ping socket's echo request.
        icmphdr header{};
        header.type = ICMP_ECHO;
        header.un.echo.sequence = htons(sequence);
        std::memcpy(datagram, &header, sizeof header);
        std::memcpy(datagram + sizeof header, kPayload, sizeof kPayload);
        length += sizeof header;
    } else {
        to.sin_port = htons(udpPortFor(sequence));
        std::memcpy(datagram, kPayload, sizeof kPayload);
    }
    // An error an earlier probe left on the socket (a late "unreachable") fails one send; it is
    // cleared and the send made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::sendto(m_fd, datagram, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) >= 0)
            return true;
        *error = systemError(errno);
        drain(sequence, target);
    }
    return false;
}

std::optional<TraceProbe::Answer> TraceProbe::drain(quint16 sequence, const QHostAddress &target)
{
    std::optional<Answer> found;
    // Bounded: a socket never holds more than a few answers, and each read takes one.
    for (int i = 0; i < 64; ++i) {
        bool more = false;
        if (auto answer = readErrorQueue(sequence, target, &more); answer && !found)
            found = answer;
        bool moreReplies = false;
        if (auto answer = readReply(sequence, target, &moreReplies); answer && !found)
            found = answer;
        if (!more && !moreReplies)
            break;
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &size); // reading it clears it
    return found;
}

std::optional<TraceProbe::Answer> TraceProbe::readErrorQueue(quint16 sequence, const QHostAddress &target, bool *more)
{
    unsigned char data[576];
    alignas(cmsghdr) unsigned char control[512];
    sockaddr_in original{};
    iovec part{data, sizeof data};
    msghdr message{};
    message.msg_name = &original;
    message.msg_namelen = sizeof original;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(m_fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    *more = length >= 0;
    if (length < 0)
        return std::nullopt;
    // Which probe this answers: a UDP answer quotes the probe's destination port, an ICMP one the
    // echo request itself.
    const bool ours = m_method == Method::UdpPort ? ntohs(original.sin_port) == udpPortFor(sequence)
                                                  : echoSequence(data, length) == sequence;
    if (!ours)
        return std::nullopt;
    for (cmsghdr *item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != SOL_IP || item->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err error;
        std::memcpy(&error, CMSG_DATA(item), sizeof error);
        if (error.ee_origin != SO_EE_ORIGIN_ICMP)
            continue;
        sockaddr_in offender;
        std::memcpy(&offender, CMSG_DATA(item) + sizeof error, sizeof offender);
        if (offender.sin_family != AF_INET)
            continue;
        const QHostAddress from(ntohl(offender.sin_addr.s_addr));
        return Answer{from, from == target};
    }
    return std::nullopt;
}

std::optional<TraceProbe::Answer> TraceProbe::readReply(quint16 sequence, const QHostAddress &target, bool *more)
{
    unsigned char data[576];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t length =
        ::recvfrom(m_fd, data, sizeof data, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
    *more = length >= 0;
    if (length < 0 || m_method != Method::IcmpEcho || length < ssize_t(sizeof(icmphdr)) || data[0] != ICMP_ECHOREPLY
        || echoSequence(data, length) != sequence)
        return std::nullopt;
    const QHostAddress replier(ntohl(from.sin_addr.s_addr));
    return Answer{replier, replier == target};
}

} // namespace ostrela
