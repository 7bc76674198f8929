// The mail check's conversation against scripted POP3 servers in this process: what it sends, what
// it stores, what it logs and asks, and what stays on the server, for a well-behaved server and for
// every kind of misbehaving one.

#include "mail/IncomingFilter.h"
#include "mail/RetrievalClient.h"
#include "tests/mail/FakePop3Server.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Records what the check hands to the filter chain and leaves the files where they are.
class RecordingFilter : public IncomingFilter {
public:
    // Records the path and the file's bytes before awaiting any hook, so whatever a hook later
    // does to the file cannot change what a test compares. With no hook set, nothing is awaited.
    QCoro::Task<> filterMessage(QString path) override
    {
        filtered.append(path);
        contents.append(readAll(path));
        if (during)
            co_await during(path);
    }
    // Kept in call order, and tests compare the whole list, so a second status text would fail
    // them.
    void showStatus(const QString &text) override { statuses.append(text); }

    // If the file cannot be opened, this returns a marker instead of empty bytes. A missing file
    // then fails its comparison with the expected reply visibly, and is told apart from an empty
    // file.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // One entry per handed-over file, in the order received; `contents` holds that file's bytes at
    // the same index.
    QStringList filtered;
    QList<QByteArray> contents;
    QStringList statuses;
    // Optional per-message hook, awaited after recording; empty unless a test sets it.
    std::function<QCoro::Task<>(const QString &)> during;
};

QByteArray message(int i, int bodyLines = 3)
{
    QByteArray m = "From: sender" + QByteArray::number(i) + "@example.org\r\nSubject: message " + QByteArray::number(i)
                   + "\r\n\r\n";
    for (int line = 0; line < bodyLines; ++line)
        m += "Body line " + QByteArray::number(line) + " of message " + QByteArray::number(i) + "\r\n";
    return m;
}

// A message whose body holds lines that the server must dot-stuff, among them a lone ".".
QByteArray dottedMessage()
{
    // In the server's reply the four dot lines become "..", "...", "..hidden" and "..", which the
    // first test below looks for.
    return "From: dots@example.org\r\nSubject: dots\r\n\r\nbefore\r\n.\r\n..\r\n.hidden\r\n.\r\nafter\r\n";
}

// Each test builds its own fixture, so the server, the recording filter and the client start
// empty. ProgramFixture supplies `ctx`, the prompts and the file helpers used below.
struct RetrievalFixture : ProgramFixture {
    FakePop3Server server;
    RecordingFilter filter;
    std::unique_ptr<RetrievalClient> client;

    // `batch`: how many messages are fetched before one sync and their DELEs.
    explicit RetrievalFixture(int batch = 64)
    {
        // The client is pointed at the fake server on loopback, with its port and its credentials.
        ctx->config.Pop3Server = QStringLiteral("127.0.0.1");
        ctx->config.Pop3ServerPort = QString::number(server.port());
        ctx->config.UserName = QString::fromLatin1(server.user);
        ctx->config.Password = QString::fromLatin1(server.password);
        // High enough that the small mailboxes here stay under the new-message limit; the limit
        // tests set their own.
        ctx->config.MaxNewMessages = 100;
        // The scripted server speaks plain POP3; the TLS tests choose otherwise.
        ctx->options.pop3Tls = TlsMode::None;
        // The folder must exist before the first message is stored; the client is built afterwards
        // from the same `ctx`.
        QDir().mkpath(ctx->incomingFolder());
        client = std::make_unique<RetrievalClient>(*ctx);
        // A default Limits with only the group size changed. Tests that set other limits build a
        // fresh Limits, which also puts the group size back to its default.
        RetrievalClient::Limits limits;
        limits.syncBatchMessages = batch;
        client->setLimits(limits);
        // Only the third of the four time-outs is varied through this helper. Tests below shorten
        // the first, second or fourth to make the close of a leftover socket, the connect, or the
        // close after QUIT run out.
        setTimeouts(5000ms);
    }

    // Short time-outs only where a test expects one to pass; the others stay long enough for a
    // busy machine.
    void setTimeouts(std::chrono::milliseconds io) { client->setTimeouts({5000ms, 5000ms, io, 5000ms}); }

    // One check, then its stored files handed to the filter as the program hands them over.
    bool check()
    {
        // Runs the check to its end, waiting at most 60 seconds.
        const bool ok = runTask(client->checkMail(), 60000);
        // The stored files are handed over even when the check failed. Tests of dropped
        // connections rely on this: a copy whose DELE was answered is still filtered. The
        // predicate passed here returns true.
        runTask(filterStoredMessages(filter, client->takeStoredMessages(), [] { return true; }), 60000);
        return ok;
    }

    // The program's log, read through the fixture's readFile. Several tests assert it stays empty
    // when all goes well.
    QString log() const { return QString::fromLatin1(readFile(QStringLiteral("log.txt"))); }
    // Lists files only, hidden ones included, sorted by name. The pattern narrows the list to
    // finished `*.txt` files or leftover `*.part` files.
    QStringList incoming(const QString &pattern = QStringLiteral("*")) const
    {
        return QDir(ctx->incomingFolder()).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Each command is cut to its first 32 bytes, so an oversized command (such as the 8 MiB
    // password one test sends) stays a short entry. "USER alice" and the other commands here fit
    // whole.
    QStringList commandVerbs() const
    {
        QStringList out;
        for (const QByteArray &c : server.commands)
            out.append(QString::fromLatin1(c.left(32)));
        return out;
    }
};

} // namespace

// --- a well-behaved server ---------------------------------------------------------------------------

TEST(Retrieval, StoresEveryReplyByteForByteDeletesAndFilters)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), dottedMessage(), message(3, 40)};
    // Each expected value is the server's whole RETR reply: the status line, the dot-stuffed body
    // and the final dot. Files hold the reply as received, not the unstuffed message.
    const QList<QByteArray> expected = {fx.server.retrReply(1), fx.server.retrReply(2), fx.server.retrReply(3)};

    // Three messages, so the client also asks CAPA before UIDL and LIST, and every RETR of the
    // group precedes the first DELE.
    EXPECT_TRUE(fx.check());

    ASSERT_EQ(fx.filter.contents, expected);
    // The second message's dots arrive stuffed and the reply ends with the lone-dot line. A client
    // that unstuffed the body, or stopped at the first "." line, would fail here.
    EXPECT_TRUE(fx.filter.contents[1].contains("\r\nbefore\r\n..\r\n...\r\n..hidden\r\n..\r\nafter\r\n.\r\n"));
    EXPECT_EQ(fx.filter.statuses, QStringList{QStringLiteral("Finished with email queue.")});
    // One sync for the group, then the deletions.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "RETR 3",
                                              "DELE 1", "DELE 2", "DELE 3", "QUIT"}));
    // Every DELE took effect at QUIT, so the server holds nothing.
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    EXPECT_EQ(fx.incoming(QStringLiteral("*.txt")).size(), 3);
    // Files are written under a .part name first; none may remain after a finished check.
    EXPECT_TRUE(fx.incoming(QStringLiteral("*.part")).isEmpty());
    // The fixture's check already took the stored messages, leaving the queue empty.
    EXPECT_TRUE(fx.client->mailQueue().isEmpty());
    EXPECT_FALSE(fx.client->isRunning());
    // After the check the socket is closed, not kept for the next check.
    EXPECT_EQ(fx.client->upstream().state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(fx.log().isEmpty()) << fx.log().toStdString();
}

TEST(Retrieval, OneMessageAtATimeInterleavesRetrAndDele)
{
    // A group of one: each message's DELE follows its own RETR before the next RETR is sent.
    RetrievalFixture fx(1);
    fx.server.messages = {message(1), message(2)};
    const QList<QByteArray> expected = {fx.server.retrReply(1), fx.server.retrReply(2)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "DELE 1", "RETR 2",
                                              "DELE 2", "QUIT"}));
    EXPECT_EQ(fx.filter.contents, expected);
}

TEST(Retrieval, GroupsAreBoundedByCount)
{
    // Groups of two over three messages: {1, 2} is synced and deleted before RETR 3, which then
    // forms a group alone.
    RetrievalFixture fx(2);
    fx.server.messages = {message(1), message(2), message(3)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "DELE 1",
                                              "DELE 2", "RETR 3", "DELE 3", "QUIT"}));
    EXPECT_EQ(fx.filter.filtered.size(), 3);
}

