#include "servers/LineReader.h"
#include "servers/Pop3Protocol.h"

#include <gtest/gtest.h>

#include <QList>

using namespace ostrela;
using pop3::Command;

namespace {

// ---------------------------------------------------------------------------------------------
// Recognising a command line (after the leading bytes below "A" are stripped)

struct RecogniseCase {
    const char *line;
    Command expected;
};

const RecogniseCase kRecognised[] = {
    {"USER bob\r\n", Command::User},
    {"PASS secret\r\n", Command::Pass},
    {"QUIT\r\n", Command::Quit},
    {"RSET\r\n", Command::Rset},
    {"STAT\r\n", Command::Stat},
    {"LIST\r\n", Command::List},
    {"LIST 2\r\n", Command::List},
    {"RETR 1\r\n", Command::Retr},
    {"DELE 1\r\n", Command::Dele},
    {"UIDL\r\n", Command::Uidl},
    {"CAPA\r\n", Command::Capa},
    {"TOP 1 10\r\n", Command::Top},
    {"STATUS\r\n", Command::Stat}, // the line only has to begin with the command
};

const RecogniseCase kNotRecognised[] = {
    {"user bob\r\n", Command::Unknown},  // upper case only
    {"Stat\r\n", Command::Unknown},
    {"USER\r\n", Command::Unknown},      // USER, PASS, DELE and TOP need their blank
    {"PASS\r\n", Command::Unknown},
    {"DELE\r\n", Command::Unknown},
    {"TOP\r\n", Command::Unknown},
    {"NOOP\r\n", Command::Unknown},
    {"APOP bob 1234\r\n", Command::Unknown},
    {"\r\n", Command::Unknown},
    {"", Command::Unknown},
};

class Recognise : public testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, GivesTheCommand)
{
    EXPECT_EQ(pop3::recognise(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Valid, Recognise, testing::ValuesIn(kRecognised));
INSTANTIATE_TEST_SUITE_P(Invalid, Recognise, testing::ValuesIn(kNotRecognised));

TEST(Pop3Dispatch, OrderAndLoginNeedsFollowTheTable)
{
    qsizetype count = 0;
    const pop3::CommandWord *words = pop3::commandWords(&count);
    QList<Command> order;
    QList<Command> free;
    for (qsizetype i = 0; i < count; ++i) {
        order.append(words[i].command);
        if (!words[i].needsLogin)
            free.append(words[i].command);
    }
    EXPECT_EQ(order, (QList<Command>{Command::User, Command::Pass, Command::Quit, Command::Rset, Command::Stat,
                                     Command::List, Command::Retr, Command::Dele, Command::Uidl, Command::Capa,
                                     Command::Top}));
    EXPECT_EQ(free, (QList<Command>{Command::User, Command::Pass, Command::Quit, Command::Capa}));
}

// ---------------------------------------------------------------------------------------------
// Stripping

struct StripCase {
    QByteArray line;
    QByteArray stripped;
};

TEST(Pop3Strip, DropsEveryLeadingByteBelowA)
{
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
    EXPECT_EQ(pop3::topArguments("TOP 1 10\r\n"), Pair(std::make_pair(1, 10)));
    EXPECT_EQ(pop3::topArguments("TOP 2 0\r\n"), Pair(std::make_pair(2, 0)));
    EXPECT_EQ(pop3::topArguments("TOP  3   99999999\r\n"), Pair(std::make_pair(3, 99999999)));
    EXPECT_EQ(pop3::topArguments("TOP 1\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP 1 \r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP 110\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP x 1\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP 1 x\r\n"), Pair());
    EXPECT_EQ(pop3::topArguments("TOP 1x 2\r\n"), Pair());
}

// ---------------------------------------------------------------------------------------------
// Unique ids

TEST(Pop3UniqueId, FileNameWithoutTxtWhateverTheFolder)
{
    EXPECT_EQ(pop3::uniqueIdFor(QStringLiteral("/home/u/ostrela/12_14_200345296.52.txt")), "12_14_200345296.52");
    EXPECT_EQ(pop3::uniqueIdFor(QStringLiteral("C:\\Ostrela\\12_14_200345296.52.txt")), "12_14_200345296.52");
    EXPECT_EQ(pop3::uniqueIdFor(QStringLiteral("/moved/12_14_200345296.52.txt")),
              pop3::uniqueIdFor(QStringLiteral("/home/u/ostrela/12_14_200345296.52.txt")));
}

TEST(Pop3UniqueId, NamesOutsideTheAllowedBytesBecomeADigest)
{
    const QStringList odd = {QStringLiteral("/a/with space.txt"), QStringLiteral("/a/") + QString(80, u'x'),
                             QStringLiteral("/a/\u00e9t\u00e9.txt"), QString()};
    for (const QString &uri : odd) {
        const QByteArray uid = pop3::uniqueIdFor(uri);
        EXPECT_FALSE(uid.isEmpty());
        EXPECT_LE(uid.size(), 70);
        for (const char c : uid)
            EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << uri.toStdString();
    }
    EXPECT_NE(pop3::uniqueIdFor(odd[0]), pop3::uniqueIdFor(odd[1]));
}

// ---------------------------------------------------------------------------------------------
// Line assembly: whole and one byte at a time give the same lines

QList<LineReader::Line> readAll(const QByteArray &input, qsizetype maxLine, bool byteAtATime)
{
    LineReader reader(maxLine);
    QList<LineReader::Line> lines;
    const qsizetype step = byteAtATime ? 1 : input.size();
    for (qsizetype i = 0; i < input.size(); i += step) {
        reader.feed(QByteArrayView(input).sliced(i, std::min(step, input.size() - i)));
        while (auto line = reader.next())
            lines.append(*line);
    }
    return lines;
}

TEST(Pop3Lines, SplitOrJoinedInputGivesTheSameLines)
{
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
    EXPECT_EQ(first->bytes, QByteArray(16, 'A'));
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->overlong);
    EXPECT_EQ(second->bytes, "STAT\r\n");
}

TEST(Pop3Lines, ALineOfExactlyTheBoundIsNotOverlong)
{
    for (const bool byByte : {false, true}) {
        const QList<LineReader::Line> lines = readAll(QByteArray(14, 'X') + "\r\n" + QByteArray(15, 'Y') + "\r\n", 16, byByte);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_FALSE(lines[0].overlong);
        EXPECT_TRUE(lines[1].overlong);
    }
}

} // namespace
