// The local POP3 server in conversation with a scripted mail program on loopback, with a real mail
// database in a temporary program folder.

#include "servers/DownstreamEcho.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "settings/Settings.h"
#include "tests/servers/ServerTestSupport.h"

#include <QFileInfo>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh program fixture with the credentials bob/secret, free ports for POP3 and
// SMTP, and an ensured database. The servers start only in startServers, so a test can change
// timings or config first.
class Pop3Server : public testing::Test {
protected:
    void SetUp() override
    {
        ctx().config.UserName = QStringLiteral("bob");
        ctx().config.Password = QStringLiteral("secret");
        ctx().config.Pop3LocalPort = QString::number(freeTcpPort());
        ctx().config.SmtpLocalPort = QString::number(freeTcpPort());
        ASSERT_TRUE(db().ensureDatabase()) << db().lastError().toStdString();
        // The timings are shortened so that idle, close and watchdog waits finish within the
        // tests' own waits of a few seconds.
        timings.idle = 2s;
        timings.closeWait = 500ms;
        timings.watchdog = 500ms;
    }
    // The test fails if any expected prompt was never shown.
    void TearDown() override { fx.prompts.verifyAllAsked(); }

    Context &ctx() { return *fx.ctx; }
    MailDatabase &db() { return test::databaseOf(*fx.ctx); }
    quint16 port() { return ctx().config.Pop3LocalPort.toUShort(); }

    void startServers()
    {
        servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()), timings);
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // after a failure here.
        runTask(servers->startDownstreamListen());
        ASSERT_EQ(servers->pop3State(), LocalServers::Listening);
    }

    // Connects, reads the greeting, logs in as bob.
    void logIn(ScriptedPeer &client)
    {
        ASSERT_TRUE(client.connectTo(port()));
        ASSERT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
        client.send("USER bob\r\n");
        ASSERT_EQ(client.line(), "+OK please send PASS command\r\n");
        client.send("PASS secret\r\n");
        ASSERT_EQ(client.line(), "+OK bob is welcome here\r\n");
    }

    // Returns only the first reply line. Multi-line replies need multiline() or readUntil instead.
    QByteArray ask(ScriptedPeer &client, const QByteArray &command)
    {
        client.send(command);
        return client.line();
    }

    bool listensAgain(int ms = 3000)
    {
        // One session is served at a time. After it ends, the state returns to Listening, and
        // tests wait for that before the next connect.
        return waitUntil([this] { return servers->pop3State() == LocalServers::Listening; }, ms);
    }

    // An empty optional means the row is gone from ValidEmail.
    std::optional<MailRow> row(qint64 rowid) { return db().mailRow(Table::ValidEmail, rowid); }

    ProgramFixture fx;
    ServerTimings timings;
    std::unique_ptr<DownstreamServers> servers;
};

// ---------------------------------------------------------------------------------------------
// The dialogue and the dispatch table

TEST_F(Pop3Server, DialogueOfTwoMessages)
{
    // The rows hold the stored files' sizes; the client is told the messages' own (RFC 1939) sizes.
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(1000));
    addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(2000));
    startServers();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    EXPECT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
    EXPECT_EQ(ask(client, "USER bob\r\n"), "+OK please send PASS command\r\n");
    EXPECT_EQ(ask(client, "PASS secret\r\n"), "+OK bob is welcome here\r\n");
    // STAT gives the count and the sum of the sizes: 1000 + 2000 = 3000.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 2 3000\r\n");
    client.send("LIST\r\n");
    // LIST repeats the count and total, then gives one line per message with its number and size,
    // and ends with a lone dot.
    EXPECT_EQ(client.multiline(), "+OK 2 3000\r\n1 1000\r\n2 2000\r\n.\r\n");
    EXPECT_EQ(ask(client, "QUIT\r\n"), "+OK bob VividUved POP3 server signing off.\r\n");
    client.close();
    EXPECT_TRUE(client.waitClosed());
    // After the client closes following QUIT, the server takes connections again.
    EXPECT_TRUE(listensAgain());
}

struct Refused {
    const char *name;
    QByteArray before;   // sent (and answered) first
    QByteArray command;
};

TEST_F(Pop3Server, CommandsBeforeLoginAndUnknownCommandsGetErr)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(500));
    startServers();
    // Before login, every known command other than USER and PASS is refused with a bare -ERR. So
    // are lower-case spellings, unknown words, empty lines and binary bytes.
    const Refused cases[] = {
        {"lower-case user", "", "user bob\r\n"},
        {"STAT", "", "STAT\r\n"},
        {"LIST", "", "LIST\r\n"},
        {"RETR", "", "RETR 1\r\n"},
        {"DELE", "", "DELE 1\r\n"},
        {"RSET", "", "RSET\r\n"},
        {"TOP", "", "TOP 1 1\r\n"},
        {"UIDL", "", "UIDL\r\n"},
        {"CAPA", "", "CAPA\r\n"},
        {"NOOP", "", "NOOP\r\n"},
        {"APOP", "", "APOP bob 0123456789abcdef\r\n"},
        {"empty line", "", "\r\n"},
        {"binary garbage", "", QByteArray("\x00\xff\x01\xfe garbage\r\n", 15)},
    };
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    ASSERT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
    for (const Refused &c : cases) {
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(ask(client, c.before).startsWith("+OK")) << c.name;
        }
        // Each reply is read before the next command is sent, so a reply cannot be matched to the
        // wrong case.
        EXPECT_EQ(ask(client, c.command), "-ERR\r\n") << c.name;
    }
    // Still unauthorised after all that.
    EXPECT_EQ(ask(client, "STAT\r\n"), "-ERR\r\n");
}

struct WrongLogin {
    const char *name;
    QByteArray user;     // sent first when not empty
    QByteArray password; // the PASS line
};

