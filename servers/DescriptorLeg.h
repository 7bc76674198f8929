#pragma once

#include "servers/RelayLeg.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace ostrela {

// A relay leg on a plain TCP connection, read and written on its descriptor directly: one read
// into a buffer it keeps for the session, one send of what the relay passes on, no copy in between
// and no notifier switched on or off while bytes flow. (Qt's socket asks the kernel how much is
// waiting, reads into its own buffer, copies out of it, and wakes its write notifier for every
// block: each command and reply of a session paid for that twice.)
//
// Memory is bounded: at most `capacity` bytes are held; while they are not taken the leg reads no
// more, so the peer's bytes wait in the kernel and, beyond that, at the peer. Unsent bytes are
// bounded by the relay, which stops taking from the other side while unsent() is over its limit.
//
// changed() is emitted, from the event loop only, when bytes have arrived, the peer has closed,
// the connection has failed, or unsent bytes have gone out. failed() is emitted once for a failure
// other than the peer's close or reset (those end the connection as an orderly close does), with
// the system's text and number.
class DescriptorLeg final : public QObject, public RelayLeg {
    Q_OBJECT
public:
    // Takes over the connection of `socket` (connected, without TLS): what the socket has already
    // read is held first; the socket is left unconnected.
    DescriptorLeg(QAbstractSocket &socket, qint64 capacity, QObject *parent = nullptr);
    ~DescriptorLeg() override;

    qint64 held() const override { return m_end - m_begin; }
    QByteArrayView heldBytes() override { return QByteArrayView(m_in.get() + m_begin, m_end - m_begin); }
    QByteArrayView take(qint64 max) override;
    void dropHeld() override;
    void send(QByteArrayView data) override;
    qint64 unsent() const override { return m_out.size() - m_outBegin; }
    bool isConnected() const override { return m_fd >= 0 && !m_peerClosed && !m_failed && !m_closing; }
    bool isClosed() const override { return m_fd < 0 || m_peerClosed || m_failed; }
    void close() override;
    void abort() override;

signals:
    void changed();
    void failed(const QString &text, int code);

private:
    void readable();
    void writable();
    // Sends what it can of `data`; the number of bytes the kernel took, or -1 after a failure.
    qint64 sendSome(QByteArrayView data);
    void fail(int error);
    void closeDescriptor();

    int m_fd = -1;
    const qint64 m_capacity;
    std::unique_ptr<char[]> m_in;
    qint64 m_begin = 0;
    qint64 m_end = 0;
    QByteArray m_out;       // unsent bytes from m_outBegin on; its memory is kept for the next ones
    qint64 m_outBegin = 0;
    bool m_peerClosed = false;
    bool m_failed = false;
    bool m_closing = false; // close() waits for the unsent bytes
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

} // namespace ostrela
