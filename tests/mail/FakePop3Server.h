#pragma once

// A scripted POP3 server in the test's own process: it keeps a mailbox, answers USER, PASS, STAT,
// LIST, RETR, DELE, QUIT (and CAPA when given capabilities, UIDL when given ids) as a real server does, reading commands sent
// ahead of its replies in order (deletions take effect only at QUIT), and lets a test
// replace any reply with a misbehaviour: silence, a reply trickled a byte at a time or in pieces, a
// connection dropped part-way, a peer that never reads.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <sys/socket.h>
#include <optional>

namespace ostrela::test {

struct FakeReply {
    enum class Mode {
        Whole,     // sent at once
        Pieces,    // sent in pieces of pieceSize bytes, one per timer tick
        DropAfter, // the first dropAfter bytes are sent, then the connection is reset
        Silent,    // nothing is sent
        Close,     // sent, then the connection is closed
    };
    QByteArray bytes;
    Mode mode = Mode::Whole;
    qsizetype pieceSize = 1;
    qsizetype dropAfter = 0;

    static FakeReply whole(QByteArray b) { return {std::move(b)}; }
    static FakeReply silent() { return {QByteArray(), Mode::Silent}; }
    static FakeReply close(QByteArray b) { return {std::move(b), Mode::Close}; }
    static FakeReply pieces(QByteArray b, qsizetype size) { return {std::move(b), Mode::Pieces, size}; }
    static FakeReply droppedAfter(QByteArray b, qsizetype n) { return {std::move(b), Mode::DropAfter, 1, n}; }
};

class FakePop3Server : public QObject {
public:
    FakePop3Server()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_pacer.setInterval(1);
        QObject::connect(&m_pacer, &QTimer::timeout, this, [this] { sendNextPiece(); });
    }

    quint16 port() const { return m_server.serverPort(); }