TEST_F(Pop3Server, WrongPasswordsCostGrowingDelaysAndTheThirdEndsTheSession)
{
    // A short base delay keeps the growing waits of all the cases within the test's time bounds.
    timings.loginFailureDelay = 20ms;
    startServers();
    const WrongLogin cases[] = {
        {"PASS before USER", "", "PASS secret\r\n"},
        {"wrong password", "USER bob\r\n", "PASS wrong\r\n"},
        {"wrong user", "USER alice\r\n", "PASS secret\r\n"},
        {"password with a trailing blank", "USER bob\r\n", "PASS secret \r\n"},
    };
    // Every pair of two wrong ones leaves the session open; each case then ends one with a third.
    for (const WrongLogin &c : cases) {
        ScriptedPeer client;
        ASSERT_TRUE(client.connectTo(port())) << c.name;
        ASSERT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
        // A fresh client per case starts with no failures. Two wrong PASS lines come first, then
        // the case's own attempt is the third failure.
        EXPECT_EQ(ask(client, "PASS nope\r\n"), "-ERR\r\n") << c.name;
        EXPECT_EQ(ask(client, "PASS nope\r\n"), "-ERR\r\n") << c.name;
        EXPECT_EQ(ask(client, "STAT\r\n"), "-ERR\r\n") << c.name << ": still unauthorised";
        if (!c.user.isEmpty()) {
            EXPECT_EQ(ask(client, c.user), "+OK please send PASS command\r\n") << c.name;
        }
        EXPECT_EQ(ask(client, c.password), "-ERR\r\n") << c.name;
        // The third failure closes the connection from the server's side.
        EXPECT_TRUE(client.waitClosed(2000)) << c.name << ": the third wrong password ends the session";
        EXPECT_TRUE(listensAgain()) << c.name;
    }
    // The right password after two wrong ones still logs in.
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    client.line();
    // Two failures followed by the right password log in, so only a third failure ends the
    // session.
    EXPECT_EQ(ask(client, "USER bob\r\n"), "+OK please send PASS command\r\n");
    EXPECT_EQ(ask(client, "PASS wrong\r\n"), "-ERR\r\n");
    EXPECT_EQ(ask(client, "PASS wrong\r\n"), "-ERR\r\n");
    EXPECT_EQ(ask(client, "PASS secret\r\n"), "+OK bob is welcome here\r\n");
}

TEST_F(Pop3Server, AWrongPasswordIsAnsweredOnlyAfterAGrowingDelay)
{
    // Only the lower bounds are checked (a slow machine makes the waits longer, never shorter): the
    // first answer is not there before its delay, the second not before twice that.
    timings.loginFailureDelay = 300ms;
    startServers();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    client.line();
    // All three lines go out in one write. USER is answered at once, the wrong PASS only after 300
    // ms, and STAT is queued behind it.
    client.send("USER bob\r\nPASS wrong\r\nSTAT\r\n");
    EXPECT_EQ(client.line(), "+OK please send PASS command\r\n");
    // Nothing may arrive within 150 ms, half of the first delay.
    EXPECT_EQ(client.drain(150), "") << "the wrong password is answered only after its delay";
    EXPECT_EQ(client.line(), "-ERR\r\n");
    EXPECT_EQ(client.line(), "-ERR\r\n") << "STAT waits behind it";
    client.send("PASS wrong\r\n");
    // The second failure waits 600 ms, so nothing arrives within the first 450 ms.
    EXPECT_EQ(client.drain(450), "") << "the second delay is twice the first";
    EXPECT_EQ(client.line(), "-ERR\r\n");
    // A client that leaves during the delay ends the session at once.
    client.send("PASS wrong\r\n");
    client.abort();
    // Aborting while the third delay runs must bring the server back to Listening.
    EXPECT_TRUE(listensAgain());
}

TEST_F(Pop3Server, LeadingBlanksAndLineEndsBeforeACommandAreIgnored)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(500), 500);
    startServers();
    ScriptedPeer client;
    logIn(client);
    // Leading blanks, tabs and digits are stripped before lookup, so "\t\t1STAT" is read as STAT.
    EXPECT_EQ(ask(client, "  STAT\r\n"), "+OK 1 500\r\n");
    client.send("\r\n\r\nSTAT\r\n");
    EXPECT_EQ(client.line(), "+OK 1 500\r\n");
    // Only one reply comes for the whole write, so the line ends before STAT produce none.
    EXPECT_EQ(client.drain(200), "") << "the empty lines before STAT are no commands";
    EXPECT_EQ(ask(client, "\t\t1STAT\r\n"), "+OK 1 500\r\n");
}

TEST_F(Pop3Server, ACommandInTwoPiecesIsHandledOnceWhenItsLineFeedComes)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(500), 500);
    startServers();
    ScriptedPeer client;
    logIn(client);
    // Nothing is answered until the line feed: neither "ST" nor "AT\r" is enough. Exactly one
    // reply follows the LF.
    client.send("ST");
    EXPECT_EQ(client.drain(200), "");
    client.send("AT\r");
    EXPECT_EQ(client.drain(200), "");
    client.send("\n");
    EXPECT_EQ(client.line(), "+OK 1 500\r\n");
    EXPECT_EQ(client.drain(200), "");
}

TEST_F(Pop3Server, OneByteAtATimeGivesTheSameConversation)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(500), 500);
    startServers();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    ASSERT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
    const QByteArray script = "USER bob\r\nPASS secret\r\nSTAT\r\nLIST 1\r\n";
    for (const char c : script) {
        client.send(QByteArray(1, c));
        // A predicate that never holds makes waitUntil simply pass the given milliseconds, which
        // spaces out the single bytes.
        waitUntil([] { return false; }, 2);
    }
    EXPECT_EQ(client.line(), "+OK please send PASS command\r\n");
    EXPECT_EQ(client.line(), "+OK bob is welcome here\r\n");
    EXPECT_EQ(client.line(), "+OK 1 500\r\n");
    // LIST 1 gives message 1 and its size. With one message of 500 it matches the STAT line.
    EXPECT_EQ(client.line(), "+OK 1 500\r\n");
}