// The progress of a download counts every message; a stop asked for during it ends it after the
// group being fetched, which is synced and deleted as always, and leaves the rest on the server.
TEST(Retrieval, ADownloadCountsItsMessagesAndStopsAfterTheGroupWhenAsked)
{
    RetrievalFixture fx(2);
    // Five messages in groups of two. The stop is asked for at (1, 5), while message 2 of the
    // first group has not yet been asked for.
    fx.server.messages = {message(1), message(2), message(3), message(4), message(5)};
    QList<QPair<int, int>> progress;
    int ended = 0;
    bool stop = true;
    // downloadProgress reports (done, count). It fires with done 0 before the first RETR and after
    // each stored message; `stop` limits the stop request to the first check.
    QObject::connect(fx.client.get(), &RetrievalClient::downloadProgress, [&](int done, int count) {
        progress.append({done, count});
        if (done == 1 && stop)
            fx.client->stopDownload();
    });
    // Counts ended downloads, stopped or not; the count reaches 2 after both checks, the stopped
    // one included.
    QObject::connect(fx.client.get(), &RetrievalClient::downloadEnded, [&] { ++ended; });

    EXPECT_TRUE(fx.check());

    // The group ends with the message being fetched (a server that takes commands ahead would have
    // had the group's other RETR sent already, and that message would be kept too).
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{0, 5}, {1, 5}}));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1",
                                              "DELE 1", "QUIT"}));
    EXPECT_EQ(fx.filter.filtered.size(), 1);
    // Messages 2 to 5 stay because their RETR was never sent.
    EXPECT_EQ(fx.server.remaining(), (QList<QByteArray>{message(2), message(3), message(4), message(5)}));
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Download stopped after 1 of 5 messages; the rest stay on the server.")))
        << fx.log().toStdString();

    // The next check fetches the rest, to the end.
    stop = false;
    // The second check sees a mailbox of four, so count is 4 and done runs from 0 to 4.
    progress.clear();
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    // The filter's list spans both checks: one message from the first and four from the second.
    EXPECT_EQ(fx.filter.filtered.size(), 5);
    EXPECT_EQ(ended, 2);
}

// With a server that takes commands ahead, the RETRs already sent for the group are read and kept.
TEST(Retrieval, AStopWithCommandsSentAheadKeepsWhatWasAskedFor)
{
    // The same stop as above, but with PIPELINING announced both RETRs of the first group go out
    // before the first reply. The second reply is still read and stored, so the log says 2 of 3.
    RetrievalFixture fx(2);
    fx.server.capabilities = "PIPELINING\r\n";
    fx.server.messages = {message(1), message(2), message(3)};
    QObject::connect(fx.client.get(), &RetrievalClient::downloadProgress, [&](int done, int) {
        if (done == 1)
            fx.client->stopDownload();
    });
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.filtered.size(), 2);
    EXPECT_EQ(fx.server.remaining(), QList<QByteArray>{message(3)});
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Download stopped after 2 of 3 messages"))) << fx.log().toStdString();
}

TEST(Retrieval, GroupsAreBoundedBySize)
{
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    // message(1) is about 127 bytes, so each group is full after one message and a DELE follows
    // each RETR.
    limits.syncBatchBytes = 100; // every message is larger
    fx.client->setLimits(limits);
    fx.server.messages = {message(1), message(2)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "DELE 1", "RETR 2",
                                              "DELE 2", "QUIT"}));
}

TEST(Retrieval, FilesAreNamedByTheMomentAndNeverClash)
{
    RetrievalFixture fx;
    QList<QByteArray> expected;
    // Thirty small messages in one check give many files stored close together; their names must
    // still all differ.
    for (int i = 1; i <= 30; ++i) {
        fx.server.messages.append(message(i, 0));
        expected.append(fx.server.retrReply(i));
    }
    EXPECT_TRUE(fx.check());

    const QStringList names = fx.incoming(QStringLiteral("*.txt"));
    ASSERT_EQ(names.size(), 30);
    // Names are two one- or two-digit numbers and a digit run joined by underscores, with an
    // optional dotted number before .txt. For example, "12_14_200345297.txt" from a later test
    // matches without the dotted part, and "12_14_200345296.52.txt" matches with it.
    const QRegularExpression format(QStringLiteral("^\\d{1,2}_\\d{1,2}_\\d{4}\\d+(\\.\\d+)?\\.txt$"));
    for (const QString &name : names)
        EXPECT_TRUE(format.match(name).hasMatch()) << name.toStdString();
    // Turning the list into a set drops duplicates; thirty left means no two names clashed.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 30);
    // The queue is in download order, whatever the names sort as.
    EXPECT_EQ(fx.filter.contents, expected);
}

TEST(Retrieval, EmptyMailboxDownloadsNothing)
{
    RetrievalFixture fx;
    EXPECT_TRUE(fx.check());
    // With STAT reporting no messages, the client sends no CAPA, UIDL or LIST and goes straight to
    // QUIT.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "QUIT"}));
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
    // No status is shown when nothing was handed to the filter, unlike a queue whose every RETR
    // was refused.
    EXPECT_TRUE(fx.filter.statuses.isEmpty());
}

TEST(Retrieval, MonitorShowsTheConversationButNeitherPasswordNorMessages)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1)};
    EXPECT_TRUE(fx.check());
    // The pane holds the conversation as shown to the user.
    const QString pane = fx.ctx->upstreamPane.text();
    // The PASS command appears only as **PRIVATE**, and the RETR reply's contents do not appear at
    // all. CAPA is absent because a single message asks for none, and the fake server, given no
    // ids, refuses UIDL.
    EXPECT_EQ(pane, QStringLiteral("+OK fake POP3 server ready\r\n"
                                   "USER alice\r\n+OK\r\n"
                                   "**PRIVATE**\r\n+OK logged in\r\n"
                                   "STAT\r\n+OK 1 ")
                        + QString::number(message(1).size())
                        + QStringLiteral("\r\n"
                                         "UIDL\r\n-ERR unknown command\r\n"
                                         "LIST\r\n+OK\r\n1 ")
                        + QString::number(message(1).size())
                        + QStringLiteral("\r\n.\r\n"
                                         "RETR 1\r\n"
                                         "DELE 1\r\n+OK message deleted\r\n"
                                         "QUIT\r\n+OK bye\r\n"));
    EXPECT_FALSE(pane.contains(QStringLiteral("s3cret")));
}

TEST(Retrieval, DebugModeShowsTheMonitorWhenThereIsMail)
{
    RetrievalFixture fx;
    // With DebugMode at -1 and one message waiting, the monitor window is shown exactly once.
    fx.ctx->config.DebugMode = -1;
    fx.server.messages = {message(1)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.prompts.shown, QList<Prompts::Window>{Prompts::Window::ServerMonitor});
}

TEST(Retrieval, LeftoverPartFilesOfAKilledRunAreRemoved)
{
    RetrievalFixture fx;
    // A part file stands for a run killed mid-message: the next check deletes it, while the
    // complete .txt file beside it is kept.
    fx.writeFile(QStringLiteral("incoming/12_14_200345296.52.txt.part"), "+OK 10 octets\r\nFrom: half");
    fx.writeFile(QStringLiteral("incoming/12_14_200345297.txt"), "+OK kept\r\n.\r\n");
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.incoming(), QStringList{QStringLiteral("12_14_200345297.txt")});
}

// --- the message limit ----------------------------------------------------------------------------

struct LimitCase {
    const char *name;
    int messages;      // in the mailbox
    QByteArray stat;   // a STAT reply claimed instead of the real one, or empty
    // Assigned to MaxNewMessages as it stands.
    double maxNew;
    // Whether the check must refuse the mailbox; a mailbox holding exactly the limit counts as
    // over.
    bool overLimit;
};

class RetrievalLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RetrievalLimit, AtTheLimitNothingIsFetchedAndChecksAreSuspended)
{
    const LimitCase &c = GetParam();
    RetrievalFixture fx;
    for (int i = 1; i <= c.messages; ++i)
        fx.server.messages.append(message(i, 1));
    // An empty `stat` keeps the fake server's real STAT reply. Otherwise only STAT is overridden,
    // and every other command, scripted to nullopt, gets the normal answer.
    if (!c.stat.isEmpty())
        fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
            if (cmd == "STAT")
                return FakeReply::whole(c.stat);
            return std::nullopt;
        };
    fx.ctx->config.MaxNewMessages = c.maxNew;
    // The count the warning must name: the real one, or the first number of the claimed STAT. For
    // "+OK 9999 123456\r\n", mid(4) gives "9999 123456\r\n", whose first space-separated field is
    // 9999.
    const int claimed = c.stat.isEmpty() ? c.messages : c.stat.mid(4).split(' ').first().toInt();
    // Both prompts are announced before the check, so verifyAllAsked at the end can tell each was
    // shown.
    if (c.overLimit) {
        fx.prompts.expect(QStringLiteral("Warning! The maximum number of new email"));
        fx.prompts.expect(QStringLiteral("Ostrela has temporarily shut itself down"));
    }

    EXPECT_TRUE(fx.check());

    if (c.overLimit) {
        // The warning comes first and the notice second, each with its exact title and wording.
        ASSERT_EQ(fx.prompts.asked.size(), 2);
        EXPECT_EQ(fx.prompts.asked[0].box.title, QStringLiteral("WARNING"));
        EXPECT_EQ(fx.prompts.asked[0].box.text,
                  QStringLiteral("Warning! The maximum number of new email\r\nmessages has been exceded.  There are\r\n")
                      + QString::number(claimed)
                      + QStringLiteral(" email messages in your inbox\r\nstill on the server and not downloaded.\r\n\r\n"
                                       "I suggest that you use a good inbox clearing\r\nutility to get rid of these, or "
                                       "contact your\r\nISP's customer support staff."));
        EXPECT_EQ(fx.prompts.asked[1].box.title, QStringLiteral("NOTICE"));
        EXPECT_EQ(fx.prompts.asked[1].box.text,
                  QStringLiteral("Ostrela has temporarily shut itself down\r\nso that you won't keep getting these "
                                 "messages.\r\nTo restart just exit the program and rerun it.\r\n"));
        // The suspension is kept in `ctx->run`, which the rest of the program shares.
        EXPECT_TRUE(fx.ctx->run.mailCheckSuspended);
        // Nothing is fetched at or over the limit: every message stays and incoming stays empty,
        // yet the conversation still ends with QUIT.
        EXPECT_EQ(fx.server.remaining().size(), c.messages);
        EXPECT_TRUE(fx.incoming().isEmpty());
        EXPECT_EQ(fx.commandVerbs().last(), QStringLiteral("QUIT"));
    } else {
        EXPECT_TRUE(fx.prompts.asked.isEmpty());
        EXPECT_FALSE(fx.ctx->run.mailCheckSuspended);
        EXPECT_TRUE(fx.server.remaining().isEmpty());
        // Under the limit the whole mailbox is fetched, filtered and deleted.
        EXPECT_EQ(fx.filter.filtered.size(), c.messages);
    }
    fx.prompts.verifyAllAsked();
}

