#pragma once

#include "servers/LineReader.h"
#include "servers/ServerTimings.h"
#include "base/Waiter.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <span>

class QFile;

namespace ostrela {

class Context;
class MailDatabase;
class OctetCache;
class StoredReply;

// The phases of a local POP3 session.
enum class Pop3Phase {
    Authorization, // greeting sent; USER and PASS wanted
    Transaction,   // PASS succeeded; the message list is fixed
    Closing,       // QUIT answered, or the session is ending: the peer's close is awaited (bounded)
    Ended,         // the socket is closed
};
const char *phaseName(Pop3Phase phase);

// One conversation of the local POP3 server with the user's mail program.
//
// Lines: every line the client sends is handled in order, also when several arrive at once or one
// arrives in pieces; leading bytes below "A" are dropped first (an empty line that is followed by
// more lines in the same read counts as such leading bytes). Lines are bounded (maxLine); a longer
// line is answered "-ERR". Every received line goes to the "From Downstream" pane (a PASS line as
// "PASS **PRIVATE**"), every sent line too, by the pane's rule. Commands are told apart by the
// command table (commands()): the first entry whose word begins the line handles it.
//
// Login: a wrong password is answered "-ERR" after a delay (loginFailureDelay, then twice, then
// four times that); the third wrong one ends the session after its answer. USER and PASS after a
// successful PASS get "-ERR".
//
// Messages: when PASS succeeds, the rows of ValidEmail in storage order become the session's
// message list; message n is the n-th row of that list for the whole session, however the table
// changes meanwhile. A message's size is its RFC 1939 size (StoredOctets of its file); a row whose
// Size is zero, empty or not a size is counted by STAT with size 0 and left out of LIST, the others
// keeping their numbers. A message number outside 1 to the number of messages, a missing or
// malformed argument, and a message whose file cannot be opened or is not a stored reply get "-ERR".
//
// Deletion (RFC 1939's UPDATE state): DELE marks a message for this session only; from then on it
// is gone for the session (RETR, TOP, LIST n, UIDL n and DELE of its number get "-ERR"; STAT, LIST
// and UIDL leave it out), and RSET brings every marked message back. Only QUIT removes the marked
// messages (rows and files) from the mail database, before its answer; a session that ends any other
// way (the client's close, a reset, the idle bound, the program's exit) removes nothing. When the
// removal fails, QUIT is answered "-ERR" and every message stays.
//
// Ending: after QUIT's reply the client's close is awaited up to closeWait; a client that closes,
// resets, or neither sends a byte nor reads one for `idle` ends the session too. ended() is emitted
// once, after the socket is closed; the session never deletes itself.
class Pop3Session : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLine = 1024;
    static constexpr int maxLoginFailures = 3;

    // Who may use a command: anyone, only before a successful PASS, or only after it.
    enum class Access { Any, Authorization, Transaction };

    // Takes over the connected socket. The database and the cache must outlive the session.
    Pop3Session(Context &ctx, MailDatabase &db, OctetCache &octets, QTcpSocket *socket, const ServerTimings &timings,
                QObject *parent = nullptr);
    ~Pop3Session() override;

    // Sends the greeting and runs the session until it ends.
    void start();

    Pop3Phase phase() const { return m_phase; }
    // Connected from the start until the socket has been closed (the QUIT wait included).
    bool isConnected() const { return m_phase != Pop3Phase::Ended; }
    bool isAuthorised() const { return m_phase == Pop3Phase::Transaction; }

    // What a step of the session leaves: go on, end the session, or stop at once (the session is
    // being destroyed, and nothing of it may be touched).
    enum class Flow { Continue, Close, Gone };
    using Handler = QCoro::Task<Flow> (Pop3Session::*)(QByteArray line);
    struct Command {
        QByteArrayView word; // what the line must begin with, compared exactly ("USER ", "QUIT", ...)
        Access access;       // a command used out of its state is answered "-ERR"
        Handler handler;
    };
    // The command table in the order the dispatcher tests it.
    static std::span<const Command> commands();
    // The entry that handles a line (leading bytes already stripped); nothing for an unknown command.
    static const Command *commandFor(QByteArrayView strippedLine);

signals:
    void ended();

private:
    struct Message {
        qint64 rowid = 0;
        std::optional<qint64> octets; // nothing: not listed (a Size of zero, empty or not a size)
        QString uri;
        bool deleted = false;         // marked by DELE in this session
    };

    QCoro::Task<> run();
    QCoro::Task<Flow> handleLine(LineReader::Line line, bool moreFollow);
    void closeSocket();
    void touch();

    // sendDownstream: one reply line (without its line end) echoed and sent; replyLines: several.
    QCoro::Task<Flow> sendDownstream(QByteArray line);
    QCoro::Task<Flow> replyLines(const QList<QByteArray> &lines);
    QCoro::Task<Flow> write(QByteArrayView bytes);
    QCoro::Task<Flow> drain(qint64 limit);
    QCoro::Task<Flow> pause(std::chrono::milliseconds time);
    QCoro::Task<Flow> waitForClose();

    QCoro::Task<Flow> cmdUser(QByteArray line);
    QCoro::Task<Flow> cmdPass(QByteArray line);
    QCoro::Task<Flow> cmdQuit(QByteArray line);
    QCoro::Task<Flow> cmdNoop(QByteArray line);
    QCoro::Task<Flow> cmdRset(QByteArray line);
    QCoro::Task<Flow> pop3Stat(QByteArray line);
    QCoro::Task<Flow> pop3List(QByteArray line);
    QCoro::Task<Flow> pop3Retr(QByteArray line);
    QCoro::Task<Flow> pop3Dele(QByteArray line);
    QCoro::Task<Flow> cmdUidl(QByteArray line);
    QCoro::Task<Flow> pop3Top(QByteArray line);
    QCoro::Task<Flow> cmdRefuse(QByteArray line);

    QByteArray statLine() const;
    // The message a number names, or nothing when no message of the session has that number or it
    // was deleted in the session.
    const Message *message(std::optional<qint64> number) const;
    bool credentialsMatch(QByteArrayView password) const;
    void fixMessageList();
    // RFC 1939's UPDATE state: removes the marked messages. False when they could not be removed.
    bool removeMarked();
    // Opens a message's stored reply; nothing when it cannot be opened or is not a stored reply.
    std::unique_ptr<QFile> openStored(const Message &message) const;
    QCoro::Task<Flow> streamStored(QFile &file, StoredReply &reply);

    Context &m_ctx;
    MailDatabase &m_db;
    OctetCache &m_octets;
    ServerTimings m_timings;
    std::unique_ptr<Waiter> m_waiter;
    std::unique_ptr<QTcpSocket> m_socket;
    LineReader m_reader{maxLine};
    QDeadlineTimer m_idle;             // renewed by every byte received from or read by the client
    Pop3Phase m_phase = Pop3Phase::Authorization;
    std::optional<QByteArray> m_user;  // the name of the last USER command
    QList<Message> m_messages;
    int m_loginFailures = 0;
    bool m_quit = false;               // QUIT was answered: the client's close is awaited
    bool m_started = false;
};

} // namespace ostrela
