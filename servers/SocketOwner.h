#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace ostrela {

// One end of a TCP connection.
struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

// The owner (user id) of the socket whose own end is `local` and whose far end is `remote`, as the
// Linux kernel lists sockets in /proc/net/tcp and /proc/net/tcp6 (`text` is one such table). An
// IPv4 address matches its IPv4-mapped IPv6 form. Nothing when no row matches or a row is malformed.
std::optional<uint> socketOwnerInTable(QByteArrayView text, const Endpoint &local, const Endpoint &remote);

// The owner of the peer's socket of a loopback connection we accepted: the socket on this computer
// whose own end is `peer` and whose far end is `ours`, looked up in this network namespace's TCP
// tables under `procNet` (normally /proc/net). Nothing when it is not there (the peer is gone).
std::optional<uint> peerSocketOwner(const Endpoint &peer, const Endpoint &ours,
                                    const QString &procNet = QStringLiteral("/proc/net"));

} // namespace ostrela

class QTcpSocket;

namespace ostrela {

// Who is at the other end of an accepted connection.
enum class PeerKind {
    Gone,      // the peer closed before the connection was taken: dropped quietly
    Remote,    // not on this computer
    OtherUser, // on this computer, but a process of another user
    Own,       // a process of the user who runs the program
};
PeerKind classifyPeer(const QTcpSocket &socket);

} // namespace ostrela