// The two 9999 cases use a one-message mailbox with a claimed STAT, so only the claimed count can
// reach the limit. Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Limits, RetrievalLimit,
    ::testing::Values(LimitCase{"exactly_the_limit", 10, {}, 10, true},
                      LimitCase{"one_fewer", 9, {}, 10, false},
                      LimitCase{"over_the_limit", 12, {}, 10, true},
                      LimitCase{"no_limit_at_9999", 1, "+OK 9999 123456\r\n", 9999, true},
                      LimitCase{"no_limit_far_over", 1, "+OK 25000 123456\r\n", 9999, true},
                      LimitCase{"one_hundred_below", 99, {}, 100, false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- refused log-on --------------------------------------------------------------------------------

struct RefusalCase {
    const char *name;
    // Matched as a prefix of the command the server receives.
    QByteArray refusedVerb;
    QByteArray reply;
    // The text the log must contain.
    const char *logged;
};

class RetrievalRefusedLogOn : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RetrievalRefusedLogOn, IsLoggedWithTheServersWordsThenQuitAndFails)
{
    const RefusalCase &c = GetParam();
    RetrievalFixture fx;
    fx.server.messages = {message(1)};
    // Only commands starting with the refused verb get the scripted reply; all others are answered
    // normally.
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd.startsWith(c.refusedVerb))
            return FakeReply::whole(c.reply);
        return std::nullopt;
    };

    EXPECT_FALSE(fx.check());

    // The log names the refused command and quotes the server's reply.
    EXPECT_TRUE(fx.log().contains(QString::fromLatin1(c.logged))) << fx.log().toStdString();
    // In the password_echoed case the server repeats the password. Its expected log text shows the
    // password masked and the trailing control byte as "?".
    EXPECT_FALSE(fx.log().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(fx.commandVerbs().last(), QStringLiteral("QUIT"));
    // No message was asked for, so it stays on the server and nothing reaches incoming or the
    // filter.
    EXPECT_FALSE(fx.commandVerbs().contains(QStringLiteral("RETR 1")));
    EXPECT_EQ(fx.server.remaining().size(), 1);
    EXPECT_TRUE(fx.incoming().isEmpty());
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
    // A failed check still leaves the client idle and its socket closed.
    EXPECT_FALSE(fx.client->isRunning());
    EXPECT_EQ(fx.client->upstream().state(), QAbstractSocket::UnconnectedState);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RetrievalRefusedLogOn,
    ::testing::Values(
        RefusalCase{"user", "USER", "-ERR no such mailbox\r\n", "Log-on refused by the POP3 server at USER: -ERR no such mailbox"},
        RefusalCase{"wrong_password", "PASS", "-ERR [AUTH] Authentication failed.\r\n",
                    "Log-on refused by the POP3 server at PASS: -ERR [AUTH] Authentication failed."},
        RefusalCase{"stat", "STAT", "-ERR mailbox locked\r\n", "Log-on refused by the POP3 server at STAT: -ERR mailbox locked"},
        RefusalCase{"password_echoed", "PASS", "-ERR bad password s3cret\x01\r\n",
                    "Log-on refused by the POP3 server at PASS: -ERR bad password **PRIVATE**?"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Retrieval, WrongPasswordOfTheRealKind)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1)};
    // This time the fake server itself refuses, since the password differs from the one it
    // expects; the conversation stops after PASS with QUIT.
    fx.ctx->config.Password = QStringLiteral("wrong");
    EXPECT_FALSE(fx.check());
    EXPECT_TRUE(fx.log().contains(QStringLiteral("-ERR [AUTH] Authentication failed.")));
    // The wrong password appears among the commands the server received, but not in the log.
    EXPECT_FALSE(fx.log().contains(QStringLiteral("wrong")));
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS wrong", "QUIT"}));
}

// --- DELE --------------------------------------------------------------------------------------

TEST(Retrieval, DeleRefusedOnceThenAcceptedGoesOn)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2)};
    int refusals = 0;
    // `refusals++ == 0` holds for the first DELE 1 only, so the immediate retry is accepted and
    // DELE 2 follows.
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "DELE 1" && refusals++ == 0)
            return FakeReply::whole("-ERR try again\r\n");
        return std::nullopt;
    };
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "DELE 1",
                                              "DELE 1", "DELE 2", "QUIT"}));
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    EXPECT_EQ(fx.filter.filtered.size(), 2);
}

TEST(Retrieval, DeleRefusedThreeTimesDropsThatCopyStopsAndQuitsNormally)
{
    // Groups of one: DELE 2 comes right after RETR 2, and RETR 3 is never sent once the refusals
    // end the download.
    RetrievalFixture fx(1);
    fx.server.messages = {message(1), message(2), message(3)};
    const QByteArray first = fx.server.retrReply(1);
    // DELE 2 is refused every time, so the client tries it three times, then stops.
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "DELE 2")
            return FakeReply::whole("-ERR cannot delete\r\n");
        return std::nullopt;
    };
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "DELE 1", "RETR 2",
                                              "DELE 2", "DELE 2", "DELE 2", "QUIT"}));
    // The QUIT made the first deletion take effect; the refused message and the one after stay.
    EXPECT_EQ(fx.server.remaining(), (QList<QByteArray>{message(2), message(3)}));
    // The refused message's copy is dropped from incoming, so it is not filtered while the message
    // stays on the server.
    EXPECT_EQ(fx.filter.contents, QList<QByteArray>{first});
    EXPECT_EQ(fx.incoming().size(), 1);
    EXPECT_TRUE(fx.log().contains(QStringLiteral("DELE 2 refused three times: -ERR cannot delete")));
}

TEST(Retrieval, DeleRefusedThreeTimesInAGroupStillDeletesTheRestOfTheGroup)
{
    // A group of three: all three RETRs precede the DELEs, so after the third refusal of DELE 2,
    // DELE 3 is still sent.
    RetrievalFixture fx(3);
    fx.server.messages = {message(1), message(2), message(3), message(4)};
    const QByteArray first = fx.server.retrReply(1);
    const QByteArray third = fx.server.retrReply(3);
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "DELE 2")
            return FakeReply::whole("-ERR cannot delete\r\n");
        return std::nullopt;
    };
    EXPECT_TRUE(fx.check());
    // Messages 1 and 3 were fetched and are deleted; 2 stays on the server only; 4 is not fetched.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "RETR 3",
                                              "DELE 1", "DELE 2", "DELE 2", "DELE 2", "DELE 3", "QUIT"}));
    EXPECT_EQ(fx.server.remaining(), (QList<QByteArray>{message(2), message(4)}));
    EXPECT_EQ(fx.filter.contents, (QList<QByteArray>{first, third}));
    EXPECT_EQ(fx.incoming().size(), 2);
}

class RetrievalGroups : public ::testing::TestWithParam<int> {};

TEST_P(RetrievalGroups, EachMessageIsCompleteOnDiskBeforeItsDele)
{
    // Group sizes 1, 2 and 64 place the DELEs differently among the RETRs; the rule checked must
    // hold in each.
    RetrievalFixture fx(GetParam());
    fx.server.messages = {message(1), dottedMessage(), message(3, 500)};
    QList<QByteArray> expected;
    for (int i = 1; i <= 3; ++i)
        expected.append(fx.server.retrReply(i));
    int checked = 0;
    // Runs for each command the server receives, and inspects the incoming folder at each DELE.
    fx.server.onCommand = [&](const QByteArray &cmd) {
        if (!cmd.startsWith("DELE "))
            return;
        // "DELE 3".mid(5) is "3", so `n` is the message number and `expected[n - 1]` its reply.
        const int n = cmd.mid(5).toInt();
        const QStringList txt = fx.incoming(QStringLiteral("*.txt"));
        // A message still being written would show as a part file.
        EXPECT_TRUE(fx.incoming(QStringLiteral("*.part")).isEmpty());
        QList<QByteArray> onDisk;
        for (const QString &name : txt)
            onDisk.append(fx.readFile(QStringLiteral("incoming/") + name));
        // The message about to be deleted must already be complete on disk, byte for byte.
        EXPECT_TRUE(onDisk.contains(expected[n - 1]));
        ++checked;
    };
    EXPECT_TRUE(fx.check());
    // Three inspections show that every DELE was seen.
    EXPECT_EQ(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(GroupSizes, RetrievalGroups, ::testing::Values(1, 2, 64));

TEST(Retrieval, DeleWithoutAnswerKeepsThatFileAndSendsNothingButQuit)
{
    RetrievalFixture fx;
    // One second for reads, so the silent DELE times out quickly.
    fx.setTimeouts(1000ms);
    fx.server.messages = {message(1), message(2), message(3)};
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        // DELE 1 gets no answer at all.
        if (cmd == "DELE 1")
            return FakeReply::silent();
        return std::nullopt;
    };
    const QByteArray first = fx.server.retrReply(1);
    EXPECT_TRUE(fx.check());
    // A late answer would be taken for the next one: no DELE follows. The unanswered DELE may still
    // count at QUIT, so its copy is kept; the others were never deleted and are dropped here.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "RETR 3",
                                              "DELE 1", "QUIT"}));
    EXPECT_EQ(fx.filter.contents, QList<QByteArray>{first});
    EXPECT_EQ(fx.incoming().size(), 1);
    // The fake server still holds all three messages after QUIT.
    EXPECT_EQ(fx.server.remaining().size(), 3);
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Timeout #2 in getUpstream.")));
}

