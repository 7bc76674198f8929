// Whole-file replacement of the settings files: content, surplus bytes, modes, failures.
#include "settings/FileReplace.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// Each test runs once with synced and once with unsynced writing. The fixture gives a fresh
// folder, and the target path points into it.
class FileReplaceTest : public ::testing::TestWithParam<FileSync> {
protected:
    test::ProgramFixture fx;
    QString target = fx.path(QStringLiteral("file.dat"));
    // Lists plain and hidden files in name order, so a temporary file left beside the target shows
    // up, even one whose name starts with a dot.
    QStringList folderFiles() const { return QDir(fx.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

} // namespace

TEST_P(FileReplaceTest, CreatesAndReplacesWholeLeavingNoTemporaries)
{
    QString error;
    // replaceFile creates the target when it does not exist yet.
    ASSERT_TRUE(replaceFile(target, "first content", &error, GetParam())) << error.toStdString();
    EXPECT_EQ(fx.readFile(QStringLiteral("file.dat")), QByteArray("first content"));
    // A shorter content replaces the longer one completely: no tail of "first content" remains.
    ASSERT_TRUE(replaceFile(target, "2nd", &error, GetParam()));
    EXPECT_EQ(fx.readFile(QStringLiteral("file.dat")), QByteArray("2nd"));
    // Empty content gives a zero-length file rather than a failure.
    ASSERT_TRUE(replaceFile(target, QByteArray(), &error, GetParam()));
    EXPECT_EQ(QFile(target).size(), 0);
    // After three replacements only the target remains, so no step left a temporary file behind.
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("file.dat")});
}

TEST_P(FileReplaceTest, RecordFileKeepsTheSurplusOfALongerOldFile)
{
    QString error;
    fx.writeFile(QStringLiteral("file.dat"), "0123456789");
    // replaceRecordFile writes the new bytes over the start of the old file and keeps its tail.
    // "abc" over "0123456789" gives "abc" followed by the old bytes 3 to 9, "3456789".
    ASSERT_TRUE(replaceRecordFile(target, "abc", &error, GetParam()));
    EXPECT_EQ(fx.readFile(QStringLiteral("file.dat")), QByteArray("abc3456789"));
    // A content longer than the old file replaces it whole, because there is no surplus left to
    // keep.
    ASSERT_TRUE(replaceRecordFile(target, "ABCDEFGHIJKL", &error, GetParam()));
    EXPECT_EQ(fx.readFile(QStringLiteral("file.dat")), QByteArray("ABCDEFGHIJKL"));
    QFile::remove(target);
    // With no old file there is nothing to keep after "new".
    ASSERT_TRUE(replaceRecordFile(target, "new", &error, GetParam()));
    EXPECT_EQ(fx.readFile(QStringLiteral("file.dat")), QByteArray("new"));
}

TEST_P(FileReplaceTest, KeepsTheModeOfTheOldFile)
{
    QString error;
    fx.writeFile(QStringLiteral("file.dat"), "old");
    // The old file is readable by its group and by nobody else.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser;
    ASSERT_TRUE(QFile::setPermissions(target, mode));
    ASSERT_TRUE(replaceFile(target, "new", &error, GetParam()));
    // After the replacement the group may still read but not write, and others still cannot read,
    // so the new file took the old file's mode.
    EXPECT_EQ(QFile::permissions(target) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther), QFile::ReadGroup);
}

TEST_P(FileReplaceTest, FailureLeavesTheOldFileAndSaysWhy)
{
    QString error;
    // A missing parent folder makes the write fail and give a reason.
    EXPECT_FALSE(replaceFile(fx.path(QStringLiteral("no-such-folder/file.dat")), "x", &error, GetParam()));
    EXPECT_FALSE(error.isEmpty());

    // A folder in the file's place cannot be replaced by a file.
    QDir(fx.dir.path()).mkdir(QStringLiteral("taken.dat"));
    error.clear();
    // Where a folder stands at the target path, the replacement fails.
    EXPECT_FALSE(replaceFile(fx.path(QStringLiteral("taken.dat")), "x", &error, GetParam()));
    EXPECT_FALSE(error.isEmpty());
    // The folder is still in place after the failed attempt.
    EXPECT_TRUE(QFileInfo(fx.path(QStringLiteral("taken.dat"))).isDir());
    // No file is left in the folder: neither a target nor a temporary from either failed attempt.
    EXPECT_TRUE(folderFiles().isEmpty());
}

TEST(ReadWholeFile, ReportsAFileThatCannotBeRead)
{
    test::ProgramFixture fx;
    QByteArray bytes;
    QString error;
    QDir(fx.dir.path()).mkdir(QStringLiteral("folder.dat"));
    // A folder given as the file to read counts as a read failure with a reason.
    EXPECT_FALSE(readWholeFile(fx.path(QStringLiteral("folder.dat")), &bytes, &error));
    EXPECT_FALSE(error.isEmpty());
    fx.writeFile(QStringLiteral("ok.dat"), "content");
    // The same bytes variable is reused; the successful read fills it with the whole content.
    EXPECT_TRUE(readWholeFile(fx.path(QStringLiteral("ok.dat")), &bytes, &error));
    EXPECT_EQ(bytes, QByteArray("content"));
}

// The name generator turns each FileSync value into the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(BothWays, FileReplaceTest, ::testing::Values(FileSync::Synced, FileSync::Unsynced),
                         [](const auto &info) { return info.param == FileSync::Synced ? "Synced" : "Unsynced"; });
