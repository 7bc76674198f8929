#include "servers/DescriptorLeg.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrela {

DescriptorLeg::DescriptorLeg(QAbstractSocket &socket, qint64 capacity, QObject *parent)
    : QObject(parent), m_capacity(std::max(capacity, socket.bytesAvailable())), m_in(new char[size_t(m_capacity)])
{
    // Bytes the socket read before the hand-over come first; its read buffer is bounded, and the
    // buffer here is made large enough for them in any case.
    m_end = socket.read(m_in.get(), m_capacity);
    if (m_end < 0)
        m_end = 0;
    // The socket keeps its own descriptor and closes it; the connection stays open on the copy.
    if (socket.state() == QAbstractSocket::ConnectedState && socket.socketDescriptor() >= 0)
        m_fd = ::fcntl(int(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket.abort();
    if (m_fd < 0)
        return; // closed before the hand-over (or no descriptor left): held bytes only
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &DescriptorLeg::readable);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &DescriptorLeg::writable);
}

DescriptorLeg::~DescriptorLeg()
{
    closeDescriptor();
}

void DescriptorLeg::readable()
{
    if (m_begin > 0) {
        std::memmove(m_in.get(), m_in.get() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity) {
        // Nothing is taken: the peer's bytes wait in the kernel until take() makes room.
        m_readNotifier->setEnabled(false);
        return;
    }
    ssize_t n;
    do {
        n = ::recv(m_fd, m_in.get() + m_end, size_t(m_capacity - m_end), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_end += n;
    } else if (n == 0) {
        m_peerClosed = true;
        m_readNotifier->setEnabled(false);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
    } else {
        fail(errno);
    }
    emit changed();
}

void DescriptorLeg::writable()
{
    const qint64 n = sendSome(QByteArrayView(m_out).sliced(m_outBegin));
    if (n < 0) {
        emit changed();
        return;
    }
    m_outBegin += n;
    if (unsent() == 0) {
        m_out.truncate(0); // keeps its memory
        m_outBegin = 0;
        m_writeNotifier->setEnabled(false);
        if (m_closing)
            closeDescriptor();
    }
    if (n > 0 || m_fd < 0)
        emit changed();
}

QByteArrayView DescriptorLeg::take(qint64 max)
{
    const qint64 n = std::min(max, held());
    const QByteArrayView out(m_in.get() + m_begin, n);
    m_begin += n;
    // The bytes stay where they are until the next read, which only the event loop starts.
    if (m_begin == m_end)
        m_begin = m_end = 0;
    if (m_readNotifier && !m_readNotifier->isEnabled() && !m_peerClosed && !m_failed && m_fd >= 0)
        m_readNotifier->setEnabled(true);
    return out;
}

void DescriptorLeg::dropHeld()
{
    take(held());
}

void DescriptorLeg::send(QByteArrayView data)
{
    if (data.isEmpty() || !isConnected())
        return;
    if (unsent() == 0) {
        const qint64 n = sendSome(data);
        if (n < 0)
            return;
        data = data.sliced(n);
        if (data.isEmpty())
            return;
        m_writeNotifier->setEnabled(true);
    } else if (m_outBegin > 0) {
        m_out.remove(0, m_outBegin);
        m_outBegin = 0;
    }
    m_out.append(data.data(), data.size());
}

qint64 DescriptorLeg::sendSome(QByteArrayView data)
{
    ssize_t n;
    do {
        n = ::send(m_fd, data.data(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    fail(errno);
    return -1;
}

void DescriptorLeg::fail(int error)
{
    m_failed = true;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_out.truncate(0);
    m_outBegin = 0;
    // A reset or a broken pipe is the peer's close, as Qt's sockets report it too.
    if (error == ECONNRESET || error == EPIPE)
        return;
    const QAbstractSocket::SocketError code =
        error == ETIMEDOUT ? QAbstractSocket::SocketTimeoutError : QAbstractSocket::NetworkError;
    emit failed(qt_error_string(error), int(code));
}

void DescriptorLeg::close()
{
    if (m_fd < 0)
        return;
    m_closing = true;
    if (unsent() == 0 || m_failed)
        closeDescriptor();
}

void DescriptorLeg::abort()
{
    m_out.truncate(0);
    m_outBegin = 0;
    closeDescriptor();
}

void DescriptorLeg::closeDescriptor()
{
    if (m_fd < 0)
        return;
    // The notifiers stay (switched off) until the leg goes: this may run inside one of their
    // signals, where they must not be deleted.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace ostrela
