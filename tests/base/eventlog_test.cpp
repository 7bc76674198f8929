// The event log: entry layout, the trim rule at its edges, the date line.
#include "base/Cp1252.h"
#include "base/EventLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace ostrela;

namespace {

// A log body of `size` bytes with no carriage return, and carriage returns (each followed by a line
// feed) at the given 1-based character positions.
QByteArray logWithReturnsAt(qsizetype size, std::initializer_list<qsizetype> positions)
{
    QByteArray bytes(size, 'x');
    for (const qsizetype p : positions) {
        bytes[p - 1] = '\r';
        if (p < size)
            bytes[p] = '\n';
    }
    return bytes;
}

const QRegularExpression kEntryPattern(QStringLiteral("^v\\.\\d+\\.\\d+\\.\\d+ ([^\\r\\n]*)\\r\\n"));

} // namespace

// --- the trim rule (pure) ---------------------------------------------------------------------

struct NoTrimCase {
    const char *name;
    QByteArray content;
};

TEST(LogTrim, LeftAlone)
{
    const NoTrimCase cases[] = {
        {"empty", QByteArray()},
        {"27,999 bytes with returns everywhere", logWithReturnsAt(27999, {5000, 5100, 20000})},
        {"only before 5,000 and after 25,000", logWithReturnsAt(28000, {10, 4999, 25001, 27000})},
        {"no return at all", QByteArray(28000, 'x')},
        {"larger file, returns outside the window", logWithReturnsAt(40000, {4999, 25001, 30000})},
        {"line feed alone does not count", [] { QByteArray b(28000, 'x'); b[6000] = '\n'; return b; }()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trimLog(c.content), c.content) << c.name;
        EXPECT_FALSE(logTrimStart(c.content.left(logTrimSize))) << c.name;
    }
}

struct TrimCase {
    const char *name;
    QByteArray content;
    qsizetype keepFrom; // 1-based character position
};

TEST(LogTrim, KeepsWhatFollowsTheFirstReturnInTheWindow)
{
    const TrimCase cases[] = {
        {"return at 5,100", logWithReturnsAt(28000, {100, 4999, 5100, 6000}), 5102},
        {"return at exactly 5,000", logWithReturnsAt(28000, {5000, 7000}), 5002},
        {"return at exactly 25,000", logWithReturnsAt(28000, {25000}), 25002},
        {"first of several", logWithReturnsAt(28000, {9000, 8000, 12000}), 8002},
    };
    for (const auto &c : cases) {
        const QByteArray trimmed = trimLog(c.content);
        EXPECT_EQ(trimmed, c.content.mid(c.keepFrom - 1) + "\r\n") << c.name;
        EXPECT_EQ(logTrimStart(c.content.left(logTrimSize)), c.keepFrom - 1) << c.name;
    }
}

TEST(LogTrim, ATrimmedLogAlwaysGetsACrLfAtItsEnd)
{
    QByteArray content = logWithReturnsAt(28000, {5100, 27999});
    ASSERT_TRUE(content.endsWith("\r\n"));
    EXPECT_EQ(trimLog(content), content.mid(5101) + "\r\n");
}

TEST(LogTrim, TextPastTheFirst28000BytesIsKept)
{
    const QByteArray content = logWithReturnsAt(28000, {5100}) + QByteArray("tail of the last entry\r\n");
    EXPECT_EQ(trimLog(content), content.mid(5101) + "\r\n");
}

// --- EventLog::write----------------------------------------------------------------------------

