#include "servers/RelayLeg.h"

#include "servers/SocketSend.h"

namespace ostrela {

QByteArrayView SocketLeg::heldBytes()
{
    m_view = m_socket.peek(m_socket.bytesAvailable());
    return m_view;
}

QByteArrayView SocketLeg::take(qint64 max)
{
    // No more than is there: a block Qt holds whole is handed over without a copy.
    m_view = m_socket.read(std::min(m_socket.bytesAvailable(), max));
    return m_view;
}

void SocketLeg::dropHeld()
{
    if (m_socket.bytesAvailable() > 0)
        m_socket.skip(m_socket.bytesAvailable());
}

void SocketLeg::send(QByteArrayView data)
{
    if (!data.isEmpty() && isConnected())
        sendAtOnce(m_socket, data);
}

} // namespace ostrela