// --- replies in pieces -----------------------------------------------------------------------------

TEST(Retrieval, EveryReplyTrickledOneByteAtATime)
{
    RetrievalFixture fx;
    // Every reply, the greeting included, arrives one byte at a time.
    fx.server.trickleAll = 1;
    fx.server.messages = {dottedMessage(), message(2, 2)};
    const QList<QByteArray> expected = {fx.server.retrReply(1), fx.server.retrReply(2)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.contents, expected);
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    // The greeting and the first command appear whole and in order in the pane, however the bytes
    // arrived.
    EXPECT_TRUE(fx.ctx->upstreamPane.text().startsWith(QStringLiteral("+OK fake POP3 server ready\r\nUSER alice\r\n")));
}

class RetrievalPieces : public ::testing::TestWithParam<int> {};

TEST_P(RetrievalPieces, ARetrReplyInPiecesIsStoredWholeAndADotStuffedLineDoesNotEndIt)
{
    RetrievalFixture fx;
    fx.server.messages = {dottedMessage(), message(2)};
    // Piece sizes 2 to 7 and 13 move the split points across the CRLFs, the stuffed dots and the
    // final ".\r\n" of both replies.
    const int size = GetParam();
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        // Only RETR replies come in pieces; the number after "RETR " picks which reply.
        if (cmd.startsWith("RETR "))
            return FakeReply::pieces(fx.server.retrReply(cmd.mid(5).toInt()), size);
        return std::nullopt;
    };
    const QList<QByteArray> expected = {fx.server.retrReply(1), fx.server.retrReply(2)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.contents, expected);
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, RetrievalPieces, ::testing::Values(2, 3, 4, 5, 6, 7, 13));

TEST(Retrieval, ALargeMessageIsStreamedToItsFile)
{
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    // 64 KiB reads over a reply of about 6 MiB make the client take the reply in many reads.
    limits.readChunk = 64 * 1024;
    fx.client->setLimits(limits);
    QByteArray big = "Subject: big\r\n\r\n";
    // Each appended chunk holds a lone "." line, which the server stuffs, so such lines recur
    // throughout the body; only the real terminator may end the reply.
    while (big.size() < 6 * 1024 * 1024)
        big += "0123456789abcdefghijklmnopqrstuvwxyz.\r\n.\r\n";
    fx.server.messages = {big};
    const QByteArray expected = fx.server.retrReply(1);
    EXPECT_TRUE(fx.check());
    ASSERT_EQ(fx.filter.contents.size(), 1);
    // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a failure from printing
    // megabytes of both values.
    EXPECT_TRUE(fx.filter.contents[0] == expected);
}

// --- the failure table -------------------------------------------------------------------------------

TEST(Retrieval, SocketThatDoesNotCloseBeforeACheckAbandonsIt)
{
    RetrievalFixture fx;
    // The server stops reading and sends nothing.
    fx.server.stallReading({});
    // The first time-out, 300 ms, bounds the closing of a socket that is still open when a check
    // begins.
    fx.client->setTimeouts({300ms, 5000ms, 5000ms, 5000ms});
    // The test opens the client's own socket itself, so the check finds it already connected.
    QTcpSocket &upstream = fx.client->upstream();
    upstream.connectToHost(QHostAddress::LocalHost, fx.server.port());
    ASSERT_TRUE(waitUntil([&] { return upstream.state() == QAbstractSocket::ConnectedState; }));
    // More than the peer and both kernels will buffer: closing must wait for it to drain.
    upstream.write(QByteArray(8 * 1024 * 1024, 'x'));
    fx.prompts.expect(QStringLiteral("ERROR - Cannot close upstream socket!"));

    // The check gives up rather than going on.
    EXPECT_FALSE(fx.check());

    EXPECT_TRUE(fx.log().contains(QStringLiteral("Cannot close upstream socket.\r\n")));
    fx.prompts.verifyAllAsked();
    EXPECT_EQ(fx.prompts.asked.size(), 1);
    // The socket ends closed anyway.
    EXPECT_EQ(upstream.state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(fx.client->isRunning());
}

TEST(Retrieval, NoServerConfiguredTellsTheUserAndEndsTheProgram)
{
    RetrievalFixture fx;
    // With an empty server name, the check shows a critical prompt, asks for the program to end
    // and never connects.
    fx.ctx->config.Pop3Server.clear();
    QSignalSpy ending(fx.client.get(), &RetrievalClient::endProgramRequested);
    fx.prompts.expect(QStringLiteral("CONFIG.DAT is corrupted, please uninstall then reinstall."));
    EXPECT_FALSE(fx.check());
    fx.prompts.verifyAllAsked();
    EXPECT_EQ(fx.prompts.asked.value(0).box.icon, Prompts::Icon::Critical);
    EXPECT_EQ(ending.count(), 1);
    EXPECT_EQ(fx.server.connections, 0);
}

TEST(Retrieval, NoConnectionWithinTheTimeOut)
{
    // A listener whose backlog is full drops every further connection attempt unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one, read back with getsockname.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    QList<QTcpSocket *> fillers;
    // Three connects that are never accepted take up the backlog of 0.
    for (int i = 0; i < 3; ++i) {
        fillers.append(new QTcpSocket);
        fillers.last()->connectToHost(QHostAddress::LocalHost, ntohs(addr.sin_port));
    }
    // A predicate that is never true just runs the event loop for 200 ms, letting the fillers'
    // connects reach the listener.
    waitUntil([] { return false; }, 200);

    RetrievalFixture fx;
    fx.ctx->config.Pop3ServerPort = QString::number(ntohs(addr.sin_port));
    // The second time-out, here 400 ms, bounds the connect.
    fx.client->setTimeouts({5000ms, 400ms, 5000ms, 5000ms});
    EXPECT_FALSE(fx.check());
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Cannot connect to upstream, timeout.\r\n")));
    EXPECT_EQ(fx.client->upstream().state(), QAbstractSocket::UnconnectedState);

    // The fillers and the listener outlive the check, so the backlog stays full throughout it.
    qDeleteAll(fillers);
    ::close(listener);
}

TEST(Retrieval, ConnectionRefusedIsLoggedAsASocketError)
{
    RetrievalFixture fx;
    // Listening and then closing at once leaves a free port that nothing listens on, so the
    // connect is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    fx.ctx->config.Pop3ServerPort = QString::number(port);
    EXPECT_FALSE(fx.check());
    const QString log = fx.log();
    // The refusal is logged as a socket error with host and port, followed by the same line a
    // connect time-out gives.
    EXPECT_TRUE(log.contains(QStringLiteral("Upstream_Error\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nWinsock Error: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Upstream: 127.0.0.1 Port: ") + QString::number(port) + QStringLiteral("\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot connect to upstream, timeout.\r\n")));
}

TEST(Retrieval, SilentServerTimesOutEveryReadAndStillQuits)
{
    RetrievalFixture fx;
    fx.setTimeouts(1000ms);
    fx.server.messages = {message(1)};
    // Nothing is ever answered, the greeting included.
    fx.server.greeting = FakeReply::silent();
    fx.server.script = [](const QByteArray &) -> std::optional<FakeReply> { return FakeReply::silent(); };
    // The check still returns true: each unanswered read is logged and the conversation moves on.
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.log().count(QStringLiteral("Timeout #2 in getUpstream.\r\n")), 5); // greeting, USER, PASS, STAT, QUIT
    EXPECT_TRUE(fx.ctx->upstreamPane.text().contains(QStringLiteral("Timeout #2 in getUpstream.\r\n")));
    // After STAT goes unanswered only QUIT is sent, so the message stays.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "QUIT"}));
    EXPECT_EQ(fx.server.remaining().size(), 1);
}

TEST(Retrieval, GarbageGreetingDoesNotDerailTheConversation)
{
    RetrievalFixture fx;
    // The size comes from the literal (its NUL inside counts, its terminating one does not).
    static constexpr char garbage[] = "\x00\xff\x1b[2J garbage";
    // The greeting starts with a NUL and holds an escape sequence; the client sends USER
    // regardless.
    fx.server.greeting = FakeReply::whole(QByteArray(garbage, sizeof garbage - 1) + "\r\n");
    fx.server.messages = {message(1)};
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.filtered.size(), 1);
    EXPECT_TRUE(fx.server.remaining().isEmpty());
}

