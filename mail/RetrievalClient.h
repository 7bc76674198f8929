#pragma once

#include "base/MailCheck.h"
#include "base/TlsTrust.h"
#include "mail/MessageFile.h"
#include "mail/UidlMemory.h"
#include "mail/UpstreamEcho.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSslSocket>
#include <QStringList>

#include <chrono>
#include <utility>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QTimer;

namespace ostrela {

class Context;

// The POP3 retrieval client: one mail check is one conversation with the user's real POP3 server
// (Pop3Server, Pop3ServerPort, UserName, Password) on the socket `Upstream`. It logs on, counts the
// waiting messages, downloads each into a new file in incoming (see MessageFile.h for the name; the
// content is the server's complete RETR reply byte for byte: status line, dot-stuffed lines, final
// "." CR LF), deletes it on the server, and logs off. The program hands the stored files to the filter chain (takeStoredMessages).
//
// Guarantees:
// - A message's file is complete and synced, with its folder entry, before its DELE is sent; a
//   message whose reply did not arrive whole leaves no *.txt and stays on the server. Messages are
//   fetched in groups (Limits): RETR for each message of a group, one sync for the group, then
//   DELE for each.
// - With two or more messages waiting, the client asks for the server's capabilities (CAPA); a
//   server that announces PIPELINING gets the next RETRs of a group before the current reply is
//   read, and a group's DELEs at once. Replies are still read in order, so the rules above hold. A
//   server that leaves CAPA unanswered ends that check (its late reply could not be told from a
//   message) and is not asked again.
// - A check runs from checkMail()'s start until its conversation has ended (isRunning()); a
//   checkMail() called meanwhile returns false at once.
// - Every wait is bounded by the time-outs below; memory is bounded by Limits however large or
//   endless a reply is.
// - A log-on refused at USER, PASS or STAT is logged with the server's words (never the password),
//   QUIT is sent and the check fails.
// - A DELE refused three times removes that message's file (the message stays on the server), stops
//   downloading and ends the conversation with the normal QUIT, so earlier deletions take effect.
// - When the client is destroyed in the middle of a conversation, the conversation ends inside the
//   destructor as after closeUpstream(): checkMail() returns false to its caller before the
//   destructor returns, nothing more is logged, asked or handed over, and every file of the check
//   not yet stored whole is removed. The caller, resumed inside the destructor, must not touch the
//   client again.
// - Before downloading, the client asks for the unique ids (UIDL) and sizes (LIST) of the waiting
//   messages. The ids of the messages it stores are remembered (UidlMemory, in uidls.dat) from
//   before their DELEs until the server confirms a QUIT; a message still on the server whose id is
//   remembered was stored by a session that ended without QUIT, and is deleted there without being
//   fetched again. A message larger than Limits::maxMessageBytes by its LIST size is not fetched:
//   it stays on the server, and the user is told once (by its id) with its size. Servers without
//   UIDL are fetched as before; a listing that does not arrive whole ends the check like a lost
//   reply.
//
// TLS (Pop3Tls in options.dat): with Tls the connection is TLS from its first byte; with StartTls
// the client asks for CAPA after the greeting and, when the list names STLS (or CAPA is refused),
// sends STLS and makes the handshake before USER. With either, nothing of the log-on is sent outside
// TLS: a server that does not offer STLS, refuses it, or whose certificate the check refuses
// (TlsTrust: the system's store, CaCertificates, the pinned Pop3Certificate) ends the check with a
// "TLS: ..." log entry and one box per run for the same problem. None sends everything in clear.
class RetrievalClient : public QObject, public MailCheck {
    Q_OBJECT
public:
    struct Timeouts {
        std::chrono::milliseconds close{30000};     // closing the socket left open before a check
        std::chrono::milliseconds connect{30000};   // connecting
        std::chrono::milliseconds io{120000};       // each read, and each wait to be able to send
        std::chrono::milliseconds quitClose{10000}; // closing after QUIT
    };
    struct Limits {
        qint64 maxMessageBytes = qint64(256) << 20; // a larger message is skipped and left on the server
        qsizetype maxReplyLine = 64 * 1024;         // a one-line reply is cut here
        qint64 readChunk = 1 << 20;                 // bytes buffered from the socket at most
        // Messages are fetched in groups that are synced to disk together before their DELEs.
        int syncBatchMessages = 64;
        qint64 syncBatchBytes = qint64(8) << 20;
        // With a server that announces PIPELINING (CAPA), up to this many RETRs are asked for ahead
        // of the reply being read, and a group's DELEs are sent together. 1 never pipelines.
        int pipelineDepth = 32;
    };
    enum class Phase { Idle, Closing, Connecting, LoggingOn, Counting, Downloading, Quitting };
    static const char *phaseName(Phase phase);