TEST(WriteLog, FirstEntryCreatesTheFileWithItsHeaderLine)
{
    test::ProgramFixture fx;
    fx.ctx->config.Pop3Server = QStringLiteral("pop.example.org");
    fx.ctx->log().write(QStringLiteral("Program start.\r\n"));
    const QByteArray file = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(file.startsWith("v.4.0.32 pop.example.org\r\nProgram start.\r\n")) << file.constData();
    EXPECT_TRUE(file.endsWith("\r\n---------\r\n"));
    const QList<QByteArray> lines = file.split('\n');
    ASSERT_EQ(lines.size(), 5); // header, text, date, hyphens, and the empty piece after the last line end
    // The date line: a date and a time with seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\S.* \\d{1,2}:\\d{2}:\\d{2}\\r$")).match(QString::fromLatin1(lines[2])).hasMatch())
        << lines[2].constData();
    EXPECT_EQ(lines[3], QByteArray("---------\r"));
}

TEST(WriteLog, EntryLayout)
{
    const QDateTime when(QDate(2024, 6, 5), QTime(15, 4, 5));
    const QByteArray entry = logEntry(QStringLiteral("mail.example.com"), QStringLiteral("From: a\r\nRejected.\r\n"), when);
    EXPECT_EQ(entry, QByteArray("v.4.0.32 mail.example.com\r\nFrom: a\r\nRejected.\r\n")
                         + logDateTimeText(when).toLatin1() + "\r\n---------\r\n");
}

TEST(WriteLog, TextIsWrittenInWindows1252)
{
    test::ProgramFixture fx;
    fx.ctx->log().write(QStringLiteral("Caf\u00E9 \u20AC \u0416\r\n"));
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains("Caf\xE9 \x80 ?\r\n"));
}

