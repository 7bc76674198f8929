#pragma once

#include <QTcpServer>

namespace ostrela {

// The listening socket of a server that serves one session at a time. It stays open during a
// session: a connection that comes meanwhile (a mail program that reconnects at once, as fetchmail
// does after a refused CAPA) waits, connected but not greeted, until the session before it ends,
// instead of being refused. At most maxWaiting connections wait in the program, each holding at
// most readChunk bytes of what its peer sends; further ones wait in the system's queue.
class SessionListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int maxWaiting = 4;

    explicit SessionListener(QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;
};

} // namespace ostrela