TEST_F(Pop3Server, SeveralCommandsInOneWriteAreAnsweredInOrder)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(500), 500);
    startServers();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    ASSERT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
    // NOP is not NOOP, so it gets -ERR, and the commands after it still run in order.
    client.send("USER bob\r\nPASS secret\r\nSTAT\r\nNOOP\r\nNOP\r\nLIST 1\r\n");
    EXPECT_EQ(client.line(), "+OK please send PASS command\r\n");
    EXPECT_EQ(client.line(), "+OK bob is welcome here\r\n");
    EXPECT_EQ(client.line(), "+OK 1 500\r\n");
    EXPECT_EQ(client.line(), "+OK\r\n") << "NOOP";
    EXPECT_EQ(client.line(), "-ERR\r\n") << "an unknown command";
    EXPECT_EQ(client.line(), "+OK 1 500\r\n");
}

TEST_F(Pop3Server, UserAndPassAfterLoginGetErr)
{
    startServers();
    ScriptedPeer client;
    logIn(client);
    EXPECT_EQ(ask(client, "USER bob\r\n"), "-ERR\r\n");
    EXPECT_EQ(ask(client, "PASS secret\r\n"), "-ERR\r\n");
    // The session stays logged in, as STAT on the empty mailbox shows.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 0 0\r\n");
}

TEST_F(Pop3Server, NoLoginWithoutAConfiguredUserName)
{
    ctx().config.UserName.clear();
    ctx().config.Password.clear();
    startServers();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    client.line();
    // With no user name configured, USER with an empty name is still accepted, but an empty
    // password is refused.
    EXPECT_EQ(ask(client, "USER \r\n"), "+OK please send PASS command\r\n");
    EXPECT_EQ(ask(client, "PASS \r\n"), "-ERR\r\n");
}

// ---------------------------------------------------------------------------------------------
// The monitor pane

TEST_F(Pop3Server, ThePaneShowsEveryLineWithThePasswordMasked)
{
    startServers();
    ScriptedPeer client;
    logIn(client);
    // A lower-case pass gets -ERR, yet its argument is still masked in the pane.
    EXPECT_EQ(ask(client, "pass secret\r\n"), "-ERR\r\n");
    const QString pane = ctx().downstreamPane.text();
    // The pane holds the greeting, then each client line followed by its reply, with every PASS
    // argument replaced.
    EXPECT_EQ(pane, QStringLiteral("+OK The Ostrela mail server is ready.\r\n"
                                   "USER bob\r\n+OK please send PASS command\r\n"
                                   "PASS **PRIVATE**\r\n+OK bob is welcome here\r\n"
                                   "PASS **PRIVATE**\r\n-ERR\r\n"));
    EXPECT_FALSE(pane.contains(QStringLiteral("secret")));
}

TEST_F(Pop3Server, AReplyThatOverflowsThePaneStillReachesTheClient)
{
    const QByteArray big = storedOfSize(120000);
    addValidMessage(fx, QStringLiteral("big.txt"), big);
    startServers();
    ScriptedPeer client;
    logIn(client);
    client.send("RETR 1\r\n");
    EXPECT_EQ(client.readUntil("\r\n.\r\n"), big);
    // Even after a 120000-byte RETR, the pane is kept below pop3EchoClear.
    EXPECT_LT(ctx().downstreamPane.length(), pop3EchoClear);
    // The pane is filled with 39990 characters so that the STAT echo pushes it over. The pane then
    // holds only the notice, while the reply itself still reaches the client.
    ctx().downstreamPane.setText(QString(39990, u'p'));
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 1 120000\r\n");
    EXPECT_EQ(ctx().downstreamPane.text(), QStringLiteral("Data segment too large to display.\r\n"));
}

// ---------------------------------------------------------------------------------------------
// STAT, LIST, UIDL

TEST_F(Pop3Server, ARowOfSizeZeroIsCountedButNotListedAndTheNextKeepsItsNumber)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100), 100);
    addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(100), 0);
    addValidMessage(fx, QStringLiteral("m3.txt"), storedOfSize(300), 300);
    const StoredMessage m4 = addValidMessage(fx, QStringLiteral("m4.txt"), storedOfSize(100), 100);
    // Message 2 has size 0, and message 4's Size is set to null after it is filed.
    ASSERT_TRUE(db().updateField(Table::ValidEmail, m4.rowid, QStringLiteral("Size"), QVariant()));
    startServers();
    ScriptedPeer client;
    logIn(client);
    // All four rows are counted, but m4's null Size adds nothing to the total: 100 + 0 + 300 =
    // 400.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 4 400\r\n");
    client.send("LIST\r\n");
    // Messages 2 and 4 are left out of the listing, and message 3 keeps its number instead of
    // becoming 2.
    EXPECT_EQ(client.multiline(), "+OK 4 400\r\n1 100\r\n3 300\r\n.\r\n");
}

TEST_F(Pop3Server, ListWithAnArgumentGivesOneLine)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100), 100);
    addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(200), 200);
    startServers();
    ScriptedPeer client;
    logIn(client);
    EXPECT_EQ(ask(client, "LIST 2\r\n"), "+OK 2 200\r\n");
    EXPECT_EQ(ask(client, "LIST 1\r\n"), "+OK 1 100\r\n");
    // Message 0, a number past the last, a non-number and a negative number each get a single -ERR
    // line.
    for (const QByteArray bad : {"LIST 0\r\n", "LIST 3\r\n", "LIST x\r\n", "LIST -1\r\n"})
        EXPECT_EQ(ask(client, bad), "-ERR\r\n") << bad.toStdString();
    EXPECT_EQ(client.drain(200), "") << "no leftover listing lines";
}

TEST_F(Pop3Server, UidlGivesIdsThatSurviveTheDeletionOfOthers)
{
    // The ids come from these file names.
    addValidMessage(fx, QStringLiteral("12_14_200345296.52.txt"), storedOfSize(100));
    addValidMessage(fx, QStringLiteral("12_14_200345297.10.txt"), storedOfSize(100));
    startServers();
    {
        ScriptedPeer client;
        logIn(client);
        client.send("UIDL\r\n");
        EXPECT_EQ(client.multiline(), "+OK\r\n1 12_14_200345296.52\r\n2 12_14_200345297.10\r\n.\r\n");
        EXPECT_EQ(ask(client, "UIDL 2\r\n"), "+OK 2 12_14_200345297.10\r\n");
        EXPECT_EQ(ask(client, "UIDL 3\r\n"), "-ERR\r\n");
        EXPECT_EQ(ask(client, "DELE 1\r\n"), "+OK\r\n");
        EXPECT_EQ(ask(client, "QUIT\r\n"), "+OK bob VividUved POP3 server signing off.\r\n");
        client.close();
        ASSERT_TRUE(client.waitClosed());
    }
    ASSERT_TRUE(listensAgain());
    ScriptedPeer again;
    logIn(again);
    // Message 2 keeps its id after message 1 is removed, even though it is now message 1.
    EXPECT_EQ(ask(again, "UIDL 1\r\n"), "+OK 1 12_14_200345297.10\r\n");
}