TEST(WriteLog, HeaderShowsThePop3ServerInEffect)
{
    test::ProgramFixture fx;
    fx.ctx->config.Pop3Server = QStringLiteral("old.example");
    fx.ctx->log().write(QStringLiteral("one\r\n"));
    fx.ctx->config.Pop3Server = QStringLiteral("new.example");
    fx.ctx->log().write(QStringLiteral("two\r\n"));
    const QString file = fromCp1252(fx.readFile(QStringLiteral("log.txt")));
    EXPECT_TRUE(file.contains(QStringLiteral("v.4.0.32 old.example\r\none\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("v.4.0.32 new.example\r\ntwo\r\n")));
    EXPECT_LT(file.indexOf(QStringLiteral("old.example")), file.indexOf(QStringLiteral("new.example")));
}

TEST(WriteLog, LogOf27999BytesIsAppendedWhole)
{
    test::ProgramFixture fx;
    const QByteArray old = logWithReturnsAt(27999, {5100, 6000});
    fx.writeFile(QStringLiteral("log.txt"), old);
    fx.ctx->log().write(QStringLiteral("entry\r\n"));
    const QByteArray file = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(file.startsWith(old));
    EXPECT_TRUE(file.mid(old.size()).startsWith("v.4.0.32 \r\nentry\r\n"));
}

TEST(WriteLog, LogOf28000BytesWithAReturnAt5100KeepsFrom5102On)
{
    test::ProgramFixture fx;
    const QByteArray old = logWithReturnsAt(28000, {300, 4999, 5100, 9000});
    fx.writeFile(QStringLiteral("log.txt"), old);
    fx.ctx->log().write(QStringLiteral("entry\r\n"));
    const QByteArray file = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(file.startsWith(old.mid(5101) + "\r\nv.4.0.32 \r\nentry\r\n"));
    EXPECT_EQ(file.size(), 28000 - 5101 + 2 + logEntry(QString(), QStringLiteral("entry\r\n"), QDateTime::currentDateTime()).size());
}

TEST(WriteLog, LogWithoutAReturnInTheWindowKeepsGrowing)
{
    test::ProgramFixture fx;
    const QByteArray old = logWithReturnsAt(28000, {4999, 25001});
    fx.writeFile(QStringLiteral("log.txt"), old);
    fx.ctx->log().write(QStringLiteral("one\r\n"));
    fx.ctx->log().write(QStringLiteral("two\r\n"));
    const QByteArray file = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(file.startsWith(old));
    EXPECT_TRUE(file.contains("one\r\n"));
    EXPECT_TRUE(file.contains("two\r\n"));
}

TEST(WriteLog, ManyEntriesKeepTheFileSmall)
{
    test::ProgramFixture fx;
    qsizetype largest = 0;
    for (int i = 0; i < 1500; ++i) {
        fx.ctx->log().write(QStringLiteral("From: sender%1@example.org\r\nAccepted.\r\n").arg(i));
        largest = std::max(largest, QFile(fx.path(QStringLiteral("log.txt"))).size());
    }
    const QByteArray file = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_LT(largest, 28000 + 200);
    EXPECT_TRUE(file.endsWith("---------\r\n"));
    EXPECT_TRUE(file.contains("sender1499@example.org"));
    EXPECT_FALSE(file.contains("sender0@example.org"));
    // Every entry that is left starts on a line of its own; the one written right after a trim
    // follows the empty line that trim added.
    const QString text = fromCp1252(file);
    int afterTrim = 0;
    for (QString entry : text.split(QStringLiteral("---------\r\n"), Qt::SkipEmptyParts).mid(1)) {
        if (entry.startsWith(QStringLiteral("\r\n"))) {
            ++afterTrim;
            entry.remove(0, 2);
        }
        EXPECT_TRUE(kEntryPattern.match(entry).hasMatch()) << entry.left(60).toStdString();
    }
    EXPECT_GE(afterTrim, 1) << "the log was trimmed";
}

// Warnings the code under test reports through Qt, collected while the object lives.
struct CollectedWarnings {
    CollectedWarnings() { s_warnings.clear(); m_previous = qInstallMessageHandler(&collect); }
    ~CollectedWarnings() { qInstallMessageHandler(m_previous); }
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            s_warnings.append(text);
    }
    static inline QStringList s_warnings;
    QtMessageHandler m_previous;
};

TEST(WriteLog, UnwritableLogDoesNotStopTheCaller)
{
    test::ProgramFixture fx;
    QDir(fx.dir.path()).mkdir(QStringLiteral("log.txt"));
    {
        CollectedWarnings warnings;
        fx.ctx->log().write(QStringLiteral("lost\r\n"));
        // Reported where a person can see it, and the caller went on to the next line.
        ASSERT_EQ(warnings.s_warnings.size(), 1);
        EXPECT_TRUE(warnings.s_warnings[0].startsWith(QStringLiteral("Cannot write log.txt"))) << warnings.s_warnings[0].toStdString();
    }
    EXPECT_TRUE(QFileInfo(fx.path(QStringLiteral("log.txt"))).isDir());
    // Once the log can be written again, the next entry is there and the lost one is not.
    ASSERT_TRUE(QDir(fx.dir.path()).rmdir(QStringLiteral("log.txt")));
    fx.ctx->log().write(QStringLiteral("kept\r\n"));
    const QByteArray file = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(file.contains("kept\r\n"));
    EXPECT_FALSE(file.contains("lost"));
}

// --- the date line ----------------------------------------------------------------------------

struct DateCase {
    const char *locale;
    const char *text;
};

TEST(LogDate, GeneralDateAndTimeWithSecondsWithoutTimeZone)
{
    const QDateTime when(QDate(2024, 1, 2), QTime(15, 4, 5));
    const DateCase cases[] = {
        {"C", "2 Jan 2024 15:04:05"},
        {"en_US", "1/2/24 3:04:05 PM"},
        {"de_DE", "02.01.24 15:04:05"},
        {"en_GB", "02/01/2024 15:04:05"},
        {"fr_CA", "2024-01-02 15 h 04 min 05 s"},
        // Texts the log's code page cannot hold fall back to a fixed form.
        {"ja_JP", "2024-01-02 15:04:05"},
        {"ar_EG", "2024-01-02 15:04:05"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(logDateTimeText(when, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text)) << c.locale;
}