    // --- the mailbox and its behaviour ---
    QList<QByteArray> messages; // message texts (CR LF lines); RETR stuffs and terminates them
    // The messages' unique ids, in step with `messages`; while their counts differ, UIDL is an
    // unknown command.
    QList<QByteArray> uids;
    QByteArray user = "alice";
    QByteArray password = "s3cret";
    FakeReply greeting = FakeReply::whole("+OK fake POP3 server ready\r\n");
    // The lines of the CAPA list, each with its CR LF; when empty, CAPA is an unknown command.
    QByteArray capabilities;
    bool closeAfterQuit = true;
    // Every reply (greeting included) is sent in pieces of this many bytes; 0 sends whole.
    qsizetype trickleAll = 0;
    // The server sends the greeting and `replies`, then never reads a byte; its receive buffer is
    // kept small, so a few megabytes sent to it cannot drain.
    void stallReading(QByteArray replies)
    {
        readsCommands = false;
        stalledReplies = std::move(replies);
        const int small = 4096;
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    bool readsCommands = true;
    QByteArray stalledReplies;
    // Asked first for every command line (without CR LF); a reply it returns replaces the mailbox's.
    std::function<std::optional<FakeReply>(const QByteArray &command)> script;
    // Told of every command line when it arrives, before the reply.
    std::function<void(const QByteArray &command)> onCommand;

    // --- what happened ---
    QList<QByteArray> commands;
    int connections = 0;
    bool quitReceived = false;
    bool disconnected = false;

    QByteArray stuffed(int number) const
    {
        QByteArray out;
        const QByteArray &text = messages.at(number - 1);
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype lf = text.indexOf('\n', start);
            const qsizetype end = lf < 0 ? text.size() : lf + 1;
            if (text.at(start) == '.')
                out.append('.');
            out.append(text.constData() + start, end - start);
            start = end;
        }
        if (!out.isEmpty() && !out.endsWith("\r\n"))
            out.append("\r\n");
        return out;
    }
    // The exact bytes this server sends for RETR number.
    QByteArray retrReply(int number) const
    {
        return "+OK " + QByteArray::number(messages.at(number - 1).size()) + " octets\r\n" + stuffed(number) + ".\r\n";
    }
    // The mailbox as it stands after the deletions of every QUIT so far.
    QList<QByteArray> remaining() const { return messages; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            if (m_client) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            m_client = socket;
            m_in.clear();
            m_marked.clear();
            m_loggedIn = false;
            m_userOk = false;
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                disconnected = true;
                socket->deleteLater();
            });
            if (!readsCommands) {
                socket->setReadBufferSize(1024);
                queue(greeting);
                queue(FakeReply::whole(stalledReplies));
                continue;
            }
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { readCommands(); });
            queue(greeting);
        }
    }

    void readCommands()
    {
        if (!m_client)
            return;
        m_in += m_client->readAll();
        qsizetype lf;
        while (m_client && (lf = m_in.indexOf('\n')) >= 0) {
            QByteArray line = m_in.left(lf);
            m_in.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            commands.append(line);
            if (onCommand)
                onCommand(line);
            std::optional<FakeReply> reply = script ? script(line) : std::nullopt;
            queue(reply ? *reply : answer(line));
        }
    }

    FakeReply answer(const QByteArray &line)
    {
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
        if (verb == "QUIT") {
            quitReceived = true;
            if (m_loggedIn) {
                QList<int> numbers = m_marked.values();
                std::sort(numbers.begin(), numbers.end(), std::greater<int>());
                for (int n : numbers) {
                    messages.removeAt(n - 1);
                    if (n <= uids.size())
                        uids.removeAt(n - 1);
                }
            }
            m_marked.clear();
            return closeAfterQuit ? FakeReply::close("+OK bye\r\n") : FakeReply::whole("+OK bye\r\n");
        }
        if (verb == "USER") {
            m_userOk = arg == user;
            return FakeReply::whole("+OK\r\n");
        }
        if (verb == "PASS") {
            m_loggedIn = m_userOk && arg == password;
            return FakeReply::whole(m_loggedIn ? "+OK logged in\r\n" : "-ERR [AUTH] Authentication failed.\r\n");
        }
        if (verb == "CAPA" && !capabilities.isEmpty())
            return FakeReply::whole("+OK Capability list follows\r\n" + capabilities + ".\r\n");
        if (!m_loggedIn)
            return FakeReply::whole("-ERR not logged in\r\n");
        if (verb == "STAT") {
            qsizetype octets = 0;
            for (const QByteArray &m : messages)
                octets += m.size();
            return FakeReply::whole("+OK " + QByteArray::number(messages.size()) + ' ' + QByteArray::number(octets) + "\r\n");
        }
        const bool withIds = uids.size() == messages.size();
        if ((verb == "LIST" || (verb == "UIDL" && withIds)) && arg.isEmpty()) {
            QByteArray listing = "+OK\r\n";
            for (int n = 1; n <= messages.size(); ++n) {
                if (!m_marked.contains(n))
                    listing += QByteArray::number(n) + ' '
                               + (verb == "LIST" ? QByteArray::number(messages.at(n - 1).size()) : uids.at(n - 1)) + "\r\n";
            }
            return FakeReply::whole(listing + ".\r\n");
        }
        bool ok = false;
        const int n = arg.toInt(&ok);
        const bool valid = ok && n >= 1 && n <= messages.size() && !m_marked.contains(n);
        if (verb == "RETR")
            return valid ? FakeReply::whole(retrReply(n)) : FakeReply::whole("-ERR no such message\r\n");
        if (verb == "DELE") {
            if (!valid)
                return FakeReply::whole("-ERR no such message\r\n");
            m_marked.insert(n);
            return FakeReply::whole("+OK message deleted\r\n");
        }
        return FakeReply::whole("-ERR unknown command\r\n");
    }

    void queue(FakeReply reply)
    {
        if (trickleAll > 0 && reply.mode == FakeReply::Mode::Whole) {
            reply.mode = FakeReply::Mode::Pieces;
            reply.pieceSize = trickleAll;
        }
        m_out.append(std::move(reply));
        if (!m_pacer.isActive())
            sendNextPiece();
    }

    // Sends what is due; replies go out in order, paced replies one piece per tick.
    void sendNextPiece()
    {
        while (!m_out.isEmpty()) {
            if (!m_client) {
                m_out.clear();
                break;
            }
            FakeReply &r = m_out.first();
            switch (r.mode) {
            case FakeReply::Mode::Silent:
                m_out.removeFirst();
                continue;
            case FakeReply::Mode::Whole:
                m_client->write(r.bytes);
                m_out.removeFirst();
                continue;
            case FakeReply::Mode::Close:
                m_client->write(r.bytes);
                m_client->disconnectFromHost();
                m_out.removeFirst();
                continue;
            case FakeReply::Mode::DropAfter:
                m_client->write(r.bytes.left(r.dropAfter));
                m_client->flush();
                m_client->abort();
                m_out.clear();
                m_pacer.stop();
                return;
            case FakeReply::Mode::Pieces: {
                const QByteArray piece = r.bytes.left(r.pieceSize);
                r.bytes.remove(0, piece.size());
                m_client->write(piece);
                m_client->flush();
                if (!r.bytes.isEmpty()) {
                    if (!m_pacer.isActive())
                        m_pacer.start();
                    return;
                }
                m_out.removeFirst();
                continue;
            }
            }
        }
        m_pacer.stop();
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_in;
    QList<FakeReply> m_out;
    QTimer m_pacer;
    QSet<int> m_marked;
    bool m_userOk = false;
    bool m_loggedIn = false;
};

} // namespace ostrela::test