TEST(Retrieval, NotAPop3ServerAtAll)
{
    RetrievalFixture fx;
    // The peer answers with an HTTP response and closes; the lost connection fails the check.
    fx.server.greeting = FakeReply::close("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(fx.check());
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Upstream connection lost.\r\n")));
}

TEST(Retrieval, ServerDroppingMidRetrLeavesNoPartialFileAndTheMessageOnTheServer)
{
    // Also with the next messages asked for ahead: none of them leaves a file either.
    for (const QByteArray &capabilities : {QByteArray(), QByteArray("PIPELINING\r\n")}) {
        // Labels any failure with the variant being run.
        SCOPED_TRACE(capabilities.isEmpty() ? "one command at a time" : "pipelining");
        RetrievalFixture fx;
        fx.server.capabilities = capabilities;
        fx.server.messages = {message(1), message(2, 200), message(3), message(4)};
        // Only RETR 2's reply is cut, with the connection dropped partway through it.
        fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
            if (cmd == "RETR 2")
                return FakeReply::droppedAfter(fx.server.retrReply(2), fx.server.retrReply(2).size() / 2);
            return std::nullopt;
        };

        EXPECT_FALSE(fx.check());

        // No DELE was sent in the group, so every message is still on the server: no copy is kept.
        EXPECT_TRUE(fx.filter.filtered.isEmpty());
        EXPECT_TRUE(fx.incoming().isEmpty()) << fx.incoming().join(u' ').toStdString();
        // The server never received QUIT, so nothing was deleted on it.
        EXPECT_FALSE(fx.server.quitReceived);
        EXPECT_EQ(fx.server.remaining().size(), 4);
        EXPECT_TRUE(fx.log().contains(QStringLiteral("Upstream connection lost.\r\n")));
        EXPECT_FALSE(fx.client->isRunning());
        EXPECT_TRUE(fx.ctx->upstreamPane.text().endsWith(QStringLiteral("\r\nQUIT\r\n+OK\r\n")));
    }
}

TEST(Retrieval, ServerDroppingMidRetrAfterEarlierDeletionsKeepsTheirFiles)
{
    // Groups of one: message 1's DELE was sent and answered before RETR 2 failed.
    RetrievalFixture fx(1);
    fx.server.messages = {message(1), message(2, 200), message(3)};
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "RETR 2")
            return FakeReply::droppedAfter(fx.server.retrReply(2), fx.server.retrReply(2).size() / 2);
        return std::nullopt;
    };
    const QByteArray first = fx.server.retrReply(1);

    EXPECT_FALSE(fx.check());

    // Message 1 was deleted in a conversation that never reached QUIT: whether the server keeps it
    // is its affair, so the complete copy is kept and filtered. Message 2 left nothing behind.
    EXPECT_EQ(fx.filter.contents, QList<QByteArray>{first});
    // The only file left in incoming is the copy handed to the filter.
    EXPECT_EQ(fx.incoming(), QStringList{QFileInfo(fx.filter.filtered.value(0)).fileName()});
    EXPECT_EQ(fx.server.remaining().size(), 3);
}

TEST(Retrieval, ServerDroppingAfterTheGreeting)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1)};
    // The greeting arrives, then the connection closes before USER is answered.
    fx.server.greeting = FakeReply::close("+OK hello and goodbye\r\n");
    EXPECT_FALSE(fx.check());
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Upstream connection lost.\r\n")));
    EXPECT_TRUE(fx.incoming().isEmpty());
}

TEST(Retrieval, RetrRefusedLeavesThatMessageAndGoesOn)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2)};
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "RETR 1")
            return FakeReply::whole("-ERR message locked\r\n");
        return std::nullopt;
    };
    const QByteArray second = fx.server.retrReply(2);
    // A refused RETR is logged; the client goes on to the next message and leaves the refused one
    // on the server.
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.contents, QList<QByteArray>{second});
    EXPECT_EQ(fx.server.remaining(), QList<QByteArray>{message(1)});
    EXPECT_TRUE(fx.log().contains(QStringLiteral("RETR 1 refused: -ERR message locked\r\n")));
    EXPECT_EQ(fx.incoming().size(), 1);
}

TEST(Retrieval, EveryRetrRefusedStillEndsTheQueue)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1)};
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        return cmd == "RETR 1" ? std::optional(FakeReply::whole("-ERR message locked\r\n")) : std::nullopt;
    };
    EXPECT_TRUE(fx.check());
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
    // The status is shown even though every RETR was refused and nothing was handed over, unlike
    // the empty mailbox above.
    EXPECT_EQ(fx.filter.statuses, QStringList{QStringLiteral("Finished with email queue.")});
}

TEST(Retrieval, RetrWithoutAnswerStopsDownloadingAndSendsNothingButQuit)
{
    RetrievalFixture fx;
    // One-second reads, so the silent RETR 2 times out.
    fx.setTimeouts(1000ms);
    fx.server.messages = {message(1), message(2), message(3)};
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "RETR 2")
            return FakeReply::silent();
        return std::nullopt;
    };
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.commandVerbs(),
              (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "QUIT"}));
    // RETR 1's copy is dropped too, since its DELE was never sent and the message is still on the
    // server.
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
    EXPECT_TRUE(fx.incoming().isEmpty());
    EXPECT_EQ(fx.server.remaining().size(), 3);
}

TEST(Retrieval, AMessageOverTheSizeCapIsLeftOnTheServer)
{
    // A server whose LIST understates the size: the cap still holds while the reply is read.
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    // message(1, 100) has 100 body lines of about 26 bytes each, far over 2000 bytes, while
    // message(2) is about 127 bytes.
    limits.maxMessageBytes = 2000;
    fx.client->setLimits(limits);
    fx.server.messages = {message(1, 100), message(2)};
    // LIST claims 100 bytes for both messages, so the check before RETR passes; only the bytes
    // actually read can stop message 1.
    fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
        return cmd == "LIST" ? std::optional(FakeReply::whole("+OK\r\n1 100\r\n2 100\r\n.\r\n")) : std::nullopt;
    };
    const QByteArray second = fx.server.retrReply(2);
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.contents, QList<QByteArray>{second});
    EXPECT_EQ(fx.server.remaining(), QList<QByteArray>{message(1, 100)});
    // The oversized reply is dropped and logged, and the check goes on to message 2.
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Message 1 is larger than 2000 bytes; it stays on the server.")));
    EXPECT_EQ(fx.incoming().size(), 1);
}

TEST(Retrieval, AMessageLargerThanTheLimitByItsListSizeIsNotFetchedAndToldOnce)
{
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    limits.maxMessageBytes = 2000;
    fx.client->setLimits(limits);
    fx.server.messages = {message(1), message(2, 100), message(3)};
    // With ids, the client can recognise message 2 across checks and across clients.
    fx.server.uids = {"id-1", "id-big", "id-3"};
    const QByteArray size = QByteArray::number(message(2, 100).size());
    // The one prompt lists each oversized message with its size from LIST.
    fx.prompts.expect(QStringLiteral("These messages are larger than the limit of 2000 bytes and stay on the server:\r\n"
                                     "\r\nMessage 2: ") + QString::fromLatin1(size) + QStringLiteral(" bytes"));
    EXPECT_TRUE(fx.check());
    // RETR 2 is never sent; the group is messages 1 and 3.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1",
                                              "RETR 3", "DELE 1", "DELE 3", "QUIT"}));
    EXPECT_EQ(fx.server.remaining(), QList<QByteArray>{message(2, 100)});
    EXPECT_EQ(fx.log().count(QStringLiteral("Message 2 (") + QString::fromLatin1(size)
                             + QStringLiteral(" bytes) is larger than the limit of 2000 bytes; it stays on the server.")),
              1);
    fx.prompts.verifyAllAsked();

    // The next checks, of this run and of the next (a new client), leave it there without a word.
    fx.server.messages.append(message(4));
    // A new message arrives while message 2 is still there under the same id.
    fx.server.uids.append("id-4");
    EXPECT_TRUE(fx.check());
    // A fresh client built from the same `ctx` stands for the next run; the silence about message
    // 2 must carry over to it.
    fx.client = std::make_unique<RetrievalClient>(*fx.ctx);
    fx.client->setLimits(limits);
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.server.remaining(), QList<QByteArray>{message(2, 100)});
    for (const QByteArray &stored : fx.filter.contents)
        EXPECT_LT(stored.size(), 2000) << "the large one was never fetched";
    // Across all three checks, the oversized message was logged only once.
    EXPECT_EQ(fx.log().count(QStringLiteral("is larger than the limit")), 1);
    // Messages 1, 3 and 4, each filtered once.
    EXPECT_EQ(fx.filter.filtered.size(), 3);
}

// --- a session that ends without QUIT after messages were stored -----------------------------------