// ---------------------------------------------------------------------------------------------
// RETR and TOP

TEST_F(Pop3Server, RetrReplaysTheStoredFileByteForByte)
{
    // The body has lines that are, or begin with, dots. The stored file is itself the complete
    // reply, so RETR sends its bytes unchanged, and decoding that reply gives the message back.
    const QByteArray message = "From: a@example.com\r\nSubject: dots\r\n\r\n.\r\n..\r\n.hidden\r\nend\r\n";
    const StoredMessage m = addValidMessage(fx, QStringLiteral("m1.txt"), storedReplyOf(message));
    startServers();
    ScriptedPeer client;
    logIn(client);
    client.send("RETR 1\r\n");
    const QByteArray reply = client.readUntil("\r\n.\r\n");
    EXPECT_EQ(reply, m.bytes);
    EXPECT_TRUE(reply.startsWith("+OK "));
    EXPECT_EQ(messageOfReply(reply), message);
    EXPECT_EQ(client.drain(200), "");
}

TEST_F(Pop3Server, RetrAndTopRefuseWhatTheyCannotServeAndTheServerGoesOn)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100));
    const StoredMessage gone = addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(100));
    addValidMessage(fx, QStringLiteral("m3.txt"), "not a stored reply\r\n.\r\n");
    startServers();
    ScriptedPeer client;
    logIn(client);
    QFile::remove(gone.path);
    // Message 2's file is removed after login, and message 3's file is not in stored-reply form.
    // Both are refused by RETR and TOP, as are message numbers 0 and 4 and missing or non-numeric
    // arguments.
    const QByteArray refused[] = {"RETR 0\r\n", "RETR 4\r\n", "RETR\r\n", "RETR x\r\n", "RETR 2\r\n", "RETR 3\r\n",
                                  "TOP 1\r\n", "TOP 0 1\r\n", "TOP 4 1\r\n", "TOP 2 1\r\n", "TOP 1 x\r\n",
                                  "DELE 0\r\n", "DELE 4\r\n", "DELE x\r\n"};
    for (const QByteArray &command : refused)
        EXPECT_EQ(ask(client, command), "-ERR\r\n") << command.toStdString();
    // The session goes on, and all three messages are still counted.
    EXPECT_EQ(ask(client, "STAT\r\n").left(6), "+OK 3 ");
}

TEST_F(Pop3Server, DeleZeroMarksNothing)
{
    const StoredMessage first = addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100));
    startServers();
    ScriptedPeer client;
    logIn(client);
    EXPECT_EQ(ask(client, "DELE 0\r\n"), "-ERR\r\n");
    // No mark reaches the row for message 0.
    EXPECT_FALSE(row(first.rowid)->Delete);
}

TEST_F(Pop3Server, TopSendsTheHeaderAndTheLinesAskedFor)
{
    const QByteArray message = "From: a@example.com\r\nSubject: top\r\n\r\nbody 1\r\n.dot\r\nbody 3\r\n";
    addValidMessage(fx, QStringLiteral("m1.txt"), storedReplyOf(message));
    startServers();
    ScriptedPeer client;
    logIn(client);
    const QByteArray header = "From: a@example.com\r\nSubject: top\r\n\r\n";
    client.send("TOP 1 10\r\n");
    // TOP sends the header and the blank line, then up to the asked number of body lines with dots
    // stuffed, so ".dot" goes out as "..dot".
    EXPECT_EQ(client.multiline(), "+OK\r\n" + header + "body 1\r\n..dot\r\nbody 3\r\n.\r\n");
    client.send("TOP 1 1\r\n");
    EXPECT_EQ(client.multiline(), "+OK\r\n" + header + "body 1\r\n.\r\n");
    client.send("TOP 1 0\r\n");
    EXPECT_EQ(client.multiline(), "+OK\r\n" + header + ".\r\n");
    // A count past the end of the body sends the whole body.
    client.send("TOP 1 99999999\r\n");
    EXPECT_EQ(client.multiline(), "+OK\r\n" + header + "body 1\r\n..dot\r\nbody 3\r\n.\r\n");
}

// ---------------------------------------------------------------------------------------------
// DELE, RSET and the purge

TEST_F(Pop3Server, AMessageDeletedInTheSessionIsGoneForTheRestOfIt)
{
    const StoredMessage m1 = addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100));
    const StoredMessage m2 = addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(200));
    const StoredMessage m3 = addValidMessage(fx, QStringLiteral("m3.txt"), storedOfSize(300));
    startServers();
    ScriptedPeer client;
    logIn(client);
    EXPECT_EQ(ask(client, "DELE 2\r\n"), "+OK\r\n");
    EXPECT_FALSE(row(m2.rowid)->Delete) << "the mark is the session's until QUIT";
    // A message deleted in the session is refused by every command that names it, including a
    // second DELE.
    const QByteArray refused[] = {"DELE 2\r\n", "RETR 2\r\n", "TOP 2 0\r\n", "LIST 2\r\n", "UIDL 2\r\n"};
    for (const QByteArray &command : refused)
        EXPECT_EQ(ask(client, command), "-ERR\r\n") << command.toStdString();
    // It drops out of the count and the total: 100 + 300 = 400.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 2 400\r\n");
    client.send("LIST\r\n");
    EXPECT_EQ(client.multiline(), "+OK 2 400\r\n1 100\r\n3 300\r\n.\r\n");
    client.send("UIDL\r\n");
    EXPECT_EQ(client.multiline(), "+OK\r\n1 m1\r\n3 m3\r\n.\r\n");
    EXPECT_EQ(ask(client, "LIST 3\r\n"), "+OK 3 300\r\n") << "the others keep their numbers";
    // RSET brings it back.
    EXPECT_EQ(ask(client, "RSET\r\n"), "+OK\r\n");
    // After RSET the count is three and the total 100 + 200 + 300 = 600, and message 2 can be
    // retrieved again.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 3 600\r\n");
    EXPECT_EQ(ask(client, "LIST 2\r\n"), "+OK 2 200\r\n");
    client.send("RETR 2\r\n");
    EXPECT_EQ(client.readUntil("\r\n.\r\n"), m2.bytes);
    (void)m1;
    (void)m3;
}

