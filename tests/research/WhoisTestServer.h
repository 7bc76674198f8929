#pragma once

// A scripted whois server on loopback: each connection's query line is recorded and answered by the
// script, in the way the test chooses (at once, a few bytes at a time, never, or without end).

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace ostrela::test {

class WhoisTestServer : public QTcpServer {
public:
    enum class Manner {
        Whole,   // the answer at once, then close
        Trickle, // `trickleBytes` every `trickleMs`, then close
        Silent,  // read the query, answer nothing, never close
        Flood,   // 64 KiB pieces without end, as fast as the peer takes them
    };

    // The answer to a query (the query line without CR LF).
    std::function<QByteArray(const QByteArray &query)> answer = [](const QByteArray &) { return QByteArray(); };
    Manner manner = Manner::Whole;
    int trickleBytes = 1;
    int trickleMs = 2;
    QList<QByteArray> queries;
    qint64 floodBytes = 5 << 20; // what Flood sends in all
    qint64 flooded = 0;          // bytes written by Flood

    WhoisTestServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = nextPendingConnection()) {
                connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer] { readQuery(peer); });
            }
        });
        listen(QHostAddress::LocalHost);
    }

private:
    void readQuery(QTcpSocket *peer)
    {
        if (!peer->canReadLine() || peer->property("asked").toBool())
            return;
        peer->setProperty("asked", true);
        const QByteArray query = peer->readLine().chopped(2);
        queries.append(query);
        const QByteArray text = answer(query);
        switch (manner) {
        case Manner::Whole:
            peer->write(text);
            peer->disconnectFromHost();
            break;
        case Manner::Trickle:
            trickle(peer, text);
            break;
        case Manner::Silent:
            break;
        case Manner::Flood:
            connect(peer, &QTcpSocket::bytesWritten, peer, [this, peer] { flood(peer); });
            flood(peer);
            break;
        }
    }

    void trickle(QTcpSocket *peer, QByteArray rest)
    {
        if (rest.isEmpty()) {
            peer->disconnectFromHost();
            return;
        }
        peer->write(rest.left(trickleBytes));
        QPointer<QTcpSocket> guard(peer);
        QTimer::singleShot(trickleMs, this, [this, guard, rest = rest.mid(trickleBytes)] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                trickle(guard, rest);
        });
    }

    void flood(QTcpSocket *peer)
    {
        // One piece at a time, so that what waits in Qt's buffer stays small.
        if (peer->bytesToWrite() > 0)
            return;
        if (flooded >= floodBytes) {
            peer->disconnectFromHost();
            return;
        }
        const QByteArray piece(qMin<qint64>(64 * 1024, floodBytes - flooded), 'x');
        flooded += peer->write(piece);
    }
};

// An answer of the IANA whois service for one key.
inline QByteArray ianaAnswer(const QByteArray &key, const QByteArray &server, const QByteArray &organisation)
{
    QByteArray text = "% IANA WHOIS server\n% for more information on IANA, visit http://www.iana.org\n"
                      "% This query returned 1 object\n\n";
    if (!server.isEmpty())
        text += "refer:        " + server + "\n\n";
    text += (key[0] >= '0' && key[0] <= '9' ? "inetnum:      " : "domain:       ") + key.toUpper() + "\n\n";
    text += "organisation: " + organisation + "\naddress:      Somewhere, Some Street 1\n\n";
    if (!server.isEmpty())
        text += "whois:        " + server + "\n\n";
    text += "status:       ACTIVE\n\nchanged:      2024-01-01\nsource:       IANA\n\n";
    return text;
}

} // namespace ostrela::test
