// The retrieval client's pure parts: the STAT count, the end of a RETR reply fed whole and a byte at
// a time, message file names and their writer, the monitor echo's trimming.

#include "mail/MessageFile.h"
#include "mail/Pop3Reply.h"
#include "mail/UpstreamEcho.h"
#include "base/TextPane.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

using namespace ostrela;

// --- STAT -------------------------------------------------------------------------------------------

struct StatCase {
    // Raw STAT reply bytes.
    QByteArray reply;
    // The count parseStatCount should return.
    int count;
};

// The count is the number after '+OK ', read loosely. Extra blanks before it are skipped and a
// fraction rounds half to even (12.5 to 12, 13.5 to 14). Words after the size are ignored, and a
// count past int's range is clamped to INT_MAX.
TEST(ParseStatCount, Counts)
{
    const StatCase cases[] = {
        {"+OK 12 34567", 12},
        {"+OK 12 34567\r\n", 12},
        {"+OK 5 100\r\n", 5},
        {"+OK 0 0\r\n", 0},
        {"+OK 9999 1\r\n", 9999},
        {"+OK  7 1\r\n", 7},          // a second blank before the count
        {"+OK 12.5 3\r\n", 12},       // halves round to even
        {"+OK 13.5 3\r\n", 14},
        {"+OK 1 2 (extra words)\r\n", 1},
        {"+OK 123456789012 1\r\n", INT_MAX},
    };
    for (const StatCase &c : cases)
        EXPECT_EQ(parseStatCount(c.reply), c.count) << c.reply.toStdString();
}

// Any reply that is not '+OK' followed by a count and a size, including every '-ERR' form, returns
// 0, the same value an empty mailbox gives.
TEST(ParseStatCount, CountsZeroForWhatIsNoCount)
{
    const QByteArray replies[] = {
        "",
        "+OK",
        "+OK ",
        "+OK 12",                  // no space at or after the sixth character
        "+OK 12\r\n",
        "-ERR",
        "-ERR Authentication failed.\r\n",
        "-ERR [AUTH] Authentication failed.\r\n",
        "garbage text\r\n",
        "+OK many messages\r\n",
    };
    for (const QByteArray &r : replies)
        EXPECT_EQ(parseStatCount(r), 0) << r.toStdString();
}

