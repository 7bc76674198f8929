// The complaint editor's rules about its text: bytes to the shown text and back (a stored message
// saved unchanged is the same file), the largest file it opens, captions, search and stamps.
#include "mail/EditorText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace ostrela;
using namespace ostrela::editor;
using ostrela::test::ProgramFixture;

namespace {

TEST(EditorText, SavedUnchangedIsTheSameFile)
{
    // Every byte value except CR and LF, followed by one CRLF. The bytes above 127 that are not
    // valid UTF-8 force Latin-1.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            everyByte.append(char(b));
    everyByte += "\r\n";
    const struct {
        const char *what;
        QByteArray file;
        Coding coding;
    } rows[] = {
        {"a stored message", "+OK 120 octets\r\nFrom: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n..stuffed\r\n.\r\n", Coding::Utf8},
        {"a message with 8-bit bytes", "+OK\r\nSubject: caf\xe9\r\n\r\n\xa0non-breaking\x85\r\n.\r\n", Coding::Latin1},
        {"every byte but the line ends", everyByte, Coding::Latin1},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbfZo\xc3\xab \xe2\x80\xa8 \xc2\xa0x\r\n", Coding::Utf8},
        {"a text that ends in an empty line", "a\r\n\r\n", Coding::Utf8},
        {"an empty file", "", Coding::Utf8},
        {"a CR inside a line", "+OK\r\nSubject: a\rb\r\n\r\nx\ry\r\r\n.\r\n", Coding::Utf8},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each file must come back unchanged through textFromBytes and bytesForSave, and the shown
        // text never holds a CR. A lone byte such as 0xe9 is read as Latin-1, while a byte-order
        // mark and U+2028 are kept in UTF-8.
        const ShownText shown = textFromBytes(row.file);
        EXPECT_EQ(shown.coding, row.coding);
        EXPECT_FALSE(shown.text.contains(QLatin1Char('\r')));
        EXPECT_EQ(bytesForSave(shown.text, shown.coding), row.file);
    }
}

TEST(EditorText, SaveWritesCrLfAndNothingAfterTheDot)
{
    const struct {
        const char *text;
        Coding coding;
        QByteArray bytes;
    } rows[] = {
        {"Dear abuse desk,\nplease act.", Coding::Utf8, "Dear abuse desk,\r\nplease act.\r\n"},
        {"line\n", Coding::Utf8, "line\r\n"},
        {"+OK\nbody\n.", Coding::Utf8, "+OK\r\nbody\r\n."},
        {"+OK\nbody\n.\n", Coding::Utf8, "+OK\r\nbody\r\n.\r\n"},
        {"para\xe2\x80\xa9graph", Coding::Utf8, "para\r\ngraph\r\n"},
        {"", Coding::Latin1, ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(bytesForSave(QString::fromUtf8(row.text), row.coding), row.bytes) << row.text;
}

TEST(EditorText, LoneLineFeedsBecomeCrLfAndLoneCrsStay)
{
    // A lone LF shows as a line break and CRLF as "\n". A lone CR shows as U+240D, and saving
    // turns it back into a bare CR and adds the final CRLF.
    EXPECT_EQ(textFromBytes("a\nb\rc\r\nd").text, QStringLiteral("a\nb\u240Dc\nd"));
    EXPECT_EQ(bytesForSave(textFromBytes("a\nb\rc\r\nd").text, Coding::Utf8), QByteArray("a\r\nb\rc\r\nd\r\n"));
}

TEST(EditorText, CharactersLatin1LacksAreWrittenInUtf8)
{
    const ShownText shown = textFromBytes("caf\xe9\r\n");
    ASSERT_EQ(shown.coding, Coding::Latin1);
    // The euro sign is missing from Latin-1, so the whole file is written in UTF-8, including é as
    // c3 a9.
    EXPECT_EQ(bytesForSave(shown.text + QStringLiteral("\u20ac\n"), shown.coding), QByteArray("caf\xc3\xa9\r\n\xe2\x82\xac\r\n"));
}

TEST(EditorText, LargestFile)
{
    ProgramFixture fx;
    // A file of exactly largestFile bytes opens; one byte more gives TooLarge with no bytes read.
    // A missing file, an empty path and a folder all give Missing.
    fx.writeFile(QStringLiteral("exact.txt"), QByteArray(largestFile, 'a'));
    fx.writeFile(QStringLiteral("over.txt"), QByteArray(largestFile + 1, 'a'));
    const FileRead exact = readFile(fx.path(QStringLiteral("exact.txt")));
    EXPECT_EQ(exact.status, FileStatus::Ok);
    EXPECT_EQ(exact.bytes.size(), largestFile);
    const FileRead over = readFile(fx.path(QStringLiteral("over.txt")));
    EXPECT_EQ(over.status, FileStatus::TooLarge);
    EXPECT_TRUE(over.bytes.isEmpty());
    EXPECT_EQ(readFile(fx.path(QStringLiteral("missing.txt"))).status, FileStatus::Missing);
    EXPECT_EQ(readFile(fx.path(QString())).status, FileStatus::Missing);
    EXPECT_EQ(readFile(fx.dir.path()).status, FileStatus::Missing);
}

TEST(EditorText, SaveReplacesTheFileWhole)
{
    ProgramFixture fx;
    const QString path = fx.path(QStringLiteral("m.txt"));
    fx.writeFile(QStringLiteral("m.txt"), QByteArray(5000, 'x'));
    QString error;
    // The 5000-byte file becomes exactly the seven new bytes, with nothing of the old content left
    // at the end.
    ASSERT_TRUE(saveFile(path, "short\r\n", &error)) << error.toStdString();
    EXPECT_EQ(fx.readFile(QStringLiteral("m.txt")), QByteArray("short\r\n"));
    // Saving into a folder that does not exist fails and fills in the error text.
    EXPECT_FALSE(saveFile(fx.path(QStringLiteral("no/such/folder/m.txt")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(EditorText, Captions)
{
    EXPECT_EQ(openedCaption(QStringLiteral("/m/a.txt")), QStringLiteral("/m/a.txt - ZEDOziz"));
    EXPECT_EQ(savedAsCaption(QStringLiteral("/m/a.txt")), QStringLiteral("/m/a.txt - Text Editor"));
    const struct {
        const char *caption;
        const char *name;
    } rows[] = {
        {"/m/a.txt - ZEDOziz", "/m/a.txt"},
        {"Untitled - ZEDOziz", "Untitled"},
        {"OstrelaPad", "OstrelaPad"},
        {"/m/x-y - z.txt - Text Editor", "/m/x-y"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(captionName(QLatin1String(row.caption)), QLatin1String(row.name)) << row.caption;
    EXPECT_EQ(saveQuestion(QStringLiteral("/m/a.txt - ZEDOziz")),
              QStringLiteral("The text in the /m/a.txt file has changed.\r\n\r\nDo you want to save the changes ?"));
    // The needle is shown with a space on each side, inside the quotes.
    EXPECT_EQ(notFoundMessage(QStringLiteral("spam")), QStringLiteral("Cannot find ' spam '"));
}

TEST(EditorText, Search)
{
    const QString text = QStringLiteral("Spam here, SPAM there, spam everywhere");
    const struct {
        const char *needle;
        qsizetype from;
        std::optional<qsizetype> hit;
    } rows[] = {
        {"spam", 0, 0}, {"spam", 1, 11}, {"spam", 15, 23}, {"spam", 24, std::nullopt}, {"", 0, std::nullopt},
        {"WHERE", 0, 33}, {"x", -1, std::nullopt}, {"e", 39, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(findFrom(text, QLatin1String(row.needle), row.from), row.hit) << row.needle << " " << row.from;
}

TEST(EditorText, Stamps)
{
    const QDateTime when(QDate(2024, 6, 5), QTime(15, 4, 5));
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    // The log stamp is a newline, the locale's short time, a space and its short date.
    EXPECT_EQ(logStamp(when, c), QLatin1Char('\n') + c.toString(when.time(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                     c.toString(when.date(), QLocale::ShortFormat));
    EXPECT_TRUE(timeDateStamp(when, c).startsWith(QLatin1Char(' ')));
    // The US English locale writes the 15:04 time in 12-hour form, so "3:04" appears.
    EXPECT_TRUE(timeDateStamp(when, c).contains(QStringLiteral("3:04")));
    // Only ".LOG" in upper case at the very start of the text asks for a stamp.
    EXPECT_TRUE(wantsLogStamp(QStringLiteral(".LOG\nnotes")));
    EXPECT_FALSE(wantsLogStamp(QStringLiteral(" .LOG")));
    EXPECT_FALSE(wantsLogStamp(QStringLiteral(".log")));
}

} // namespace