    explicit RetrievalClient(Context &ctx, QObject *parent = nullptr);
    ~RetrievalClient() override;

    void setTimeouts(const Timeouts &timeouts) { m_timeouts = timeouts; }
    void setLimits(const Limits &limits);

    // One conversation; true when it reached its end normally. When Pop3Server is empty the user is
    // told that config.dat is corrupted and endProgramRequested() is emitted.
    QCoro::Task<bool> checkMail() override;
    bool isRunning() const override { return m_running; }
    // Closes Upstream at once; a running check ends at its next step without logging, asking or
    // handing anything over (the program is ending). Files already downloaded stay in incoming.
    void closeUpstream() override;
    // The files of a check that reached its QUIT (also after a lost connection or too many
    // messages), in download order.
    StoredMessages takeStoredMessages() override { return std::exchange(m_stored, {}); }

    // Stops a download at the end of the group being fetched: its messages are synced and deleted on
    // the server as always, the rest stay there for the next check, and the conversation ends with
    // QUIT. Nothing when no download runs.
    void stopDownload();

    Phase phase() const { return m_phase; }
    const QStringList &mailQueue() const { return m_mailQueue; }
    // The socket `Upstream` (tests reach it to put it into odd states).
    QTcpSocket &upstream() { return *m_socket; }

signals:
    // The settings name no POP3 server; the program is to end.
    void endProgramRequested();
    // A download of `count` messages has begun (done 0) or received one more (done of count).
    void downloadProgress(int done, int count);
    // The download has ended, whole or not.
    void downloadEnded();

private:
    // How one RETR ended: stored; refused or skipped with the reply read to its end (the next
    // message may follow); timed out or not storable (downloading stops); connection lost.
    enum class Received { Stored, Refused, Skipped, TimedOut, StorageFailed, Lost };
    enum class Deletion { Deleted, Refused, TimedOut, Lost };
    enum class Download { Done, Stopped, Lost };

    QCoro::Task<bool> converse();
    // Whether the server takes commands ahead of replies, asked only with several messages to fetch;
    // Done, or how the download ends when CAPA went unanswered.
    QCoro::Task<Download> settlePipelining(int count, quint64 conversation);
    // After QUIT: the user is told what stayed on the server, and the stored messages are handed over.
    QCoro::Task<bool> finishConversation(Download outcome, bool queued, bool warn, int overflow);
    QCoro::Task<bool> prepare();
    QCoro::Task<bool> closeLeftOpenSocket();
    QCoro::Task<bool> connectUpstream();
    QCoro::Task<bool> logOn();
    // STLS and the handshake after the greeting; false (told to the user) when TLS cannot be had.
    QCoro::Task<bool> startTls();
    // CAPA: the list's lines (status line and "." left out), an empty list when refused, nothing
    // when no whole reply came.
    struct Capabilities {
        bool refused = false;
        QList<QByteArray> names;
        bool lists(QByteArrayView name) const;
    };
    QCoro::Task<std::optional<Capabilities>> askCapabilities();
    void tellTlsProblem(const TlsProblem &problem);
    TlsProblem handshakeProblem() const;
    QString serverName() const;
    struct Fetched;
    QCoro::Task<std::optional<bool>> askPipelining();
    // The mailbox's ids and sizes; nothing when a reply did not arrive whole.
    struct Listing {
        std::map<int, QByteArray> ids;
        std::map<int, qint64> sizes;
    };
    QCoro::Task<std::optional<Listing>> askListings(int count);
    // Sends `command` and reads its multi-line reply whole (a refusal ends after one line): nothing
    // when it does not arrive whole, or grows past maxBytes (the connection is then dropped).
    QCoro::Task<std::optional<QByteArray>> readListing(const QByteArray &command, qint64 maxBytes);
    // Lists the mailbox, deletes what an interrupted session stored, then fetches the rest.
    QCoro::Task<Download> fetchMailbox(int count);
    // This conversation's memory of ids, read from its file.
    void openMemory();
    // The waiting messages to fetch, and those an interrupted session stored already; the ids of
    // messages gone from the server are forgotten, those too large noted.
    struct FetchPlan {
        QList<int> fetch;
        QList<int> storedBefore;
    };
    FetchPlan planFetch(int count, const Listing &listing);
    // DELE for each message stored before; how the download ends when it cannot go on.
    QCoro::Task<std::optional<Download>> deleteStoredBefore(const QList<int> &storedBefore, quint64 conversation);
    QString mailboxName() const;
    // Logs and notes a message left on the server for its size, unless told before; true when the
    // memory changed.
    bool noteTooLarge(int number, const QByteArray &id, qint64 size);
    QCoro::Task<> tellTooLarge();
    void rememberStored(const std::vector<Fetched> &batch);
    // Removes a copy whose message stays on the server, and forgets its id.
    void discardCopy(const QString &path);
    void saveMemory();
    QCoro::Task<Download> retrieveMessages(const QList<int> &numbers);
    // The messages of one group, from numbers[at] on (`at` moves past those read).
    struct Group;
    QCoro::Task<Group> receiveGroup(const QList<int> &numbers, qsizetype &at, int batchMessages, int depth,
                                    quint64 conversation);
    // Syncs the group's files to disk; false (logged, the files removed) when they cannot be.
    bool commitGroup(const std::vector<Fetched> &batch);
    // RETR for the messages ahead, before this reply is read; false when the conversation ended.
    QCoro::Task<bool> requestAhead(const QList<int> &ahead, quint64 conversation);
    QCoro::Task<bool> requestMessage(int number, MessageFileWriter &file);
    QCoro::Task<Received> receiveMessage(int number, MessageFileWriter &file, bool requested, const QList<int> &ahead);
    Received storePiece(int number, MessageFileWriter &file, QByteArrayView piece);
    struct Deletions;
    void settleDeletion(Deletion deletion, const QString &path, Deletions &state);
    QCoro::Task<Download> deleteFetched(std::vector<Fetched> &batch);
    QCoro::Task<Download> deletePipelined(std::vector<Fetched> &batch);
    QCoro::Task<Deletion> deleteMessage(int number, int attempts = 3);
    QCoro::Task<bool> quit();
    QCoro::Task<> warnTooManyMessages(int count);