// The first session's QUIT is never answered: the connection drops, so the server keeps every message.
void dropTheFirstQuit(RetrievalFixture &fx)
{
    // Captures the fixture by reference, so the fixture must outlive the check. On QUIT the lambda
    // clears the script, so later sessions get normal answers, and closes the connection without a
    // reply.
    fx.server.script = [&fx](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd != "QUIT")
            return std::nullopt;
        fx.server.script = nullptr;
        return FakeReply::droppedAfter(QByteArray(), 0);
    };
}

TEST(RetrievalInterrupted, MessagesStoredBeforeALostQuitAreDeletedNextTimeWithoutFetchingThemAgain)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2), message(3)};
    fx.server.uids = {"a1", "b2", "c3"};
    dropTheFirstQuit(fx);
    // The result is not asserted, since the QUIT went unanswered.
    fx.check();
    // All three copies were filtered even though the server kept every message.
    ASSERT_EQ(fx.filter.filtered.size(), 3);
    ASSERT_EQ(fx.server.remaining().size(), 3) << "no QUIT, no deletion";

    // Meanwhile a new message arrives.
    fx.server.messages.append(message(4));
    fx.server.uids.append("d4");
    // Clearing the recorded commands makes commandVerbs show only the second session.
    fx.server.commands.clear();
    EXPECT_TRUE(fx.check());
    // The three remembered ids get a DELE without a RETR; the new message 4 is fetched and deleted
    // as usual.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "DELE 1",
                                              "DELE 2", "DELE 3", "RETR 4", "DELE 4", "QUIT"}));
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    // Each message reaches the filter once across both checks.
    EXPECT_EQ(fx.filter.contents.size(), 4) << "each message filtered once";
    EXPECT_EQ(fx.incoming(QStringLiteral("*.txt")).size(), 4);
    EXPECT_TRUE(fx.log().contains(QStringLiteral(
        "3 message(s) stored by a session that ended without QUIT deleted on the server without fetching them again.")));
    // The QUIT was answered: nothing is remembered any more.
    EXPECT_FALSE(fx.readFile(QStringLiteral("uidls.dat")).contains("stored"));
}

TEST(RetrievalInterrupted, AProgramEndAfterTheDelesLeavesTheMessagesToBeDeletedNextTime)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2)};
    fx.server.uids = {"a1", "b2"};
    // The program ends while the server answers the last DELE.
    fx.server.onCommand = [&fx](const QByteArray &cmd) {
        if (cmd == "DELE 2")
            fx.client->closeUpstream();
    };
    fx.check();
    fx.server.onCommand = nullptr;
    ASSERT_EQ(fx.incoming(QStringLiteral("*.txt")).size(), 2) << "the files stay for the next start's sweep";
    // Without QUIT the server keeps both messages.
    ASSERT_EQ(fx.server.remaining().size(), 2);

    // A new client, as at the next start: what it knows of the stored messages comes from what the
    // earlier client left on disk.
    fx.client = std::make_unique<RetrievalClient>(*fx.ctx);
    fx.server.commands.clear();
    EXPECT_TRUE(fx.check());
    EXPECT_FALSE(fx.server.commands.contains("RETR 1"));
    EXPECT_FALSE(fx.server.commands.contains("RETR 2"));
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    // No new copies were made; the two files from the first session are the only ones.
    EXPECT_EQ(fx.incoming(QStringLiteral("*.txt")).size(), 2);
}

TEST(RetrievalInterrupted, ACopyDroppedForARefusedDeleIsFetchedAgain)
{
    // Groups of one: message 1 is stored and deleted, then DELE 2 is refused three times and its
    // copy dropped. The QUIT is dropped too, so the server keeps both messages.
    RetrievalFixture fx(1);
    fx.server.messages = {message(1), message(2)};
    fx.server.uids = {"a1", "b2"};
    fx.server.script = [&fx](const QByteArray &cmd) -> std::optional<FakeReply> {
        if (cmd == "DELE 2")
            return FakeReply::whole("-ERR locked\r\n");
        if (cmd == "QUIT") {
            fx.server.script = nullptr;
            return FakeReply::droppedAfter(QByteArray(), 0);
        }
        return std::nullopt;
    };
    fx.check();
    ASSERT_EQ(fx.filter.filtered.size(), 1);
    const QByteArray second = fx.server.retrReply(2);

    fx.server.commands.clear();
    EXPECT_TRUE(fx.check());
    // Message 1 was stored, so it is only deleted; message 2's copy was dropped, so it is fetched
    // again.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "DELE 1",
                                              "RETR 2", "DELE 2", "QUIT"}));
    EXPECT_EQ(fx.filter.contents.size(), 2);
    EXPECT_EQ(fx.filter.contents.last(), second);
    EXPECT_TRUE(fx.server.remaining().isEmpty());
}

TEST(RetrievalInterrupted, AServerWithoutUidlIsFetchedAgainAsBefore)
{
    // No ids are set, so the fake server refuses UIDL and the client has nothing to recognise
    // messages by.
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2)};
    dropTheFirstQuit(fx);
    fx.check();
    fx.server.commands.clear();
    EXPECT_TRUE(fx.check());
    EXPECT_TRUE(fx.server.commands.contains("RETR 1"));
    // Both messages reached the filter twice, once per check.
    EXPECT_EQ(fx.filter.filtered.size(), 4);
    EXPECT_TRUE(fx.server.remaining().isEmpty());
}

TEST(RetrievalInterrupted, OtherMailboxesInTheMemoryAreLeftAlone)
{
    RetrievalFixture fx;
    // A memory file whose only entry belongs to another mailbox but carries the same id as message
    // 1 here.
    fx.writeFile(QStringLiteral("uidls.dat"), "ostrela-uidl 1\nstored bob%40other.example%3A110 a1\n");
    fx.server.messages = {message(1)};
    fx.server.uids = {"a1"};
    EXPECT_TRUE(fx.check());
    EXPECT_TRUE(fx.server.commands.contains("RETR 1")) << "the same id in another mailbox is another message";
    // The other mailbox's entry survives the check untouched.
    EXPECT_TRUE(fx.readFile(QStringLiteral("uidls.dat")).contains("stored bob%40other.example%3A110 a1\n"));
}

TEST(Retrieval, AnEndlessReplyIsCutOff)
{
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    limits.maxMessageBytes = 4000;
    fx.client->setLimits(limits);
    fx.server.messages = {message(1)};
    fx.server.script = [&](const QByteArray &cmd) -> std::optional<FakeReply> {
        // The reply has no terminator and is far longer than the 4000-byte cap.
        if (cmd == "RETR 1")
            return FakeReply::whole("+OK\r\n" + QByteArray(100000, 'x'));
        return std::nullopt;
    };
    // Unlike a complete oversized reply, a reply cut off this way fails the check, with nothing
    // stored and nothing deleted.
    EXPECT_FALSE(fx.check());
    EXPECT_TRUE(fx.incoming().isEmpty());
    EXPECT_EQ(fx.server.remaining().size(), 1);
}

TEST(Retrieval, AFullDiskStopsDownloadingAfterTheMessagesStoredSoFar)
{
    RetrievalFixture fx;
    // A small filesystem of its own for incoming (tests run as root; elsewhere this is skipped).
    const QString incoming = fx.ctx->incomingFolder();
    // Mounting needs root. The 64 KiB filesystem holds message 1 but not message 2, whose 4000
    // body lines come to over 100 KB.
    const int mounted = std::system(("mount -t tmpfs -o size=64k ostrela-test-full '" + incoming.toStdString()
                                     + "' 2>/dev/null").c_str());
    if (mounted != 0)
        GTEST_SKIP() << "cannot mount a small filesystem here";
    // The destructor unmounts when the test leaves this scope, after every check, even when a
    // failed ASSERT returns early.
    struct Unmount {
        std::string path;
        ~Unmount() { EXPECT_EQ(std::system(("umount '" + path + "'").c_str()), 0); }
    } unmount{incoming.toStdString()};
    fx.server.messages = {message(1), message(2, 4000), message(3)};
    const QByteArray first = fx.server.retrReply(1);

    EXPECT_TRUE(fx.check());

    // The storing error is logged with the message number.
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Cannot store message 2: "))) << fx.log().toStdString();
    // The group stored so far is kept and deleted; nothing after the failure is asked for.
    EXPECT_EQ(fx.commandVerbs(),
              (QStringList{"USER alice", "PASS s3cret", "STAT", "CAPA", "UIDL", "LIST", "RETR 1", "RETR 2", "DELE 1", "QUIT"}));
    EXPECT_EQ(fx.filter.contents, QList<QByteArray>{first});
    EXPECT_EQ(fx.server.remaining(), (QList<QByteArray>{message(2, 4000), message(3)}));
    EXPECT_TRUE(fx.incoming(QStringLiteral("*.part")).isEmpty());
}

