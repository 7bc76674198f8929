/*
 * Checks SmtpInspector, which watches the mail program's side of an SMTP session and the real
 * server's replies and reports in a Found the text to echo, the receivers and whether QUIT came.
 * Each table scenario lists client and server steps in order. run feeds the client steps to
 * feedClient with one shared Found and the server steps to feedServer, so a server reply such as
 * 354 or 220 can change how later client bytes are read. Every scenario runs twice, whole and byte
 * by byte, so the results must not depend on how the stream is split. Two further tests check that
 * an overlong command line and message text of any size are not held in memory.
 */
#include "servers/SmtpInspector.h"

#include <gtest/gtest.h>

#include <QList>

using namespace ostrela;

namespace {

// One side's bytes in the order they pass: C for the mail program, S for the real server.
struct Step {
    // 'C' sends the bytes to feedClient; any other value sends them to feedServer.
    char side;
    QByteArray bytes;
};

struct Scenario {
    const char *name;
    QList<Step> steps;
    // The whole echo expected after every step. The table shows that once a transaction's first
    // RCPT TO is echoed, nothing else is echoed until the next MAIL FROM.
    QByteArray echo;
    // Receivers in arrival order, kept as written, so a bracketed address keeps its angle
    // brackets.
    QList<QByteArray> receivers;
    bool quit;
};

// Each call builds a fresh inspector and Found, so the whole pass and the byte-by-byte pass share
// no state.
SmtpInspector::Found run(const Scenario &s, bool byteAtATime)
{
    SmtpInspector inspector;
    SmtpInspector::Found found;
    for (const Step &step : s.steps) {
        // For the 9-byte step "EHLO me\r\n", n is 9 in whole mode, which gives one slice, and 1 in
        // byte mode, which gives nine slices.
        const qsizetype n = byteAtATime ? 1 : std::max<qsizetype>(step.bytes.size(), 1);
        for (qsizetype i = 0; i < step.bytes.size(); i += n) {
            // The min trims the last slice so that it never reaches past the end of the step.
            const QByteArrayView piece = QByteArrayView(step.bytes).sliced(i, std::min(n, step.bytes.size() - i));
            if (step.side == 'C')
                inspector.feedClient(piece, found);
            else
                inspector.feedServer(piece);
        }
    }
    return found;
}

// In the BDAT case the chunk size 15 covers exactly "RCPT TO:<e@x>\r\n", so that receiver is
// neither echoed nor counted and the QUIT after it is read as a command again.
const Scenario kScenarios[] = {
    {"receiver in angle brackets",
     {{'C', "EHLO me\r\n"}, {'C', "MAIL FROM:<me@here.example>\r\n"}, {'C', "RCPT TO:<you@there.example>\r\n"}},
     "EHLO me\r\nMAIL FROM:<me@here.example>\r\nRCPT TO:<you@there.example>\r\n",
     {"<you@there.example>"},
     false},
    {"receiver after a blank, without brackets",
     {{'C', "MAIL FROM:<a@x>\r\n"}, {'C', "RCPT TO: you@there.example  \r\n"}},
     "MAIL FROM:<a@x>\r\nRCPT TO: you@there.example  \r\n",
     {"you@there.example"},
     false},
    {"command words in any case",
     {{'C', "mail from:<a@x>\r\n"}, {'C', "rcpt to:<b@x>\r\n"}, {'C', "Rcpt To:<c@x>\r\n"}},
     "mail from:<a@x>\r\nrcpt to:<b@x>\r\n",
     {"<b@x>", "<c@x>"},
     false},
    {"QUIT counts in upper case only",
     {{'C', "quit\r\n"}, {'C', "Quit\r\n"}},
     "quit\r\nQuit\r\n",
     {},
     false},
    {"QUIT in upper case",
     {{'C', "HELO me\r\n"}, {'C', "QUIT\r\n"}},
     "HELO me\r\nQUIT\r\n",
     {},
     true},
    {"further receivers, DATA, the text and QUIT are not shown; the next MAIL FROM shows again",
     {{'C', "MAIL FROM:<a@x>\r\n"}, {'C', "RCPT TO:<b@x>\r\n"}, {'C', "RCPT TO:<c@x>\r\n"}, {'C', "DATA\r\n"},
      {'S', "354 go ahead\r\n"}, {'C', "Subject: hi\r\n\r\ntext\r\n.\r\n"}, {'S', "250 queued\r\n"},
      {'C', "MAIL FROM:<a@x>\r\n"}, {'C', "RCPT TO:<d@x>\r\n"}, {'C', "QUIT\r\n"}},
     "MAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nRCPT TO:<d@x>\r\n",
     {"<b@x>", "<c@x>", "<d@x>"},
     true},
    {"every command of a pipelined block is inspected",
     {{'C', "MAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nRCPT TO:<c@x>\r\nDATA\r\n"}},
     "MAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\n",
     {"<b@x>", "<c@x>"},
     false},
    {"the message text is never inspected",
     {{'C', "MAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\nDATA\r\n"}, {'S', "250 ok\r\n250 ok\r\n354 send\r\n"},
      {'C', "RCPT TO:<evil@x>\r\nMAIL FROM:<z@x>\r\nQUIT\r\n..\r\n.x\r\n\r\n.\r\n"}, {'S', "250 queued\r\n"},
      {'C', "QUIT\r\n"}},
     "MAIL FROM:<a@x>\r\nRCPT TO:<b@x>\r\n",
     {"<b@x>"},
     true},
    {"a refused DATA leaves command mode",
     {{'C', "DATA\r\n"}, {'S', "554 no valid recipients\r\n"}, {'C', "RCPT TO:<b@x>\r\n"}},
     "DATA\r\nRCPT TO:<b@x>\r\n",
     {"<b@x>"},
     false},
    {"354 on a continuation line does not start the text",
     {{'S', "354-odd\r\n"}, {'C', "RCPT TO:<b@x>\r\n"}},
     "RCPT TO:<b@x>\r\n",
     {"<b@x>"},
     false},
    {"AUTH LOGIN and its exchange are masked",
     {{'C', "EHLO me\r\n"}, {'C', "AUTH LOGIN\r\n"}, {'S', "334 VXNlcm5hbWU6\r\n"}, {'C', "Ym9i\r\n"},
      {'S', "334 UGFzc3dvcmQ6\r\n"}, {'C', "c2VjcmV0\r\n"}, {'S', "235 ok\r\n"}, {'C', "MAIL FROM:<a@x>\r\n"}},
     "EHLO me\r\nAUTH **PRIVATE**\r\nAUTH **PRIVATE**\r\nAUTH **PRIVATE**\r\nMAIL FROM:<a@x>\r\n",
     {},
     false},
    {"AUTH in any case with its secret on the line",
     {{'C', "auth plain AGJvYgBzZWNyZXQ=\r\n"}, {'S', "235 ok\r\n"}, {'C', "NOOP\r\n"}},
     "AUTH **PRIVATE**\r\nNOOP\r\n",
     {},
     false},
    {"after an accepted STARTTLS nothing is read",
     {{'C', "STARTTLS\r\n"}, {'S', "220 go ahead\r\n"}, {'C', "RCPT TO:<b@x>\r\nQUIT\r\n"}},
     "STARTTLS\r\n",
     {},
     false},
    {"a refused STARTTLS changes nothing",
     {{'C', "starttls\r\n"}, {'S', "454 not now\r\n"}, {'C', "RCPT TO:<b@x>\r\n"}},
     "starttls\r\nRCPT TO:<b@x>\r\n",
     {"<b@x>"},
     false},
    {"the bytes of a BDAT chunk are not read",
     {{'C', "BDAT 15 LAST\r\nRCPT TO:<e@x>\r\nQUIT\r\n"}},
     "BDAT 15 LAST\r\nQUIT\r\n",
     {},
     true},
    {"bare LF line ends",
     {{'C', "MAIL FROM:<a@x>\nRCPT TO:<b@x>\n"}},
     "MAIL FROM:<a@x>\nRCPT TO:<b@x>\n",
     {"<b@x>"},
     false},
};

class Inspect : public testing::TestWithParam<Scenario> {};

TEST_P(Inspect, WholeAndByteAtATime)
{
    const Scenario &s = GetParam();
    // Both splittings are checked against the same expectations, and a failure in byte mode is
    // tagged " (bytes)".
    for (const bool byByte : {false, true}) {
        const SmtpInspector::Found found = run(s, byByte);
        EXPECT_EQ(found.echo, s.echo) << s.name << (byByte ? " (bytes)" : "");
        EXPECT_EQ(found.receivers, s.receivers) << s.name << (byByte ? " (bytes)" : "");
        EXPECT_EQ(found.quit, s.quit) << s.name << (byByte ? " (bytes)" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Inspect, testing::ValuesIn(kScenarios));

// After "RCPT TO:<" the test sends 10,000 pieces of 1,000 bytes, 10,000,000 bytes in all, before
// the line ends.
TEST(SmtpInspectorBounds, AnEndlessCommandLineIsNotHeldAndNotInspected)
{
    SmtpInspector inspector;
    SmtpInspector::Found found;
    inspector.feedClient("RCPT TO:<", found);
    for (int i = 0; i < 10000; ++i)
        inspector.feedClient(QByteArray(1000, 'a'), found);
    inspector.feedClient(">\r\nRCPT TO:<ok@x>\r\n", found);
    // Only the following short line's receiver is found, so the overlong line is dropped whole
    // rather than cut and read.
    EXPECT_EQ(found.receivers, QList<QByteArray>{"<ok@x>"});
    EXPECT_LE(found.echo.size(), SmtpInspector::maxCommandLine + 64);
}

// The text is 1,000 lines of 10,002 bytes each; the mode must stay Data throughout and return to
// Command only at the lone ".\r\n".
TEST(SmtpInspectorBounds, MessageTextOfAnySizePassesWithoutBeingHeld)
{
    SmtpInspector inspector;
    SmtpInspector::Found found;
    inspector.feedClient("DATA\r\n", found);
    inspector.feedServer("354 go\r\n");
    for (int i = 0; i < 1000; ++i)
        inspector.feedClient(QByteArray(10000, 'z') + "\r\n", found);
    EXPECT_EQ(inspector.mode(), SmtpInspector::Mode::Data);
    inspector.feedClient(".\r\n", found);
    EXPECT_EQ(inspector.mode(), SmtpInspector::Mode::Command);
}

} // namespace