TEST_F(Pop3Server, QuitRemovesTheDeletedMessagesBeforeItsAnswer)
{
    const StoredMessage m1 = addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100));
    const StoredMessage m2 = addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(200));
    startServers();
    {
        ScriptedPeer client;
        logIn(client);
        EXPECT_EQ(ask(client, "DELE 1\r\n"), "+OK\r\n");
        EXPECT_EQ(ask(client, "QUIT\r\n"), "+OK bob VividUved POP3 server signing off.\r\n");
        // The row and the file of the deleted message are already gone when the QUIT reply is
        // read.
        EXPECT_FALSE(row(m1.rowid)) << "removed when QUIT is answered, before the client closes";
        EXPECT_FALSE(QFileInfo::exists(m1.path));
        client.close();
        ASSERT_TRUE(client.waitClosed());
    }
    ASSERT_TRUE(listensAgain());
    EXPECT_TRUE(QFileInfo::exists(m2.path));
    ScriptedPeer again;
    logIn(again);
    // The former message 2 now takes number 1.
    EXPECT_EQ(ask(again, "LIST 1\r\n"), "+OK 1 200\r\n") << "the former message 2 is message 1";
}

// Every way a session can end without QUIT: nothing it marked is removed, and a second client finds
// every message.
struct UnfinishedEnding {
    const char *name;
    // The pointer to the servers is passed so that the program-exit ending can call closeAll on
    // them.
    std::function<void(ScriptedPeer &, DownstreamServers *&)> end;
};

TEST_F(Pop3Server, ASessionThatEndsWithoutQuitRemovesNothing)
{
    // Idle is shortened to 400 ms so that the silent ending closes within the 3000 ms wait.
    timings.idle = 400ms;
    QList<StoredMessage> messages;
    for (int i = 1; i <= 3; ++i)
        messages.append(addValidMessage(fx, QStringLiteral("m%1.txt").arg(i), storedOfSize(100 * i)));
    const UnfinishedEnding endings[] = {
        {"the client resets the connection", [](ScriptedPeer &c, DownstreamServers *&) { c.abort(); }},
        {"the client closes the connection", [](ScriptedPeer &c, DownstreamServers *&) { c.close(); }},
        {"the client stays silent past the idle bound",
         [](ScriptedPeer &c, DownstreamServers *&) { EXPECT_TRUE(c.waitClosed(3000)); }},
        {"the program exits", [](ScriptedPeer &c, DownstreamServers *&s) {
             s->closeAll();
             EXPECT_TRUE(c.waitClosed());
         }},
    };
    for (const UnfinishedEnding &ending : endings) {
        // Each ending starts its own servers and destroys them before the next ending, so no two
        // endings share a session.
        startServers();
        {
            ScriptedPeer client;
            logIn(client);
            for (const QByteArray command : {"DELE 1\r\n", "DELE 2\r\n", "DELE 3\r\n"})
                ASSERT_EQ(ask(client, command), "+OK\r\n") << ending.name;
            DownstreamServers *s = servers.get();
            ending.end(client, s);
        }
        // After closeAll the state stays Closed, so waiting for Listening would fail and is
        // skipped.
        if (servers->pop3State() != LocalServers::Closed)
            ASSERT_TRUE(listensAgain()) << ending.name;
        servers.reset();
        for (const StoredMessage &m : messages) {
            // No mark reached the database, and every file is still there.
            EXPECT_TRUE(row(m.rowid) && !row(m.rowid)->Delete) << ending.name;
            EXPECT_TRUE(QFileInfo::exists(m.path)) << ending.name;
        }
        startServers();
        ScriptedPeer second;
        logIn(second);
        // All three messages are back: 100 + 200 + 300 = 600.
        EXPECT_EQ(ask(second, "STAT\r\n"), "+OK 3 600\r\n") << ending.name;
        second.abort();
        ASSERT_TRUE(listensAgain());
        servers.reset();
    }
}

TEST_F(Pop3Server, AFailedRemovalAtQuitIsAnsweredErrAndKeepsEveryMessage)
{
    const StoredMessage m1 = addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100));
    startServers();
    ScriptedPeer client;
    logIn(client);
    EXPECT_EQ(ask(client, "DELE 1\r\n"), "+OK\r\n");
    // The database file goes away: the marks cannot be written.
    ASSERT_TRUE(QFile::rename(db().filePath(), db().filePath() + QStringLiteral(".away")));
    // QUIT answers -ERR when the removal cannot be written to the database.
    EXPECT_EQ(ask(client, "QUIT\r\n"), "-ERR\r\n");
    client.close();
    ASSERT_TRUE(client.waitClosed());
    // The database is put back, and the marked message's file is still there.
    ASSERT_TRUE(QFile::rename(db().filePath() + QStringLiteral(".away"), db().filePath()));
    EXPECT_TRUE(QFileInfo::exists(m1.path));
}

