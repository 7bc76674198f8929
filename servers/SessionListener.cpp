#include "servers/SessionListener.h"

#include "servers/ServerTimings.h"

#include <QTcpSocket>

namespace ostrela {

SessionListener::SessionListener(QObject *parent) : QTcpServer(parent)
{
    setMaxPendingConnections(maxWaiting);
}

void SessionListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    // Bounded before the first byte is read: a waiting peer cannot fill our memory.
    socket->setReadBufferSize(readChunk);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

} // namespace ostrela