TEST(Retrieval, ServerThatNeverClosesAfterQuit)
{
    RetrievalFixture fx;
    // The server leaves the socket open after answering QUIT; the client closes it itself, with no
    // QUIT time-out logged.
    fx.server.closeAfterQuit = false;
    fx.server.messages = {message(1)};
    EXPECT_TRUE(fx.check());
    EXPECT_FALSE(fx.log().contains(QStringLiteral("Timeout #2 in Upstream QUIT.")));
    EXPECT_EQ(fx.client->upstream().state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(fx.filter.filtered.size(), 1);
}

TEST(Retrieval, CloseAfterQuitTakingTooLongLeavesTheQueueUnfiltered)
{
    RetrievalFixture fx;
    // The fourth time-out, 300 ms, bounds the close after QUIT.
    fx.client->setTimeouts({5000ms, 5000ms, 5000ms, 300ms});
    // The server answers everything at once and never reads: a huge password cannot drain.
    fx.server.stallReading("+OK\r\n+OK logged in\r\n+OK 0 0\r\n+OK bye\r\n");
    // An 8 MiB password cannot all be written to a peer that never reads, so the close after QUIT
    // runs out.
    fx.ctx->config.Password = QString(8 * 1024 * 1024, QLatin1Char('p'));
    EXPECT_FALSE(fx.check());
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Timeout #2 in Upstream QUIT.\r\n")));
    EXPECT_EQ(fx.client->upstream().state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(fx.client->isRunning());
    // The pane stays short because the password line is shown masked, not as 8 MiB.
    EXPECT_LT(fx.ctx->upstreamPane.length(), 1000);
}

// --- running, stopping, shutting down ----------------------------------------------------------------

TEST(Retrieval, ACheckHandsOverItsStoredFilesOnceInDownloadOrder)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2)};
    const QList<QByteArray> expected = {fx.server.retrReply(1), fx.server.retrReply(2)};
    // The check alone, without the fixture's handover.
    EXPECT_TRUE(runTask(fx.client->checkMail(), 60000));
    EXPECT_FALSE(fx.client->isRunning());
    // The files come back in download order.
    const QStringList stored = fx.client->takeStoredMessages().files;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ((QList<QByteArray>{RecordingFilter::readAll(stored[0]), RecordingFilter::readAll(stored[1])}), expected);
    // A second take finds nothing, so the files are handed over once.
    EXPECT_TRUE(fx.client->takeStoredMessages().files.isEmpty());
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
    EXPECT_EQ(fx.server.connections, 1);
}

TEST(Retrieval, CloseUpstreamEndsARunningCheckQuietly)
{
    RetrievalFixture fx;
    // 20-second reads, so the end below cannot come from a time-out.
    fx.setTimeouts(20000ms);
    fx.server.messages = {message(1)};
    fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
        // STAT is never answered, so the check waits there.
        if (cmd == "STAT")
            return FakeReply::silent();
        return std::nullopt;
    };
    std::optional<bool> result;
    // The client and the result are passed as parameters, which a coroutine copies into its frame;
    // a lambda's captures stay in the closure object instead.
    auto run = [](RetrievalClient *c, std::optional<bool> &out) -> QCoro::Task<> { out = co_await c->checkMail(); };
    auto task = run(fx.client.get(), result);
    // Waits until the check is parked at STAT before ending it.
    ASSERT_TRUE(waitUntil([&] { return fx.server.commands.contains("STAT"); }));
    fx.client->closeUpstream();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 2000));
    EXPECT_FALSE(*result);
    // Ending the check this way logs nothing and sends no QUIT.
    EXPECT_TRUE(fx.log().isEmpty());
    EXPECT_FALSE(fx.client->isRunning());
    EXPECT_TRUE(fx.client->takeStoredMessages().files.isEmpty());
    EXPECT_FALSE(fx.server.commands.contains("QUIT"));
}

namespace {

// The files this process holds open in `folder`.
QStringList openFilesIn(const QString &folder)
{
    QStringList open;
    // The resolved folder path with a trailing slash matches the resolved targets the kernel
    // reports, and keeps out a sibling folder that shares the prefix.
    const QString prefix = QDir(folder).canonicalPath() + u'/';
    // Each entry is a link to what one descriptor refers to. QDir::System keeps links that do not
    // resolve to a file, such as sockets, in the listing; the prefix test then drops them.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix))
            open.append(target);
    }
    return open;
}

// Destroying the client in the middle of a check ends the check at once, inside the destructor: the
// coroutine that awaits it gets false, and every frame of the conversation is freed (the sanitizer
// build's leak check sees any that is not), its message files closed and removed.
struct DestroyedMidCheck {
    const char *name;
    const char *command; // destroyed once the server has this command, its reply never complete
    // Whether the fake server announces PIPELINING, so RETRs go out ahead of replies.
    bool pipelining;
};

class RetrievalDestroyed : public ::testing::TestWithParam<DestroyedMidCheck> {};

} // namespace

TEST_P(RetrievalDestroyed, TheCheckEndsAtOnceAndReleasesEverything)
{
    const DestroyedMidCheck &at = GetParam();
    RetrievalFixture fx;
    fx.setTimeouts(20000ms);
    if (at.pipelining)
        fx.server.capabilities = "UIDL\r\nPIPELINING\r\n";
    fx.server.messages = {message(1), message(2), message(3)};
    const QByteArray waitFor = at.command;
    // `waitFor` is captured by value, so the script holds its own copy.
    fx.server.script = [waitFor](const QByteArray &cmd) -> std::optional<FakeReply> {
        // The first message's reply begins and never ends, so its file stays open; no other
        // message is answered, nor the command the test waits for.
        if (cmd == "RETR 1")
            return FakeReply::whole("+OK\r\nFrom: x\r\n\r\nthe first lines of a slow message\r\n");
        if (cmd == waitFor || cmd.startsWith("RETR"))
            return FakeReply::silent();
        return std::nullopt;
    };
    std::optional<bool> result;
    auto run = [](RetrievalClient *c, std::optional<bool> &out) -> QCoro::Task<> { out = co_await c->checkMail(); };
    auto task = run(fx.client.get(), result);
    // The moment of destruction: the server has received the chosen command.
    ASSERT_TRUE(waitUntil([&] { return fx.server.commands.contains(waitFor); }));
    if (waitFor.startsWith("RETR")) {
        // The reply's first bytes are in the message's part file before the client goes.
        ASSERT_TRUE(waitUntil([&] { return !fx.incoming(QStringLiteral("*.part")).isEmpty(); }));
        // The part file is still held open by the client.
        EXPECT_FALSE(openFilesIn(fx.ctx->incomingFolder()).isEmpty());
    }
    // Destroying the client is the only thing ending the check here; the 20-second time-outs are
    // far off.
    fx.client.reset();
    // Ended before the destructor returned, with no turn of the event loop in between.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    // Every descriptor into incoming was closed and every part file removed.
    EXPECT_TRUE(openFilesIn(fx.ctx->incomingFolder()).isEmpty()) << openFilesIn(fx.ctx->incomingFolder()).join(u' ').toStdString();
    EXPECT_TRUE(fx.incoming().isEmpty()) << fx.incoming().join(u' ').toStdString();
    // Time-outs and socket events that were due find nothing to resume.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(fx.log().isEmpty()) << fx.log().toStdString();
    EXPECT_FALSE(fx.server.commands.contains("QUIT"));
    // Nothing was deleted on the server.
    EXPECT_EQ(fx.server.remaining().size(), 3);
}

// The four moments: awaiting the reply to USER, to STAT, inside RETR 1, and with RETR 3 sent ahead
// of unfinished replies.
INSTANTIATE_TEST_SUITE_P(
    Moments, RetrievalDestroyed,
    ::testing::Values(DestroyedMidCheck{"WaitingForTheLogOn", "USER alice", false},
                      DestroyedMidCheck{"WaitingForTheCount", "STAT", false},
                      DestroyedMidCheck{"ReceivingAMessage", "RETR 1", false},
                      DestroyedMidCheck{"ReceivingWithMessagesAskedForAhead", "RETR 3", true}),
    [](const ::testing::TestParamInfo<DestroyedMidCheck> &info) { return std::string(info.param.name); });

TEST(Retrieval, FilesNotHandedOverStayInIncoming)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1), message(2)};
    // A check with no handover leaves its files in incoming.
    EXPECT_TRUE(runTask(fx.client->checkMail(), 60000));
    EXPECT_EQ(fx.incoming(QStringLiteral("*.txt")).size(), 2);
    EXPECT_TRUE(fx.client->mailQueue().isEmpty());
    EXPECT_TRUE(fx.filter.filtered.isEmpty());
}

TEST(Retrieval, TwoChecksInARowEachUseAFreshConnection)
{
    RetrievalFixture fx;
    fx.server.messages = {message(1)};
    EXPECT_TRUE(fx.check());
    fx.server.messages = {message(2)};
    EXPECT_TRUE(fx.check());
    // The server counts one connection per check.
    EXPECT_EQ(fx.server.connections, 2);
    EXPECT_EQ(fx.filter.filtered.size(), 2);
}

// --- a server that takes commands ahead of its replies (PIPELINING) ------------------------------------

QStringList numberedCommands(const char *verb, int first, int last)
{
    QStringList out;
    // For example, ("RETR", 1, 3) gives "RETR 1", "RETR 2", "RETR 3"; a first greater than last
    // gives an empty list.
    for (int n = first; n <= last; ++n)
        out.append(QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(n));
    return out;
}

// The log-on plus CAPA, which is asked only when more than one message waits.
const QStringList kLogOn{"USER alice", "PASS s3cret", "STAT", "CAPA"};
// The mailbox's ids and sizes, asked for before the first RETR.
const QStringList kListings{"UIDL", "LIST"};