TEST_F(Pop3Server, TheMessageListIsFixedAtPass)
{
    const StoredMessage m1 = addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100), 100);
    const StoredMessage m2 = addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(200), 200);
    const StoredMessage m3 = addValidMessage(fx, QStringLiteral("m3.txt"), storedOfSize(300), 300);
    startServers();
    ScriptedPeer client;
    logIn(client);
    // Meanwhile: a mail check files a new message, message 1's file is deleted by hand, and a purge
    // runs (the relay's client closed).
    addValidMessage(fx, QStringLiteral("m4.txt"), storedOfSize(400), 400);
    QFile::remove(m1.path);
    // The purge is called directly while the session is connected.
    servers->purgeMailTables();
    EXPECT_TRUE(row(m1.rowid)) << "ValidEmail is left alone while a session is connected";
    // The list fixed at PASS still holds three messages and 600. m4 is left out, and m1 is still
    // counted although its file is gone.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 3 600\r\n");
    EXPECT_EQ(ask(client, "DELE 3\r\n"), "+OK\r\n");
    // Deleting message 3 leaves 600 - 300 = 300.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 2 300\r\n");
    // Message 1 is refused because its file is gone.
    EXPECT_EQ(ask(client, "RETR 1\r\n"), "-ERR\r\n");
    EXPECT_EQ(ask(client, "QUIT\r\n"), "+OK bob VividUved POP3 server signing off.\r\n");
    EXPECT_FALSE(row(m3.rowid));
    // Only the message marked in the session is removed at QUIT, and m2's row stays.
    EXPECT_TRUE(row(m2.rowid));
}

TEST_F(Pop3Server, ARowWhoseFileWasDeletedIsRemovedBeforeTheGreeting)
{
    const StoredMessage m1 = addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100), 100);
    addValidMessage(fx, QStringLiteral("m2.txt"), storedOfSize(200), 200);
    startServers();
    // The file is removed after the servers start but before the connection is made. By the time
    // login completes, its row is gone.
    QFile::remove(m1.path);
    ScriptedPeer client;
    logIn(client);
    EXPECT_FALSE(row(m1.rowid));
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 1 200\r\n");
}

// ---------------------------------------------------------------------------------------------
// Endings, bounds and misbehaving clients

TEST_F(Pop3Server, AfterQuitAClientThatDoesNotCloseIsClosed)
{
    startServers();
    ScriptedPeer client;
    logIn(client);
    client.send("QUIT\r\n");
    EXPECT_EQ(client.line(), "+OK bob VividUved POP3 server signing off.\r\n");
    // After the QUIT reply, the server still holds the connection and waits for the client to
    // close it.
    EXPECT_EQ(servers->pop3State(), LocalServers::Connected) << "the client's close is awaited";
    // The client never closes, so the server has to close the connection within the 3000 ms wait.
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_TRUE(listensAgain());
}

TEST_F(Pop3Server, ASilentClientIsClosedAfterTheIdleTime)
{
    startServers();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    client.line();
    // With idle at 2 s, the connection is still open after 1 s and closed within the next 3 s.
    EXPECT_FALSE(client.waitClosed(1000));
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_TRUE(listensAgain());
}

TEST_F(Pop3Server, ASlowReaderOfALargeMessageIsNotIdle)
{
    // The whole RETR takes longer than the idle bound; the bound counts from the client's last read,
    // so the command after it is still answered. The client's receive buffer is kept small, so what
    // the kernels hold for it is read well within the bound.
    timings.idle = 1500ms;
    addValidMessage(fx, QStringLiteral("big.txt"), storedOfSize(16 * 1024 * 1024));
    startServers();
    ScriptedPeer client;
    logIn(client);
    client.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    client.socket().setReadBufferSize(64 * 1024);
    client.send("RETR 1\r\n");
    QByteArray tail;
    qint64 received = 0;
    // Reads up to 64 KiB at a time with 10 ms pauses, keeping only the last five bytes to spot the
    // terminator. The loop ends on the terminator, after 5 s with nothing to read, on an empty
    // read, or after 100000 reads.
    for (int reads = 0; reads < 100000 && !tail.endsWith("\r\n.\r\n"); ++reads) {
        if (!waitUntil([&] { return client.socket().bytesAvailable() > 0 ||
                                    client.socket().state() != QAbstractSocket::ConnectedState; }, 5000))
            break;
        const QByteArray piece = client.socket().read(64 * 1024);
        if (piece.isEmpty())
            break;
        received += piece.size();
        tail = (tail + piece).right(5);
        waitUntil([] { return false; }, 10);
    }
    EXPECT_TRUE(tail.endsWith("\r\n.\r\n")) << "received " << received;
    // 16 * 1024 * 1024 = 16777216.
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 1 16777216\r\n") << "the session is still open after the RETR";
}

TEST_F(Pop3Server, AWaitingClientThatGaveUpIsDroppedQuietly)
{
    startServers();
    ScriptedPeer first;
    logIn(first);
    // While the first session is open, three clients connect and leave unserved: the first by
    // reset, the other two by a normal close.
    for (int i = 0; i < 3; ++i) {
        ScriptedPeer quitter;
        ASSERT_TRUE(quitter.connectTo(port()));
        if (i == 0)
            quitter.abort();
        else
            quitter.close();
        quitter.waitClosed();
    }
    ScriptedPeer patient;
    ASSERT_TRUE(patient.connectTo(port()));
    // The 100 ms wait leaves patient queued before the first session ends.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(ask(first, "QUIT\r\n"), "+OK bob VividUved POP3 server signing off.\r\n");
    first.close();
    EXPECT_EQ(patient.line(), "+OK The Ostrela mail server is ready.\r\n") << "the one still waiting is served";
    EXPECT_TRUE(servers->pop3().isListening()) << "the listener stays open";
    // Clients that leave while waiting are not logged as a hack attempt, and they raise no prompt.
    EXPECT_FALSE(fx.readFile(QStringLiteral("log.txt")).contains("Hack attempt"));
    EXPECT_TRUE(fx.prompts.asked.isEmpty());
}

TEST_F(Pop3Server, AnEndlessLineIsAnsweredWithErrAndTheSessionGoesOn)
{
    startServers();
    ScriptedPeer client;
    logIn(client);
    // Sixty-four chunks of 64 KiB make 4 MiB with no line end. Each chunk is sent only after the
    // previous one has left the socket.
    const QByteArray chunk(64 * 1024, 'A');
    for (int i = 0; i < 64; ++i) {
        client.send(chunk);
        waitUntil([&] { return client.socket().bytesToWrite() == 0; }, 2000);
    }
    EXPECT_EQ(client.drain(100), "") << "no reply before the line ends";
    client.send("\r\nSTAT\r\n");
    // The overlong line gets one -ERR, and then STAT is answered normally.
    EXPECT_EQ(client.line(), "-ERR\r\n");
    EXPECT_EQ(client.line(), "+OK 0 0\r\n");
    // The echo of the 4 MiB line keeps the pane shorter than pop3EchoClear plus maxLine.
    EXPECT_LT(ctx().downstreamPane.length(), pop3EchoClear + Pop3Session::maxLine);
}

