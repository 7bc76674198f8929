#pragma once

#include "tests/support/TlsTestServer.h"

#include <QSslSocket>

namespace ostrela::test {

// A POP3 or SMTP server on loopback that speaks just enough for a connection test: it greets, answers
// EHLO (offering STARTTLS when `offersUpgrade`), and answers STLS / STARTTLS by starting TLS with its
// certificate, or with an error when it does not offer the upgrade. With `implicit` its connections
// are TLS from the first byte.
class UpgradeTestServer : public TlsTestServer {
public:
    enum class Protocol { Pop3, Smtp };
    UpgradeTestServer(const QString &certificate, bool implicit, Protocol protocol, bool offersUpgrade)
        : TlsTestServer(certificate, implicit), m_protocol(protocol), m_offers(offersUpgrade)
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QSslSocket *socket = nextTlsConnection())
                serve(socket);
        });
    }
    int connections = 0;

private:
    void serve(QSslSocket *socket)
    {
        const bool smtp = m_protocol == Protocol::Smtp;
        ++connections;
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(smtp ? "220 test ESMTP\r\n" : "+OK test\r\n");
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, smtp] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed().toUpper();
                if (line.startsWith("EHLO")) {
                    socket->write(m_offers ? "250-test\r\n250-PIPELINING\r\n250 STARTTLS\r\n"
                                           : "250-test\r\n250 PIPELINING\r\n");
                } else if (line == "STLS" || line == "STARTTLS") {
                    if (!m_offers) {
                        socket->write(smtp ? "502 not here\r\n" : "-ERR unknown command\r\n");
                        continue;
                    }
                    socket->write(smtp ? "220 go ahead\r\n" : "+OK begin TLS\r\n");
                    socket->flush();
                    startTls(*socket);
                } else if (line == "QUIT") {
                    socket->write(smtp ? "221 bye\r\n" : "+OK bye\r\n");
                    socket->disconnectFromHost();
                } else {
                    socket->write(smtp ? "500 what\r\n" : "-ERR what\r\n");
                }
            }
        });
    }

    Protocol m_protocol;
    bool m_offers;
};

} // namespace ostrela::test