// parseLooseNumber reads a leading number and skips blanks anywhere, so '1 2' gives 12. It stops
// at the first other character, so '-3x' gives -3 and '1e' gives 1. It accepts exponents and a
// leading '.', and text with no digits gives 0.
TEST(LeadingNumber, ReadsTheWayBasicDid)
{
    const struct {
        QByteArray text;
        double value;
    } cases[] = {{"12", 12}, {" 12", 12}, {"1 2", 12}, {"-3x", -3}, {"2.5", 2.5}, {"1e3", 1000}, {"1e", 1},
                 {"abc", 0}, {"", 0}, {".5", 0.5}, {"+", 0}, {"\t7\n", 7}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(parseLooseNumber(c.text), c.value) << c.text.toStdString();
}

// --- the end of a RETR reply -------------------------------------------------------------------------------

namespace {

// Feeds `bytes` in pieces of `size`; returns where the reply ended (absolute offset) or -1.
qsizetype feedInPieces(RetrReplyScanner &scanner, const QByteArray &bytes, qsizetype size)
{
    // Hands the scanner at most `size` bytes at a time; the last piece is whatever remains.
    for (qsizetype at = 0; at < bytes.size(); at += size) {
        const QByteArrayView piece = QByteArrayView(bytes).sliced(at, qMin(size, bytes.size() - at));
        const qsizetype end = scanner.feed(piece);
        // feed reports the end relative to the current piece, and adding `at` turns it into an
        // offset in the whole stream. Bytes after the end are never fed.
        if (end >= 0)
            return at + end;
    }
    return -1;
}

// Feeds `bytes` split once at `split`.
qsizetype feedSplit(RetrReplyScanner &scanner, const QByteArray &bytes, qsizetype split)
{
    const qsizetype first = scanner.feed(QByteArrayView(bytes).first(split));
    if (first >= 0)
        return first;
    const qsizetype second = scanner.feed(QByteArrayView(bytes).sliced(split));
    // An end found in the second piece is shifted by the first piece's length.
    return second < 0 ? -1 : split + second;
}

} // namespace

struct ReplyCase {
    const char *name;
    QByteArray reply;  // the whole reply
    // Bytes after the reply that must not be counted into it.
    QByteArray after;  // bytes that follow it in the stream
    // Expected refused(). The cases show that a '-ERR' reply ends at its first CR LF.
    bool refused;
};

// Only CR LF '.' CR LF ends a reply. A stuffed '..' line, '.a', '. ' and a '.' between bare LFs
// are ordinary body lines.
const ReplyCase completeReplies[] = {
    {"empty_message", "+OK\r\n.\r\n", "", false},
    {"plain", "+OK 3 octets\r\nabc\r\n.\r\n", "", false},
    {"stuffed_lines", "+OK\r\n..\r\n...\r\n..x\r\nend\r\n.\r\n", "", false},
    {"followed_by_the_next_reply", "+OK\r\nline\r\n.\r\n", "+OK message deleted\r\n", false},
    {"dot_at_line_start_not_alone", "+OK\r\n.a\r\n. \r\n.\r\n", "", false},
    {"bare_lf_inside", "+OK\r\na\nb\n.\nc\r\n.\r\n", "", false},
    {"refusal", "-ERR no such message\r\n", "", true},
    {"refusal_then_more", "-ERR locked\r\n", "+OK\r\n", true},
};

// One whole feed, several piece sizes and every split point must all give the same end. The state
// kept between feeds must therefore recognise a terminator that is cut after any of its bytes.
TEST(RetrReplyScanner, FindsTheEndFedWholeByteByByteAndSplitAnywhere)
{
    for (const ReplyCase &c : completeReplies) {
        const QByteArray stream = c.reply + c.after;
        SCOPED_TRACE(c.name);
        {
            RetrReplyScanner s;
            EXPECT_EQ(s.feed(stream), c.reply.size());
            EXPECT_EQ(s.refused(), c.refused);
        }
        for (qsizetype size : {1, 2, 3, 4, 5, 7}) {
            RetrReplyScanner s;
            EXPECT_EQ(feedInPieces(s, stream, size), c.reply.size()) << "pieces of " << size;
        }
        // Starts at 1 because a split at 0 would feed an empty first piece.
        for (qsizetype split = 1; split < stream.size(); ++split) {
            RetrReplyScanner s;
            EXPECT_EQ(feedSplit(s, stream, split), c.reply.size()) << "split at " << split;
        }
    }
}

// Each text stops short of a terminator, so feed returns -1 both for one whole feed and for a byte
// at a time. '+OK.\r\n' shows that the dot must begin a line after the status line.
TEST(RetrReplyScanner, IncompleteRepliesNeverEnd)
{
    const QByteArray incomplete[] = {
        "+OK\r\n",
        "+OK\r\nabc\r\n.",
        "+OK\r\nabc\r\n.\r",
        "+OK\r\n..\r\n",
        "+OK\r\nabc\n.\n",    // bare LF is no line end for the terminator
        "+OK\r\nabc\r\n. \r\n",
        "-ERR without line end",
        "+OK.\r\n",
    };
    for (const QByteArray &bytes : incomplete) {
        RetrReplyScanner whole;
        EXPECT_EQ(whole.feed(bytes), -1) << bytes.toStdString();
        RetrReplyScanner bytewise;
        EXPECT_EQ(feedInPieces(bytewise, bytes, 1), -1) << bytes.toStdString();
    }
}

TEST(RetrReplyScanner, LargeReplyIsScannedInLinearTime)
{
    // 64 MiB in 1-byte and 1 MiB pieces alike: the scanner keeps only four bytes between pieces.
    QByteArray body(64 * 1024 * 1024, 'a');
    // A CR LF every hundred bytes gives many line starts, and at each one the scanner must check
    // for a lone dot.
    for (qsizetype i = 100; i < body.size(); i += 100) {
        body[i - 2] = '\r';
        body[i - 1] = '\n';
    }
    // The body ends in CR LF, so the '.\r\n' appended after it completes the terminator.
    body[body.size() - 2] = '\r';
    body[body.size() - 1] = '\n';
    const QByteArray reply = "+OK\r\n" + body + ".\r\n";
    // What makes the time linear: the scanner keeps no copy of what it has seen (its whole state is
    // a few bytes, whatever the reply's length), so a piece costs its own length and four bytes.
    static_assert(sizeof(RetrReplyScanner) <= 32);
    RetrReplyScanner s;
    // The end equals the reply's size, because the body lines are all 'a' and none of them is
    // taken for the terminator.
    EXPECT_EQ(feedInPieces(s, reply, 1024 * 1024), reply.size());
    EXPECT_EQ(s.bytesSeen(), reply.size());
    // Eight million pieces of one byte each (the body cut after a line end): with work per piece
    // growing with what came before, this would not end within the test's time-out.
    const QByteArray eightMB = "+OK\r\n" + body.first(8388600) + ".\r\n";
    RetrReplyScanner bytewise;
    EXPECT_EQ(feedInPieces(bytewise, eightMB, 1), eightMB.size());
    EXPECT_EQ(bytewise.bytesSeen(), eightMB.size());
}

// peerTextForLog keeps the first line only and replaces the given secret with **PRIVATE**. It
// turns control bytes, here ESC and NUL, into '?' and cuts the result to the optional length, 200
// in the last case.
TEST(PeerTextForLog, FirstLineCleanedCutAndSecretHidden)
{
    EXPECT_EQ(peerTextForLog("-ERR bad\r\nsecond line", QString()), QStringLiteral("-ERR bad"));
    EXPECT_EQ(peerTextForLog("-ERR pw hunter2 wrong\r\n", QStringLiteral("hunter2")),
              QStringLiteral("-ERR pw **PRIVATE** wrong"));
    EXPECT_EQ(peerTextForLog(QByteArray("-ERR \x1b[31m\0x", 12), QString()), QStringLiteral("-ERR ?[31m?x"));
    EXPECT_EQ(peerTextForLog(QByteArray(500, 'x'), QString(), 200).size(), 200);
}

// --- message file names --------------------------------------------------------------------------------

TEST(MessageFileName, FollowsTheDateAndSecondsFormat)
{
    // A name is month_day_year, then the seconds since midnight as single-precision text, then
    // '.txt'. For example, 12:34:56.520 is 45296.52 seconds, giving '12_14_200345296.52.txt'.
    const struct {
        QDateTime when;
        const char *name;
    } cases[] = {
        {QDateTime(QDate(2003, 12, 14), QTime(12, 34, 56, 520)), "12_14_200345296.52.txt"},
        {QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "1_1_20240.txt"},
        {QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 1)), "1_1_20240.001.txt"},
        {QDateTime(QDate(2024, 7, 4), QTime(23, 59, 59, 999)), "7_4_202486400.txt"}, // rounds in single precision
        {QDateTime(QDate(2024, 7, 4), QTime(1, 0, 0, 500)), "7_4_20243600.5.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageFileName(c.when), QString::fromLatin1(c.name));
}

// Prints a float in the fewest digits that read back as the same value, with no '.0' on whole
// numbers.
TEST(MessageFileName, ShortestSinglePrecisionText)
{
    EXPECT_EQ(shortestFloatText(45296.52f), QStringLiteral("45296.52"));
    EXPECT_EQ(shortestFloatText(0.f), QStringLiteral("0"));
    EXPECT_EQ(shortestFloatText(86399.99f), QStringLiteral("86399.99"));
    EXPECT_EQ(shortestFloatText(60.25f), QStringLiteral("60.25"));
}

// nextSecondsForClash moves to a larger float, less than 0.01 s away at this size, and the name
// built from it differs from the first name.
TEST(MessageFileName, AClashStepsToTheNextSinglePrecisionValue)
{
    const float s = 45296.52f;
    const float next = nextSecondsForClash(s);
    EXPECT_GT(next, s);
    EXPECT_LT(next - s, 0.01f);
    const QString a = messageFileName(QDate(2003, 12, 14), s);
    const QString b = messageFileName(QDate(2003, 12, 14), next);
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.startsWith(QStringLiteral("12_14_200345296.5"))) << b.toStdString();
}