TEST_F(Pop3Server, AClientThatVanishesInTheMiddleOfARetrEndsOnlyItsSession)
{
    addValidMessage(fx, QStringLiteral("big.txt"), storedOfSize(8 * 1024 * 1024));
    startServers();
    {
        ScriptedPeer client;
        logIn(client);
        client.send("RETR 1\r\n");
        // Waits until part of the body has arrived, then resets in the middle of the transfer.
        client.readUntil("xxxxxxxxxx");
        client.abort();
    }
    // The longer 5 s wait gives the server time to notice the reset during its send.
    ASSERT_TRUE(listensAgain(5000));
    ScriptedPeer again;
    logIn(again);
    // The message is still there for the next session.
    EXPECT_EQ(ask(again, "STAT\r\n").left(6), "+OK 1 ");
}

TEST_F(Pop3Server, ManyConnectionsInARowAreServedOneAtATime)
{
    startServers();
    int greeted = 0;
    for (int i = 0; i < 200; ++i) {
        // Each client connects only after the server is listening again and resets right after the
        // greeting. All 200 must be greeted.
        if (!waitUntil([this] { return servers->pop3State() == LocalServers::Listening; }, 3000))
            break;
        ScriptedPeer client;
        if (!client.connectTo(port()))
            continue;
        if (client.line() == "+OK The Ostrela mail server is ready.\r\n")
            ++greeted;
        client.abort();
    }
    EXPECT_EQ(greeted, 200);
    EXPECT_TRUE(listensAgain());
}

TEST_F(Pop3Server, ASecondClientWaitsUntilTheSessionBeforeItEnds)
{
    startServers();
    ScriptedPeer first;
    logIn(first);
    ScriptedPeer second;
    ASSERT_TRUE(second.connectTo(port()));
    // The second connection is accepted, but it gets no greeting while the first session is open.
    EXPECT_EQ(second.drain(300), "") << "no greeting while another session is open";
    EXPECT_EQ(ask(first, "STAT\r\n"), "+OK 0 0\r\n");
    first.send("QUIT\r\n");
    first.line();
    first.close();
    // The greeting comes once the first client has quit and closed.
    EXPECT_EQ(second.line(), "+OK The Ostrela mail server is ready.\r\n");
}

TEST_F(Pop3Server, AMailProgramThatReconnectsAtOnceIsServed)
{
    startServers();
    for (int i = 0; i < 20; ++i) {
        ScriptedPeer client;
        ASSERT_TRUE(client.connectTo(port()));
        ASSERT_EQ(client.line(), "+OK The Ostrela mail server is ready.\r\n");
        // CAPA before login gets -ERR. Each client then resets at once, twenty times in a row.
        client.send("CAPA\r\n");
        ASSERT_EQ(client.line(), "-ERR\r\n");
        client.abort();
    }
}

TEST_F(Pop3Server, ShuttingDownInTheMiddleOfARetrLeavesNothingBehind)
{
    addValidMessage(fx, QStringLiteral("big.txt"), storedOfSize(8 * 1024 * 1024));
    startServers();
    ScriptedPeer client;
    logIn(client);
    client.send("RETR 1\r\n");
    client.readUntil("xxxxxxxxxx");
    // The client reads no more: the session waits for its send buffer to drain.
    waitUntil([] { return false; }, 200);
    // Destroying the servers while the send is stalled must still close the client's connection.
    servers.reset();
    EXPECT_TRUE(client.waitClosed());
    // The last pause lets any queued events run after the servers are gone.
    waitUntil([] { return false; }, 200);
}

TEST_F(Pop3Server, CloseAllEndsASessionAndNothingListensAfterwards)
{
    startServers();
    ScriptedPeer client;
    logIn(client);
    servers->closeAll();
    EXPECT_EQ(servers->pop3State(), LocalServers::Closed);
    EXPECT_TRUE(client.waitClosed());
    // After closeAll, another start leaves the POP3 listener Closed.
    runTask(servers->startDownstreamListen());
    EXPECT_EQ(servers->pop3State(), LocalServers::Closed);
}

TEST_F(Pop3Server, AListenFailureIsLoggedEachTimeAndToldOnce)
{
    QTcpServer squatter;
    // Another listener takes the POP3 port first, so the server's listen fails.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port()));
    fx.prompts.expect(QStringLiteral("The local POP3 server cannot listen on port ") + ctx().config.Pop3LocalPort +
                      QStringLiteral(": "));
    servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()), timings);
    runTask(servers->startDownstreamListen());
    EXPECT_EQ(servers->pop3State(), LocalServers::Closed);
    EXPECT_TRUE(servers->relay().isListening()) << "the relay listens all the same";
    // The watchdog's retries are logged, not told again.
    runTask(servers->startDownstreamListen());
    runTask(servers->startDownstreamListen());
    const QByteArray log = fx.readFile(QStringLiteral("log.txt"));
    // Each of the three attempts writes one entry under startDownstreamListen, but only the first
    // raises a box.
    EXPECT_EQ(log.count("startDownstreamListen\r\n"), 3) << log.toStdString();
    EXPECT_TRUE(log.contains("Winsock Error: ")) << log.toStdString();
    ASSERT_EQ(fx.prompts.asked.size(), 1);
    // The box gives the reason the log gives.
    const qsizetype at = log.indexOf("startDownstreamListen\r\n") + 23;
    const QString reason = QString::fromLatin1(log.mid(at, log.indexOf("\r\n", at) - at));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(fx.prompts.asked[0].box.text.contains(reason)) << fx.prompts.asked[0].box.text.toStdString();
    // Once the port is free, the next try listens.
    squatter.close();
    // Once the port is free, the same call now succeeds.
    runTask(servers->startDownstreamListen());
    EXPECT_EQ(servers->pop3State(), LocalServers::Listening);
}