TEST(RetrievalPipelining, AsksAheadOnlyWhenTheServerSaysItMay)
{
    // No RETR is ever answered: what was sent by then shows how far the client asked ahead.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "PIPELINING announced" : "no capabilities");
        RetrievalFixture fx;
        RetrievalClient::Limits limits;
        // Up to eight RETRs may be outstanding at once where the server allows it.
        limits.pipelineDepth = 8;
        fx.client->setLimits(limits);
        fx.setTimeouts(1000ms);
        // Without PIPELINING announced, the client sends one RETR and waits for its reply.
        if (announced)
            fx.server.capabilities = "TOP\r\nUIDL\r\nPIPELINING\r\n";
        for (int i = 1; i <= 12; ++i)
            fx.server.messages.append(message(i));
        fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
            return cmd.startsWith("RETR") ? std::optional(FakeReply::silent()) : std::nullopt;
        };
        EXPECT_TRUE(fx.check());
        // When announced, RETR 1 to 8 (the full depth) are sent; otherwise only RETR 1, whose
        // silence ends the download.
        EXPECT_EQ(fx.commandVerbs(), (kLogOn + kListings + numberedCommands("RETR", 1, announced ? 8 : 1) + QStringList{"QUIT"}));
        // Nothing was deleted: no file is left, not even a part file of a message asked for ahead.
        EXPECT_TRUE(fx.incoming().isEmpty()) << fx.incoming().join(u' ').toStdString();
        EXPECT_EQ(fx.server.remaining().size(), 12);
    }
}

TEST(RetrievalPipelining, GroupsStayWholeAndEveryReplyIsStoredByteForByte)
{
    // Groups of 6 with more asked for ahead than a group holds: the asking stops at the group's end,
    // so no DELE is ever sent while a RETR's reply is unread.
    RetrievalFixture fx(6);
    fx.server.capabilities = "PIPELINING\r\n";
    QList<QByteArray> expected;
    for (int i = 1; i <= 14; ++i) {
        // Sizes differ (7·i body lines) and message 5 carries stuffed dots, so reply ends fall at
        // varied places in the pipelined stream.
        fx.server.messages.append(i == 5 ? dottedMessage() : message(i, i * 7));
        expected.append(fx.server.retrReply(i));
    }
    EXPECT_TRUE(fx.check());
    EXPECT_EQ(fx.filter.contents, expected);
    // Groups of 6, 6 and 2; each group's DELEs come only after all its RETR replies are read.
    EXPECT_EQ(fx.commandVerbs(), (kLogOn + kListings + numberedCommands("RETR", 1, 6) + numberedCommands("DELE", 1, 6)
                                     + numberedCommands("RETR", 7, 12) + numberedCommands("DELE", 7, 12)
                                     + numberedCommands("RETR", 13, 14) + numberedCommands("DELE", 13, 14)
                                     + QStringList{"QUIT"}));
    EXPECT_TRUE(fx.server.remaining().isEmpty());
    EXPECT_TRUE(fx.incoming(QStringLiteral("*.part")).isEmpty());
    EXPECT_TRUE(fx.log().isEmpty()) << fx.log().toStdString();
}

TEST(RetrievalPipelining, AGroupFullBySizeFirstTakesTheRepliesAskedFor)
{
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    limits.syncBatchBytes = 100; // every message is larger
    limits.pipelineDepth = 8;
    fx.client->setLimits(limits);
    fx.server.capabilities = "PIPELINING\r\n";
    for (int i = 1; i <= 12; ++i)
        fx.server.messages.append(message(i));
    EXPECT_TRUE(fx.check());
    // All eight RETRs asked ahead are read into the first group, though one message already fills
    // it by size; the next group asks for the remaining four.
    EXPECT_EQ(fx.commandVerbs(), (kLogOn + kListings + numberedCommands("RETR", 1, 8) + numberedCommands("DELE", 1, 8)
                                     + numberedCommands("RETR", 9, 12) + numberedCommands("DELE", 9, 12)
                                     + QStringList{"QUIT"}));
    EXPECT_EQ(fx.filter.filtered.size(), 12);
    EXPECT_TRUE(fx.server.remaining().isEmpty());
}

TEST(RetrievalPipelining, ARefusedDeleIsAskedTwiceMoreAloneAndOnlyThatCopyGoes)
{
    RetrievalFixture fx;
    fx.server.capabilities = "PIPELINING\r\n";
    fx.server.messages = {message(1), message(2), message(3)};
    fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
        // DELE 2 is refused each time.
        return cmd == "DELE 2" ? std::optional(FakeReply::whole("-ERR locked\r\n")) : std::nullopt;
    };
    const QList<QByteArray> kept = {fx.server.retrReply(1), fx.server.retrReply(3)};
    EXPECT_TRUE(fx.check());
    // After the pipelined DELE 1 to 3, DELE 2 is sent twice more on its own, three tries in all.
    EXPECT_EQ(fx.commandVerbs(), (kLogOn + kListings + numberedCommands("RETR", 1, 3) + numberedCommands("DELE", 1, 3)
                                     + QStringList{"DELE 2", "DELE 2", "QUIT"}));
    // Only message 2's copy is dropped; those of 1 and 3 are kept.
    EXPECT_EQ(fx.filter.contents, kept);
    EXPECT_EQ(fx.server.remaining(), QList<QByteArray>{message(2)});
    EXPECT_TRUE(fx.log().contains(QStringLiteral("DELE 2 refused three times: -ERR locked\r\n")));
    EXPECT_EQ(fx.incoming(QStringLiteral("*.txt")).size(), 2);
}

TEST(RetrievalPipelining, ADeleWithoutAnswerKeepsTheFilesWhoseDeleWasSent)
{
    RetrievalFixture fx;
    fx.setTimeouts(1000ms);
    fx.server.capabilities = "PIPELINING\r\n";
    fx.server.messages = {message(1), message(2), message(3)};
    fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
        // DELE 2 gets no answer, and DELE 3 was already sent behind it.
        return cmd == "DELE 2" ? std::optional(FakeReply::silent()) : std::nullopt;
    };
    EXPECT_TRUE(fx.check());
    // Its deletion and the next one may still take effect at QUIT: their copies stay and are filtered.
    EXPECT_EQ(fx.commandVerbs(), (kLogOn + kListings + numberedCommands("RETR", 1, 3) + numberedCommands("DELE", 1, 3)
                                     + QStringList{"QUIT"}));
    // All three copies reach the filter.
    EXPECT_EQ(fx.filter.filtered.size(), 3);
}

TEST(RetrievalPipelining, AnUnansweredCapaEndsTheCheckAndIsNotAskedAgain)
{
    RetrievalFixture fx;
    fx.setTimeouts(1000ms);
    fx.server.messages = {message(1), message(2)};
    fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
        return cmd == "CAPA" ? std::optional(FakeReply::silent()) : std::nullopt;
    };
    // The first check's result is not asserted.
    fx.check();
    // The unanswered CAPA ends the check before UIDL.
    EXPECT_EQ(fx.commandVerbs(), (kLogOn + QStringList{"QUIT"}));
    EXPECT_EQ(fx.server.remaining().size(), 2);
    EXPECT_TRUE(fx.incoming().isEmpty());
    EXPECT_TRUE(fx.log().contains(QStringLiteral("Timeout #2 in getUpstream.\r\n")));

    // The next check of the same server fetches everything one command at a time.
    fx.server.commands.clear();
    EXPECT_TRUE(fx.check());
    // The second check skips CAPA: the unanswered CAPA is remembered for this server.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "UIDL", "LIST", "RETR 1", "RETR 2", "DELE 1",
                                              "DELE 2", "QUIT"}));
    EXPECT_TRUE(fx.server.remaining().isEmpty());
}

TEST(RetrievalPipelining, AnEndlessCapaListEndsTheCheck)
{
    RetrievalFixture fx;
    RetrievalClient::Limits limits;
    // One reply line may be at most 4096 bytes.
    limits.maxReplyLine = 4096;
    fx.client->setLimits(limits);
    fx.server.messages = {message(1), message(2)};
    fx.server.script = [](const QByteArray &cmd) -> std::optional<FakeReply> {
        // The CAPA reply's second line runs 100000 bytes with no line end.
        return cmd == "CAPA" ? std::optional(FakeReply::whole("+OK\r\n" + QByteArray(100000, 'X'))) : std::nullopt;
    };
    EXPECT_FALSE(fx.check());
    // Exactly the log-on commands: no QUIT follows the overlong CAPA line.
    EXPECT_EQ(fx.commandVerbs(), kLogOn);
    EXPECT_EQ(fx.server.remaining().size(), 2);
    EXPECT_TRUE(fx.incoming().isEmpty());
}

TEST(RetrievalPipelining, OneMessageAsksForNoCapabilities)
{
    RetrievalFixture fx;
    fx.server.capabilities = "PIPELINING\r\n";
    fx.server.messages = {message(1)};
    EXPECT_TRUE(fx.check());
    // A single message asks for no CAPA, even from a server that would announce PIPELINING.
    EXPECT_EQ(fx.commandVerbs(), (QStringList{"USER alice", "PASS s3cret", "STAT", "UIDL", "LIST", "RETR 1", "DELE 1", "QUIT"}));
}
