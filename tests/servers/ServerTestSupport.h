#pragma once

#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace ostrela::test {

// A stored message file as the retrieval client writes it: the real server's RETR reply, here in
// the form Dovecot gives (bare LF made CR LF, dot-stuffed, a last line without end closed, and the
// status line "+OK n octets").
inline QByteArray storedReplyOf(const QByteArray &message)
{
    QByteArray body;
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype lf = message.indexOf('\n', start);
        const qsizetype end = lf < 0 ? message.size() : lf;
        QByteArray line = message.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('.'))
            line.prepend('.');
        body += line + "\r\n";
        start = end + 1;
    }
    return "+OK " + QByteArray::number(body.size()) + " octets\r\n" + body + ".\r\n";
}

// What a mail program keeps of a RETR reply: the lines between the status line and the final ".",
// dot-stuffing undone.
inline QByteArray messageOfReply(const QByteArray &reply)
{
    QByteArray out;
    qsizetype start = reply.indexOf("\r\n") + 2;
    while (start < reply.size()) {
        const qsizetype end = reply.indexOf("\r\n", start);
        if (end < 0)
            break;
        QByteArray line = reply.mid(start, end - start);
        if (line == ".")
            break;
        if (line.startsWith('.'))
            line.remove(0, 1);
        out += line + "\r\n";
        start = end + 2;
    }
    return out;
}

// A ValidEmail row and its stored file in the program folder.
struct StoredMessage {
    qint64 rowid = 0;
    QString path;
    QByteArray bytes;
};

inline StoredMessage addValidMessage(ProgramFixture &fx, const QString &fileName, const QByteArray &stored,
                                     std::optional<double> size = std::nullopt)
{
    StoredMessage m;
    m.path = fx.path(fileName);
    m.bytes = stored;
    fx.writeFile(fileName, stored);
    MailRow row;
    row.FromAddress = QStringLiteral("sender@example.com");
    row.Topic = fileName;
    row.TimeDate = QStringLiteral("12/14/2003 12:34:56");
    row.Size = size ? size : std::optional<double>(double(stored.size()));
    row.URI = m.path;
    const std::optional<qint64> id = test::databaseOf(*fx.ctx).insertMail(Table::ValidEmail, row);
    EXPECT_TRUE(id) << test::databaseOf(*fx.ctx).lastError().toStdString();
    m.rowid = id.value_or(0);
    return m;
}

// A message of exactly `octets` octets as RFC 1939 counts them (at least 17), in stored form.
inline QByteArray storedOfSize(int octets, char fill = 'x')
{
    QByteArray message = "Subject: test\r\n\r\n";
    while (message.size() < octets) {
        qsizetype left = octets - message.size();
        // Every line takes its CR LF; never leave a single octet that no line could hold.
        qsizetype text = std::min<qsizetype>(70, left - 2);
        if (left - (text + 2) == 1)
            --text;
        message += QByteArray(std::max<qsizetype>(text, 0), fill) + "\r\n";
    }
    return storedReplyOf(message);
}

// A non-loopback IPv4 address of this computer, or a null address when it has none.
inline QHostAddress otherLocalAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a;
    }
    return QHostAddress();
}

// The mail program's or the real server's side of a conversation, scripted by the test.
class ScriptedPeer {
public:
    explicit ScriptedPeer(QTcpSocket *socket = nullptr) : m_socket(socket ? socket : new QTcpSocket) {}
    ~ScriptedPeer() { delete m_socket; }

    bool connectTo(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_socket->connectToHost(address, port);
        return waitUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState ||
                                         m_socket->state() == QAbstractSocket::UnconnectedState; },
                         5000) &&
               m_socket->state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }

    // Everything up to and including `terminator`, or what came before the time-out ("" when nothing).
    QByteArray readUntil(const QByteArray &terminator, int timeoutMs = 5000)
    {
        waitUntil([&] {
            m_buffer += m_socket->readAll();
            return m_buffer.contains(terminator) || m_socket->state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
        m_buffer += m_socket->readAll();
        const qsizetype at = m_buffer.indexOf(terminator);
        const qsizetype n = at < 0 ? m_buffer.size() : at + terminator.size();
        const QByteArray out = m_buffer.left(n);
        m_buffer.remove(0, n);
        return out;
    }
    QByteArray line(int timeoutMs = 5000) { return readUntil("\r\n", timeoutMs); }
    // A multi-line reply: up to the lone "." line.
    QByteArray multiline(int timeoutMs = 10000)
    {
        QByteArray out = line(timeoutMs);
        if (!out.startsWith("+OK"))
            return out;
        while (true) {
            const QByteArray l = line(timeoutMs);
            out += l;
            if (l == ".\r\n" || l.isEmpty())
                return out;
        }
    }
    // What arrives within the time (for "nothing more comes").
    QByteArray drain(int ms)
    {
        waitUntil([] { return false; }, ms);
        m_buffer += m_socket->readAll();
        return std::exchange(m_buffer, QByteArray());
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        return waitUntil([this] {
            m_buffer += m_socket->readAll();
            return m_socket->state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }
    void close() { m_socket->disconnectFromHost(); }
    void abort() { m_socket->abort(); }
    QTcpSocket &socket() { return *m_socket; }

private:
    QTcpSocket *m_socket;
    QByteArray m_buffer;
};

} // namespace ostrela::test