TEST_F(Pop3Server, BothListenersFailingAreToldInOneBox)
{
    QTcpServer pop3Squatter;
    QTcpServer smtpSquatter;
    ASSERT_TRUE(pop3Squatter.listen(QHostAddress::LocalHost, port()));
    ASSERT_TRUE(smtpSquatter.listen(QHostAddress::LocalHost, ctx().config.SmtpLocalPort.toUShort()));
    // Both listens fail in one start. The single box names the SMTP port and also holds the POP3
    // line.
    fx.prompts.expect(QStringLiteral("The local SMTP server cannot listen on port ") + ctx().config.SmtpLocalPort);
    servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()), timings);
    runTask(servers->startDownstreamListen());
    ASSERT_EQ(fx.prompts.asked.size(), 1);
    EXPECT_TRUE(fx.prompts.asked[0].box.text.contains(QStringLiteral("The local POP3 server cannot listen on port ") +
                                                      ctx().config.Pop3LocalPort));
}

TEST_F(Pop3Server, AChangedPortTakesEffectAtTheSaveWithoutCuttingASession)
{
    addValidMessage(fx, QStringLiteral("m1.txt"), storedOfSize(100));
    startServers();
    ScriptedPeer client;
    logIn(client);
    const quint16 oldPort = port();
    const quint16 newPop3 = freeTcpPort();
    const quint16 newSmtp = freeTcpPort();
    ctx().config.Pop3LocalPort = QString::number(newPop3);
    ctx().config.SmtpLocalPort = QString::number(newSmtp);
    // The dialog values are set to the new ports too, so that saveSettings sees the change.
    ctx().dialog.pop3LocalPort = ctx().config.Pop3LocalPort;
    ctx().dialog.smtpLocalPort = ctx().config.SmtpLocalPort;
    saveSettings(ctx());
    // Saving moves both listeners to the new ports, while the session on the old port goes on.
    EXPECT_EQ(servers->pop3().listeningPort(), newPop3);
    EXPECT_EQ(servers->relay().listeningPort(), newSmtp);
    EXPECT_EQ(ask(client, "STAT\r\n"), "+OK 1 100\r\n") << "the session goes on";
    ScriptedPeer stale;
    EXPECT_FALSE(stale.connectTo(oldPort)) << "nothing listens on the old port";
    ScriptedPeer waiting;
    ASSERT_TRUE(waiting.connectTo(newPop3));
    EXPECT_EQ(ask(client, "QUIT\r\n"), "+OK bob VividUved POP3 server signing off.\r\n");
    client.close();
    // A client queued on the new port is greeted once the old session has quit and closed.
    EXPECT_EQ(waiting.line(), "+OK The Ostrela mail server is ready.\r\n");
    ScriptedPeer relayClient;
    EXPECT_TRUE(relayClient.connectTo(newSmtp));
}

// ---------------------------------------------------------------------------------------------
// Peers on other computers

// Prompts that also record what was put on the clipboard.
class ClipboardPrompts : public ScriptedPrompts {
public:
    void setClipboardText(const QString &text) override { clipboard.append(text); }
    QStringList clipboard;
};

TEST_F(Pop3Server, APeerOnAnotherAddressIsRefusedLoggedAndAskedAbout)
{
    const QHostAddress other = otherLocalAddress();
    if (other.isNull())
        GTEST_SKIP() << "this computer has no address besides loopback";
    ClipboardPrompts prompts;
    // A separate context with its own prompts, so the expected boxes are checked against that
    // object.
    Context probeCtx(fx.dir.path(), &prompts);
    probeCtx.config = ctx().config;
    prompts.expect(QStringLiteral("SMTP probe code 1 - local/remote ") + other.toString() + u'/' + other.toString());
    // Two prompts are expected in order: a notice naming the address, then a WHOIS question
    // answered Yes.
    prompts.expect(QStringLiteral("Perform a WHOIS lookup on ") + other.toString() + u'?', Prompts::Answer::Yes);
    DownstreamServers probed(probeCtx, test::databaseOf(probeCtx), timings);
    // Listening on every IPv4 address lets a connection from a non-loopback address reach the
    // server.
    probed.setListenAddress(QHostAddress::AnyIPv4);
    runTask(probed.startDownstreamListen());
    ScriptedPeer probe;
    // The refusal may close the connection before the connect is even reported here.
    probe.socket().connectToHost(other, port());
    EXPECT_TRUE(probe.waitClosed());
    EXPECT_EQ(probe.drain(50), "") << "no greeting";
    const QString entry = QStringLiteral("Hack attempt code 1 - local/remote ") + other.toString() + u'/' +
                          other.toString() + QStringLiteral("\r\n");
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains(entry.toLatin1()));
    EXPECT_TRUE(waitUntil([&] { return prompts.asked.size() == 2; }));
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(prompts.asked[0].box.icon, Prompts::Icon::Critical);
    EXPECT_EQ(prompts.asked[1].box.buttons, Prompts::Buttons::YesNo);
    // Answering Yes puts the address on the clipboard and shows the WHOIS window.
    EXPECT_EQ(prompts.clipboard.last(), other.toString());
    EXPECT_EQ(prompts.shown, QList<Prompts::Window>{Prompts::Window::Whois});
    // After the refusal, the listener must be open again within the watchdog interval plus one
    // second.
    EXPECT_TRUE(waitUntil([&] { return probed.pop3State() == LocalServers::Listening; },
                          int(timings.watchdog.count()) + 1000))
        << "the watchdog opens the listener again";
    prompts.verifyAllAsked();
}

TEST_F(Pop3Server, TheDefaultListenerTakesNoConnectionFromAnotherAddress)
{
    const QHostAddress other = otherLocalAddress();
    if (other.isNull())
        GTEST_SKIP() << "this computer has no address besides loopback";
    startServers();
    ScriptedPeer probe;
    // With the default listen address, a connection from the other address does not succeed.
    EXPECT_FALSE(probe.connectTo(port(), other));
}

} // namespace
