/*
 * Tests the POP3 helpers apart from any socket: the command table lookup, the stripping of leading
 * bytes, the parsing of arguments after a command word, the unique ids made from stored file
 * paths, and the LineReader that builds bounded lines from input pieces. The lookup runs as a
 * parameterised suite over two case tables. The other checks loop over inline case arrays, and
 * each failure message carries the offending line. The LineReader checks feed the same input whole
 * and byte by byte and require the same lines from both.
 */
#include "servers/LineReader.h"
#include "servers/Pop3Protocol.h"
#include "servers/Pop3Session.h"

#include <gtest/gtest.h>

#include <QList>

using namespace ostrela;

namespace {

// ---------------------------------------------------------------------------------------------
// The command table: which entry a line (after the leading bytes below "A" are stripped) selects

struct RecogniseCase {
    const char *line;
    const char *word; // the word of the entry that handles it; nullptr: none ("-ERR")
};

// Each word is matched as a prefix, so the trailing blank in "USER ", "PASS ", "DELE " and "TOP "
// must be present in the line, while the longer "STATUS" still selects STAT.
const RecogniseCase kRecognised[] = {
    {"USER bob\r\n", "USER "},
    {"PASS secret\r\n", "PASS "},
    {"QUIT\r\n", "QUIT"},
    {"NOOP\r\n", "NOOP"},
    {"RSET\r\n", "RSET"},
    {"STAT\r\n", "STAT"},
    {"LIST\r\n", "LIST"},
    {"LIST 2\r\n", "LIST"},
    {"RETR 1\r\n", "RETR"},
    {"DELE 1\r\n", "DELE "},
    {"UIDL\r\n", "UIDL"},
    {"CAPA\r\n", "CAPA"},
    {"TOP 1 10\r\n", "TOP "},
    {"STATUS\r\n", "STAT"}, // the line only has to begin with the command
};

// Matching is case-sensitive. APOP has no entry, and a line holding only a line end, or nothing at
// all, selects no entry.
const RecogniseCase kNotRecognised[] = {
    {"user bob\r\n", nullptr},  // upper case only
    {"Stat\r\n", nullptr},
    {"noop\r\n", nullptr},
    {"USER\r\n", nullptr},      // USER, PASS, DELE and TOP need their blank
    {"PASS\r\n", nullptr},
    {"DELE\r\n", nullptr},
    {"TOP\r\n", nullptr},
    {"APOP bob 1234\r\n", nullptr},
    {"\r\n", nullptr},
    {"", nullptr},
};

class Recognise : public testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, SelectsTheEntry)
{
    // The lines in both tables begin with a letter, so they are passed unstripped.
    const Pop3Session::Command *command = Pop3Session::commandFor(GetParam().line);
    if (!GetParam().word)
        EXPECT_EQ(command, nullptr) << GetParam().line;
    else
        EXPECT_TRUE(command && command->word == QByteArrayView(GetParam().word)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Valid, Recognise, testing::ValuesIn(kRecognised));
INSTANTIATE_TEST_SUITE_P(Invalid, Recognise, testing::ValuesIn(kNotRecognised));

TEST(Pop3Dispatch, OrderAndStatesFollowTheTable)
{
    QList<QByteArray> order;
    QList<QByteArray> beforeLogin;
    QList<QByteArray> any;
    // Walks commands() in table order, collecting every word, and also sorts the words into those
    // with Authorization access and those with Any access. Entries with any other access value
    // appear only in order.
    for (const Pop3Session::Command &command : Pop3Session::commands()) {
        order.append(command.word.toByteArray());
        if (command.access == Pop3Session::Access::Authorization)
            beforeLogin.append(command.word.toByteArray());
        if (command.access == Pop3Session::Access::Any)
            any.append(command.word.toByteArray());
    }
    // The exact sequence is required, so adding, removing or reordering an entry must be mirrored
    // here.
    EXPECT_EQ(order, (QList<QByteArray>{"USER ", "PASS ", "QUIT", "NOOP", "RSET", "STAT", "LIST", "RETR", "DELE ",
                                        "UIDL", "CAPA", "TOP "}));
    EXPECT_EQ(beforeLogin, (QList<QByteArray>{"USER ", "PASS "}));
    // The remaining eight of the twelve entries carry some other access value.
    EXPECT_EQ(any, (QList<QByteArray>{"QUIT", "CAPA"}));
}

// ---------------------------------------------------------------------------------------------
// Stripping

struct StripCase {
    QByteArray line;
    QByteArray stripped;
};

TEST(Pop3Strip, DropsEveryLeadingByteBelowA)
{
    // Every byte below 65 is dropped from the front: blanks, tabs, digits, punctuation and whole
    // line ends. So "\t12.,;STAT\r\n" becomes "STAT\r\n". Stripping stops at the first byte at or
    // above "A", so lower-case words and the rest of the line stay as they are.
    const StripCase cases[] = {
        {"  STAT\r\n", "STAT\r\n"},
        {"\r\n\r\nSTAT\r\n", "STAT\r\n"},
        {"\t12.,;STAT\r\n", "STAT\r\n"},
        {"\r\n", ""},
        {"   ", ""},
        {"@STAT\r\n", "STAT\r\n"},           // "@" is 64
        {"ASTAT\r\n", "ASTAT\r\n"},
        {"\xC4STAT\r\n", "\xC4STAT\r\n"},    // bytes above 127 sort above "A"
        {"stat\r\n", "stat\r\n"},
    };
    for (const StripCase &c : cases)
        EXPECT_EQ(pop3::stripLeading(c.line), c.stripped) << c.line.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Arguments

TEST(Pop3Arguments, RestAfterTheWordWithoutTheLineEnd)
{
    // The offset 5 is the length of "USER ". Everything from there up to, but not including, the
    // line end is returned.
    EXPECT_EQ(pop3::restAfter("USER bob\r\n", 5), "bob");
    EXPECT_EQ(pop3::restAfter("USER bob\n", 5), "bob");     // a bare LF is a line end too
    EXPECT_EQ(pop3::restAfter("USER bob \r\n", 5), "bob "); // blanks belong to the name
    EXPECT_EQ(pop3::restAfter("PASS \r\n", 5), "");
    EXPECT_EQ(pop3::restAfter("PASS a b\r\n", 5), "a b");
}

struct ArgumentCase {
    QByteArray line;
    bool present;
    std::optional<qint64> number;
};

TEST(Pop3Arguments, MessageNumbers)
{
    // argumentAfter is given 4, the length of the bare word. present is set when a non-blank byte
    // follows the blanks, and number holds the leading run of digits. A run too large for qint64
    // gives the maximum rather than failing, while "x" and "-1" are present but carry no number.
    const ArgumentCase cases[] = {
        {"RETR 1\r\n", true, 1},
        {"RETR   12\r\n", true, 12},
        {"RETR 3x\r\n", true, 3},          // reading stops at the first byte that is no digit
        {"RETR 0\r\n", true, 0},
        {"RETR 99999999999999999999\r\n", true, std::numeric_limits<qint64>::max()},
        {"LIST\r\n", false, std::nullopt},
        {"LIST \r\n", false, std::nullopt},
        {"LIST x\r\n", true, std::nullopt},
        {"RETR -1\r\n", true, std::nullopt},
        {"RETR\r\n", false, std::nullopt},
    };
    for (const ArgumentCase &c : cases) {
        const pop3::Argument arg = pop3::argumentAfter(c.line, 4);
        EXPECT_EQ(arg.present, c.present) << c.line.toStdString();
        EXPECT_EQ(arg.number, c.number) << c.line.toStdString();
    }
}

TEST(Pop3Arguments, TopNeedsBothNumbers)
{
    using Pair = std::optional<std::pair<qint64, qint64>>;
    // topArguments needs two numbers, separated by blanks, with nothing after the first number but
    // a blank.
    EXPECT_EQ(pop3::topArguments("TOP 1 10\r\n"), Pair(std::make_pair(1, 10)));
    EXPECT_EQ(pop3::topArguments("TOP 2 0\r\n"), Pair(std::make_pair(2, 0)));
    EXPECT_EQ(pop3::topArguments("TOP  3   99999999\r\n"), Pair(std::make_pair(3, 99999999)));
    EXPECT_EQ(pop3::topArguments("TOP 1\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP 1 \r\n"), Pair());
    // "110" is a single number and is not split into 1 and 10, so one of the two numbers is
    // missing.
    EXPECT_EQ(pop3::topArguments("TOP 110\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP x 1\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP 1 x\r\n"), Pair());
    // "1x" is not a number here, even though argumentAfter reads "3x" as 3.
    EXPECT_EQ(pop3::topArguments("TOP 1x 2\r\n"), Pair());
}

// ---------------------------------------------------------------------------------------------
// Unique ids

TEST(Pop3UniqueId, FileNameWithoutTxtWhateverTheFolder)
{
    // Only the file name without ".txt" is kept, whichever separator the path uses. So a message
    // keeps its id when its folder moves.
    EXPECT_EQ(pop3::uniqueIdFor(QStringLiteral("/home/u/ostrela/12_14_200345296.52.txt")), "12_14_200345296.52");
    EXPECT_EQ(pop3::uniqueIdFor(QStringLiteral("C:\\Ostrela\\12_14_200345296.52.txt")), "12_14_200345296.52");
    EXPECT_EQ(pop3::uniqueIdFor(QStringLiteral("/moved/12_14_200345296.52.txt")),
              pop3::uniqueIdFor(QStringLiteral("/home/u/ostrela/12_14_200345296.52.txt")));
}

TEST(Pop3UniqueId, NamesOutsideTheAllowedBytesBecomeADigest)
{
    // The four odd names are one with a blank, one of 80 characters, one with accented letters,
    // and an empty path.
    const QStringList odd = {QStringLiteral("/a/with space.txt"), QStringLiteral("/a/") + QString(80, u'x'),
                             QStringLiteral("/a/\u00e9t\u00e9.txt"), QString()};
    for (const QString &uri : odd) {
        const QByteArray uid = pop3::uniqueIdFor(uri);
        EXPECT_FALSE(uid.isEmpty());
        // Whatever the name, the id is non-empty, at most 70 bytes long, and made only of
        // printable ASCII from 0x21 to 0x7E.
        EXPECT_LE(uid.size(), 70);
        for (const char c : uid)
            EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << uri.toStdString();
    }
    // Two different odd names must give different digests.
    EXPECT_NE(pop3::uniqueIdFor(odd[0]), pop3::uniqueIdFor(odd[1]));
}

// ---------------------------------------------------------------------------------------------
// Line assembly: whole and one byte at a time give the same lines

QList<LineReader::Line> readAll(const QByteArray &input, qsizetype maxLine, bool byteAtATime)
{
    LineReader reader(maxLine);
    QList<LineReader::Line> lines;
    // When fed whole, step is the input size and the loop runs once. When fed byte by byte, it
    // runs once per byte, and std::min keeps the last slice inside the input.
    const qsizetype step = byteAtATime ? 1 : input.size();
    for (qsizetype i = 0; i < input.size(); i += step) {
        reader.feed(QByteArrayView(input).sliced(i, std::min(step, input.size() - i)));
        // Every complete line is drained after each feed, so a line comes out as soon as its line
        // end arrives.
        while (auto line = reader.next())
            lines.append(*line);
    }
    return lines;
}

TEST(Pop3Lines, SplitOrJoinedInputGivesTheSameLines)
{
    // The trailing "RETR" has no line end, so it stays partial and only five lines come out. The
    // empty line and the leading blanks are kept, because the reader does not strip.
    const QByteArray input = "USER bob\r\nPASS x\r\n\r\n  STAT\nLIST 1\r\nRETR";
    for (const bool byByte : {false, true}) {
        const QList<LineReader::Line> lines = readAll(input, 1024, byByte);
        ASSERT_EQ(lines.size(), 5) << byByte;
        EXPECT_EQ(lines[0].bytes, "USER bob\r\n");
        EXPECT_EQ(lines[1].bytes, "PASS x\r\n");
        EXPECT_EQ(lines[2].bytes, "\r\n");
        EXPECT_EQ(lines[3].bytes, "  STAT\n");
        EXPECT_EQ(lines[4].bytes, "LIST 1\r\n");
        for (const auto &l : lines)
            EXPECT_FALSE(l.overlong);
    }
}

TEST(Pop3Lines, AnEndlessLineIsBoundedAndComesOutOnce)
{
    // A million bytes with no line end go into a reader bounded at 16. The held part never grows
    // past 16 bytes, and no line is reported until the line end arrives.
    LineReader reader(16);
    for (int i = 0; i < 10000; ++i) {
        reader.feed(QByteArray(100, 'A'));
        ASSERT_LE(reader.partialSize(), 16);
        ASSERT_FALSE(reader.hasLine());
    }
    reader.feed("\r\nSTAT\r\n");
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->overlong);
    // The overlong line comes out once, holding only its first 16 bytes and flagged overlong. The
    // next line then reads normally.
    EXPECT_EQ(first->bytes, QByteArray(16, 'A'));
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->overlong);
    EXPECT_EQ(second->bytes, "STAT\r\n");
}

TEST(Pop3Lines, ALineOfExactlyTheBoundIsNotOverlong)
{
    for (const bool byByte : {false, true}) {
        // Fourteen X plus CRLF is exactly 16 bytes and passes. Fifteen Y plus CRLF is 17 bytes and
        // is flagged, so the bound counts the line end.
        const QList<LineReader::Line> lines = readAll(QByteArray(14, 'X') + "\r\n" + QByteArray(15, 'Y') + "\r\n", 16, byByte);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_FALSE(lines[0].overlong);
        EXPECT_TRUE(lines[1].overlong);
    }
}

} // namespace
