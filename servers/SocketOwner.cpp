#include "servers/SocketOwner.h"

#include <QFile>

#include <arpa/inet.h>

namespace ostrela {

namespace {

std::optional<quint32> hexWord(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    bool ok = false;
    const quint32 value = QByteArray(text.data(), text.size()).toUInt(&ok, 16);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

// "0100007F:0016" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word of
// the address as it lies in memory, read as a number in this machine's byte order; the port is
// printed as a plain number.
std::optional<Endpoint> parseEndpoint(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArrayView address = field.first(colon);
    const std::optional<quint32> port = hexWord(field.sliced(colon + 1));
    if (!port || *port > 0xFFFF)
        return std::nullopt;
    Endpoint e;
    e.port = quint16(*port);
    if (address.size() == 8) {
        const std::optional<quint32> word = hexWord(address);
        if (!word)
            return std::nullopt;
        e.address = QHostAddress(ntohl(*word));
        return e;
    }
    if (address.size() != 32)
        return std::nullopt;
    Q_IPV6ADDR bytes;
    for (int i = 0; i < 4; ++i) {
        const std::optional<quint32> word = hexWord(address.sliced(i * 8, 8));
        if (!word)
            return std::nullopt;
        const quint32 big = ntohl(*word);
        bytes[i * 4] = quint8(big >> 24);
        bytes[i * 4 + 1] = quint8(big >> 16);
        bytes[i * 4 + 2] = quint8(big >> 8);
        bytes[i * 4 + 3] = quint8(big);
    }
    e.address = QHostAddress(bytes);
    return e;
}

bool same(const Endpoint &a, const Endpoint &b)
{
    return a.port == b.port && a.address.isEqual(b.address, QHostAddress::TolerantConversion);
}

QList<QByteArrayView> fields(QByteArrayView line)
{
    QList<QByteArrayView> out;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.append(line.sliced(start, i - start));
    }
    return out;
}

} // namespace

std::optional<uint> socketOwnerInTable(QByteArrayView text, const Endpoint &local, const Endpoint &remote)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QList<QByteArrayView> f = fields(text.sliced(start, end - start));
        start = end + 1;
        // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, ...
        if (f.size() < 8 || !f[0].endsWith(':'))
            continue;
        const std::optional<Endpoint> l = parseEndpoint(f[1]);
        const std::optional<Endpoint> r = parseEndpoint(f[2]);
        if (!l || !r || !same(*l, local) || !same(*r, remote))
            continue;
        bool ok = false;
        const uint uid = QByteArray(f[7].data(), f[7].size()).toUInt(&ok, 10);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> peerSocketOwner(const Endpoint &peer, const Endpoint &ours, const QString &procNet)
{
    for (const char *table : {"/tcp", "/tcp6"}) {
        QFile file(procNet + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The tables report no size; read them in pieces, up to a bound a busy machine stays under.
        QByteArray text;
        while (text.size() < 64 * 1024 * 1024) {
            const QByteArray piece = file.read(256 * 1024);
            if (piece.isEmpty())
                break;
            text += piece;
        }
        if (const std::optional<uint> uid = socketOwnerInTable(text, peer, ours))
            return uid;
    }
    return std::nullopt;
}

} // namespace ostrela

#include "servers/SocketText.h"

#include <QTcpSocket>

#include <unistd.h>

namespace ostrela {

PeerKind classifyPeer(const QTcpSocket &socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return PeerKind::Gone;
    if (!isLocalPeer(socket.peerAddress()))
        return PeerKind::Remote;
    const std::optional<uint> owner = peerSocketOwner(Endpoint{socket.peerAddress(), socket.peerPort()},
                                                      Endpoint{socket.localAddress(), socket.localPort()});
    if (!owner)
        return PeerKind::Gone; // the peer's socket is no longer there
    return *owner == ::geteuid() ? PeerKind::Own : PeerKind::OtherUser;
}

} // namespace ostrela