    QCoro::Task<bool> sendCommand(const QByteArray &command);
    QCoro::Task<bool> myPrint(const QByteArray &bytes);
    QCoro::Task<QByteArray> getUpstream();
    QCoro::Task<QByteArray> readReply();
    QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::chrono::milliseconds timeout);

    // The one suspended wait of the conversation: resumed (from the event loop, never from inside
    // a socket signal) by activity on Upstream or when its timer runs out.
    struct ActivityAwaiter;
    void wake();
    void resumeWaiter();

    void addText1(const QByteArray &bytes);
    void onSocketError(QAbstractSocket::SocketError error);
    bool connectionLost() const;
    bool abandoned(quint64 conversation) const { return conversation != m_conversation; }
    void log(const QString &text) const;
    void abortSocket();

    Context &m_ctx;
    QSslSocket *m_socket;
    TlsCheck *m_tlsCheck = nullptr; // of the current conversation; a child of the socket
    bool m_tcpConnected = false;    // the current conversation's connection was made
    TlsNotices m_tlsNotices;
    UpstreamEcho m_echo;
    Timeouts m_timeouts;
    Limits m_limits;
    QStringList m_mailQueue; // stored by this check so far
    StoredMessages m_stored; // handed over at the check's end
    QByteArray m_pending;   // bytes received past the end of the last reply, already echoed
    QByteArray m_lastReply; // the last one-line reply of the log-on (STAT's when it succeeds)
    MessageNameHint m_nameHint; // the last message file name taken
    // This conversation's memory of ids (loaded when there is mail to fetch), the ids of the
    // waiting messages by number, and the id of each file stored.
    std::optional<UidlMemory> m_memory;
    std::map<int, QByteArray> m_ids;
    std::map<QString, QByteArray> m_idOfPath;
    QStringList m_tooLargeNotices;    // this check's messages left on the server for their size, not told yet
    bool m_toldTooLargeWithoutId = false; // once a run for servers without UIDL
    bool m_pipelining = false;  // this conversation's server takes commands ahead of replies
    QString m_capaUnanswered;   // the server (host:port) that left CAPA unanswered: not asked again
    // RETRs sent ahead whose replies are not read yet, with the files they go to.
    std::map<int, std::unique_ptr<MessageFileWriter>> m_requested;
    Phase m_phase = Phase::Idle;
    bool m_running = false;
    bool m_stopRequested = false; // stopDownload: no new group after the one being fetched
    quint64 m_conversation = 0;
    std::coroutine_handle<> m_waiter;
    QTimer *m_waitTimer;
    bool m_wakePosted = false;
};

} // namespace ostrela
