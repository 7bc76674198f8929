#include "servers/SocketSend.h"

#include <QAbstractSocket>
#include <QSslSocket>

#include <cerrno>
#include <sys/socket.h>

namespace ostrela {

namespace {

bool encrypts(QAbstractSocket &socket)
{
    const auto *tls = qobject_cast<QSslSocket *>(&socket);
    return tls && tls->mode() != QSslSocket::UnencryptedMode;
}

} // namespace

void sendAtOnce(QAbstractSocket &socket, QByteArrayView data)
{
    // Qt's write() queues the bytes and switches the socket's write notifier on, flush() sends them
    // and switches it off again; with the GLib event loop each switch wakes the loop once more, so
    // a command and its reply each cost two extra turns of it. Bytes that nothing waits in front of
    // can go to the kernel directly without changing their order.
    const qintptr fd = socket.socketDescriptor();
    if (!data.isEmpty() && fd >= 0 && socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0 &&
        !encrypts(socket)) {
        ssize_t sent;
        do {
            sent = ::send(int(fd), data.data(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        // A full kernel buffer leaves the rest to the socket; so does a broken connection, whose
        // error the socket's own attempt then reports.
        if (sent > 0)
            data = data.sliced(sent);
    }
    if (data.isEmpty())
        return;
    socket.write(data.data(), data.size());
    socket.flush();
}

} // namespace ostrela