// begin writes to the final name plus '.part', and commit renames that file to the final name, so
// no '*.txt' listing sees a half-written message.
TEST(MessageFileWriter, CommitsACompleteFileUnderItsFinalName)
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2003, 12, 14), QTime(12, 34, 56, 520));
    MessageFileWriter w(dir.path());
    ASSERT_TRUE(w.begin(when));
    // Until committed, only the part file exists, and it is no *.txt.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("12_14_200345296.52.txt.part")});
    ASSERT_TRUE(w.append("+OK\r\n"));
    ASSERT_TRUE(w.append(".\r\n"));
    // size counts the bytes appended: 5 + 3.
    EXPECT_EQ(w.size(), 8);
    ASSERT_TRUE(w.commit()) << w.errorString().toStdString();
    EXPECT_EQ(w.finalPath(), QDir(dir.path()).filePath(QStringLiteral("12_14_200345296.52.txt")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("12_14_200345296.52.txt")});
    QFile f(w.finalPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("+OK\r\n.\r\n"));
}

// Two writers start at the same moment, and a file already holds that name. Each writer commits
// under a different name, and the older file keeps its content, giving three *.txt files.
TEST(MessageFileWriter, NeverReplacesAFileOfTheSameMoment)
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2003, 12, 14), QTime(12, 34, 56, 520));
    {
        QFile existing(QDir(dir.path()).filePath(QStringLiteral("12_14_200345296.52.txt")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("older");
    }
    MessageFileWriter a(dir.path());
    MessageFileWriter b(dir.path());
    ASSERT_TRUE(a.begin(when));
    ASSERT_TRUE(b.begin(when));
    a.append("A");
    b.append("B");
    ASSERT_TRUE(b.commit());
    ASSERT_TRUE(a.commit());
    const QStringList names = QDir(dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    EXPECT_EQ(names.size(), 3);
    EXPECT_NE(a.finalPath(), b.finalPath());
    QFile older(QDir(dir.path()).filePath(QStringLiteral("12_14_200345296.52.txt")));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older"));
}

TEST(MessageFileWriter, AHintStartsPastTheLastNameTaken)
{
    // A fast download: many messages in the same moment each get the next free name in order,
    // and a name a file already holds is still skipped.
    QTemporaryDir dir;
    const QDateTime when(QDate(2003, 12, 14), QTime(12, 34, 56, 520));
    // One hint shared by all writers. It records the date and seconds of the last name taken, and
    // the checks below show each begin moving on from there.
    MessageNameHint hint;
    const float first = secondsSinceMidnight(when.time());
    {
        // Creates the next name in the chain beforehand, so writer 1 must skip it.
        QFile existing(QDir(dir.path()).filePath(messageFileName(QDate(2003, 12, 14), nextSecondsForClash(first))));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    std::vector<std::unique_ptr<MessageFileWriter>> writers;
    float expected = first;
    // Writer 0 gets the moment itself. Writer 1 skips the name the file holds, so from writer 1 on
    // the expected value is one step further along the chain.
    for (int i = 0; i < 300; ++i) {
        writers.push_back(std::make_unique<MessageFileWriter>(dir.path()));
        ASSERT_TRUE(writers.back()->begin(when, &hint));
        EXPECT_EQ(hint.date, QDate(2003, 12, 14));
        EXPECT_EQ(hint.seconds, expected) << i;
        expected = nextSecondsForClash(expected);
        if (i == 0)
            expected = nextSecondsForClash(expected); // the name the older file holds
    }
    QList<MessageFileWriter *> all;
    for (const auto &w : writers)
        all.append(w.get());
    QString error;
    // Commits all 300 part files. With the file created beforehand, that makes 301 names.
    ASSERT_TRUE(MessageFileWriter::commitAll(all, &error)) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 301);
    // Another day starts from its own moment again.
    MessageFileWriter next(dir.path());
    // On a new date the hint starts from that day's own seconds, 1.0 for 00:00:01, not from the
    // previous day's last name.
    ASSERT_TRUE(next.begin(QDateTime(QDate(2003, 12, 15), QTime(0, 0, 1)), &hint));
    EXPECT_EQ(hint.seconds, 1.0f);
}

// A writer destroyed without commit and a writer that calls discard both leave the folder empty,
// hidden files included.
TEST(MessageFileWriter, UncommittedFilesLeaveNothing)
{
    QTemporaryDir dir;
    {
        MessageFileWriter w(dir.path());
        ASSERT_TRUE(w.begin(QDateTime::currentDateTime()));
        w.append("+OK\r\npartial");
    }
    MessageFileWriter d(dir.path());
    ASSERT_TRUE(d.begin(QDateTime::currentDateTime()));
    d.append("x");
    d.discard();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Only names ending exactly in '.txt.part' are removed. 'notes.part' and '.txt.partial' stay, and
// the return value counts the files removed.
TEST(MessageFileWriter, StalePartFilesAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    for (const char *name : {"1_2_20241.5.txt.part", "1_2_20242.txt", "notes.part", "1_2_20243.txt.partial"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_EQ(removeStalePartFiles(dir.path()), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"1_2_20242.txt", "1_2_20243.txt.partial", "notes.part"}));
}

// begin fails when its file cannot be created in the folder, and it sets an error text.
TEST(MessageFileWriter, ReportsAFolderItCannotWriteTo)
{
    MessageFileWriter w(QStringLiteral("/nonexistent/folder"));
    EXPECT_FALSE(w.begin(QDateTime::currentDateTime()));
    EXPECT_FALSE(w.errorString().isEmpty());
}

// Placing a second name: a hard link on one file system, a whole copy across two (the temporary
// folder in /dev/shm against one on disk); never over a taken name, never leaving a part file.
TEST(LinkMessageFile, LinksOrCopiesWholeAndNeverReplaces)
{
    QTemporaryDir disk;
    QTemporaryDir memory(QStringLiteral("/dev/shm/ostrela-link-XXXXXX"));
    ASSERT_TRUE(disk.isValid() && memory.isValid());
    const QByteArray message("Subject: x\r\n\r\nbody\r\n.\r\n");
    const QString source = disk.filePath(QStringLiteral("1_2_20241.5.txt"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(message);
    }
    for (const QTemporaryDir *target : {&disk, &memory}) {
        const QString to = target->filePath(QStringLiteral("filed.txt"));
        // The return is an errno value: 0 on success, and EEXIST when the target name is already
        // taken.
        ASSERT_EQ(linkMessageFile(source, to), 0);
        EXPECT_TRUE(sameMessageFile(source, to));
        QFile taken(to);
        ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
        EXPECT_EQ(taken.readAll(), message);
        EXPECT_EQ(linkMessageFile(source, to), EEXIST);
        EXPECT_FALSE(QFile::exists(to + QStringLiteral(".part")));
    }
    EXPECT_TRUE(removeMessageFile(memory.filePath(QStringLiteral("filed.txt"))));
    EXPECT_FALSE(QFile::exists(memory.filePath(QStringLiteral("filed.txt"))));
    EXPECT_TRUE(removeMessageFile(memory.filePath(QStringLiteral("filed.txt")))) << "a file already gone is no failure";
}

// Removes zero-length files whose '.txt' extension matches in any letter case, except names in the
// kept list, which is also compared without case. 'Single.TXT' is kept by 'single.txt',
// 'empty.dat' is not a text file, and the count returned is 1.
TEST(RemoveEmptyMessageFiles, OnlyEmptyTextFilesAndNotTheKeptOnes)
{
    QTemporaryDir dir;
    for (const char *name : {"empty.txt", "Single.TXT", "full.txt", "empty.dat"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (QByteArray(name) == "full.txt")
            f.write("x");
    }
    EXPECT_EQ(removeEmptyMessageFiles(dir.path(), {QStringLiteral("single.txt")}), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"Single.TXT", "empty.dat", "full.txt"}));
}

// --- the monitor echo ---------------------------------------------------------------------------------

TEST(UpstreamEcho, CommandsTrimThePaneFromItsFiveThousandthCharacter)
{
    TextPane pane;
    UpstreamEcho echo(pane);
    pane.setText(QString(27990, QLatin1Char('a')) + QStringLiteral("0123456789"));
    echo.command(QStringLiteral("STAT\r\n")); // 28000 + 6 > 28000: keep from character 5000
    // 28000 - 4999 = 23001 characters kept, plus the 6 of the command.
    EXPECT_EQ(pane.length(), 28000 - 4999 + 6);
    EXPECT_TRUE(pane.text().endsWith(QStringLiteral("0123456789STAT\r\n")));

    pane.setText(QString(27994, QLatin1Char('a')));
    echo.command(QStringLiteral("STAT\r\n")); // exactly 28000: no trim
    EXPECT_EQ(pane.length(), 28000);
}

// setPrivateNext masks only the next command, whose text becomes '**PRIVATE**' with CR LF; the
// STAT after it shows normally.
TEST(UpstreamEcho, PasswordCommandShowsPrivateOnce)
{
    TextPane pane;
    UpstreamEcho echo(pane);
    echo.command(QStringLiteral("USER bob\r\n"));
    echo.setPrivateNext();
    echo.command(QStringLiteral("PASS secret\r\n"));
    echo.command(QStringLiteral("STAT\r\n"));
    EXPECT_EQ(pane.text(), QStringLiteral("USER bob\r\n**PRIVATE**\r\nSTAT\r\n"));
}

// Trimming from character 5000 empties the 5-character pane, so only the 30000-character command
// remains, and the call returns even though the total still exceeds the limit.
TEST(UpstreamEcho, AnOverlongCommandDoesNotHang)
{
    TextPane pane;
    UpstreamEcho echo(pane);
    pane.setText(QStringLiteral("short"));
    echo.command(QString(30000, QLatin1Char('u')));
    EXPECT_EQ(pane.length(), 30000);
}

// Received text uses a limit of 24000 and trims from character 4000. While receiving is set,
// nothing is shown. Text of 24000 characters or more clears the pane, and a pane shorter than 4000
// characters is not trimmed even past the limit.
TEST(UpstreamEcho, ReceivedTextRules)
{
    TextPane pane;
    UpstreamEcho echo(pane);
    pane.setText(QString(20000, QLatin1Char('a')) + QStringLiteral("tail"));
    echo.received(QString(3997, QLatin1Char('b'))); // 20004 + 3997 > 24000: keep from character 4000
    // 20004 - 3999 = 16005 characters kept, plus the 3997 received.
    EXPECT_EQ(pane.length(), 20004 - 3999 + 3997);
    EXPECT_TRUE(pane.text().contains(QStringLiteral("tail")));

    echo.setReceiving(true);
    echo.received(QStringLiteral("+OK\r\n"));
    EXPECT_FALSE(pane.text().endsWith(QStringLiteral("+OK\r\n")));
    echo.setReceiving(false);

    echo.received(QString(24000, QLatin1Char('c'))); // too long to show: clears the pane
    EXPECT_TRUE(pane.text().isEmpty());

    pane.setText(QString(3999, QLatin1Char('a')));
    echo.received(QString(23000, QLatin1Char('d'))); // pane under 4000: no trim
    EXPECT_EQ(pane.length(), 3999 + 23000);
}
