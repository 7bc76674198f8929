#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>

namespace ostrela {

// One side of the SMTP relay as the relay passes bytes: what that side has sent and the relay has
// not yet taken, what the relay still has to send to it, and whether its connection is there.
//
// A view returned by take() or heldBytes() stays valid until the relay returns to the event loop
// or calls take() again; the relay passes each piece on before either happens.
class RelayLeg {
public:
    virtual ~RelayLeg() = default;

    // Bytes received and not yet taken.
    virtual qint64 held() const = 0;
    // The held bytes, left held.
    virtual QByteArrayView heldBytes() = 0;
    // Takes up to `max` held bytes, oldest first.
    virtual QByteArrayView take(qint64 max) = 0;
    // Drops every held byte.
    virtual void dropHeld() = 0;

    // Sends `data` after everything sent before; what the connection does not take at once waits
    // here (unsent()) and goes out as the connection takes it. Nothing is sent once it is not
    // connected.
    virtual void send(QByteArrayView data) = 0;
    virtual qint64 unsent() const = 0;

    // Connected both ways: bytes can still arrive and be sent.
    virtual bool isConnected() const = 0;
    // The connection is gone: the peer closed it, it failed, or it was closed here. Held bytes may remain.
    virtual bool isClosed() const = 0;
    // Closed, and nothing it sent is left to take.
    bool isDone() const { return isClosed() && held() == 0; }

    // An orderly close: the unsent bytes go first.
    virtual void close() = 0;
    // Closes at once; unsent bytes are dropped.
    virtual void abort() = 0;
};

// A leg on a Qt socket (the relay's TLS connections to the real server). The owner wires the
// socket's signals to its own wake-up; the socket must outlive the leg.
class SocketLeg final : public RelayLeg {
public:
    explicit SocketLeg(QAbstractSocket &socket) : m_socket(socket) {}

    qint64 held() const override { return m_socket.bytesAvailable(); }
    QByteArrayView heldBytes() override;
    QByteArrayView take(qint64 max) override;
    void dropHeld() override;
    void send(QByteArrayView data) override;
    qint64 unsent() const override { return m_socket.bytesToWrite(); }
    bool isConnected() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool isClosed() const override { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    void close() override { m_socket.disconnectFromHost(); }
    void abort() override { m_socket.abort(); }

private:
    QAbstractSocket &m_socket;
    QByteArray m_view; // what the last take() or heldBytes() returned
};

} // namespace ostrela
