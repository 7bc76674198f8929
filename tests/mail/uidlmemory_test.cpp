// The listings of UIDL and LIST, and the memory of unique ids the mail check keeps between checks.

#include "mail/Pop3Reply.h"
#include "mail/UidlMemory.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// One reply is fed to both parsers. ids is what parseUidlListing must give and sizes is what
// parseListListing must give, each keyed by message number. A line can land in one map and not the
// other: in the "Both" row, "2 abc" gives an id but no size.
struct ListingCase {
    const char *name;
    QByteArray reply;
    std::map<int, QByteArray> ids;
    std::map<int, qint64> sizes;
};

class Listings : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listings, GiveTheirWellFormedEntries)
{
    const ListingCase &c = GetParam();
    EXPECT_EQ(parseUidlListing(c.reply), c.ids);
    EXPECT_EQ(parseListListing(c.reply), c.sizes);
}

// The last argument names each instance after its name field, so names must stay unique
// identifiers. In "HugeSize", sixteen nines are kept as an id but not as a size, while fifteen
// nines are kept as both. In "SizeWithMoreWords", a third word drops the line from the ids, but
// LIST still takes its size.
INSTANTIATE_TEST_SUITE_P(
    Table, Listings,
    ::testing::Values(
        ListingCase{"Empty", "+OK\r\n.\r\n", {}, {}},
        ListingCase{"Refused", "-ERR unknown command\r\n", {}, {}},
        ListingCase{"Both", "+OK 2 messages\r\n1 120\r\n2 abc\r\n.\r\n", {{1, "120"}, {2, "abc"}}, {{1, 120}}},
        ListingCase{"SizeWithMoreWords", "+OK\r\n3 4096 extra\r\n.\r\n", {}, {{3, 4096}}},
        // No number, a zero, a sign, a second space, an id of 71 characters, a control character.
        ListingCase{"OddLinesSkipped",
                    "+OK\r\nx 1\r\n0 1\r\n-1 1\r\n4  5\r\n5 " + QByteArray(71, 'a') + "\r\n6 a\x01z\r\n7 ok\r\n.\r\n",
                    {{7, "ok"}}, {}},
        // Nine bytes far from digits where the number stands: skipped without reading them as one.
        ListingCase{"HighBytesForANumber", "+OK\r\n\xff\xff\xff\xff\xff\xff\xff\xff\xff 1\r\n2 x\r\n.\r\n",
                    {{2, "x"}}, {}},
        ListingCase{"FirstOfTwiceGiven", "+OK\r\n1 a\r\n1 b\r\n.\r\n", {{1, "a"}}, {}},
        ListingCase{"NothingAfterTheEnd", "+OK\r\n1 a\r\n.\r\n2 b\r\n", {{1, "a"}}, {}},
        ListingCase{"BareLineFeeds", "+OK\n1 7\n.\n", {{1, "7"}}, {{1, 7}}},
        ListingCase{"HugeSize", "+OK\r\n1 9999999999999999\r\n2 999999999999999\r\n.\r\n",
                    {{1, "9999999999999999"}, {2, "999999999999999"}}, {{2, 999999999999999}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each instance owns a fresh temporary directory that is removed with it, so tests never share a
// memory file. read gives an empty array when the file cannot be opened. The ASSERT_TRUE in write
// ends only that helper on a failed open.
struct MemoryFiles {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("uidls.dat")); }
    QByteArray read() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

} // namespace

TEST(UidlMemory, KeepsBothKindsPerMailboxAcrossALoad)
{
    MemoryFiles files;
    const QString mailbox = QStringLiteral("alice smith@pop.example:995");
    UidlMemory memory(files.path(), mailbox);
    QString error;
    ASSERT_TRUE(memory.load(&error)) << "a missing file is an empty memory";
    EXPECT_TRUE(memory.add(UidlMemory::Kind::Stored, "b2"));
    EXPECT_TRUE(memory.add(UidlMemory::Kind::Stored, "a1"));
    // Adding an id that is already held answers false, and an id with a space is refused the same
    // way.
    EXPECT_FALSE(memory.add(UidlMemory::Kind::Stored, "a1"));
    EXPECT_FALSE(memory.add(UidlMemory::Kind::Stored, "has space")) << "not an id";
    EXPECT_TRUE(memory.add(UidlMemory::Kind::TooLarge, "big"));
    ASSERT_TRUE(memory.save(&error)) << error.toStdString();
    // The saved form is a header line, then one line per id: the kind, the mailbox with space, at
    // sign and colon percent-encoded, and the id. The lines are sorted, so a1 comes before b2
    // though it was added after it.
    EXPECT_EQ(files.read(), "ostrela-uidl 1\n"
                            "stored alice%20smith%40pop.example%3A995 a1\n"
                            "stored alice%20smith%40pop.example%3A995 b2\n"
                            "too-large alice%20smith%40pop.example%3A995 big\n");

    // A second object on the same file must read back both kinds for the same mailbox.
    UidlMemory again(files.path(), mailbox);
    ASSERT_TRUE(again.load(&error));
    EXPECT_EQ(again.ids(UidlMemory::Kind::Stored), (QSet<QByteArray>{"a1", "b2"}));
    EXPECT_TRUE(again.contains(UidlMemory::Kind::TooLarge, "big"));

    // Another mailbox sees none of them, and keeps them through its own saves.
    UidlMemory other(files.path(), QStringLiteral("bob@pop.example:110"));
    ASSERT_TRUE(other.load(&error));
    EXPECT_TRUE(other.ids(UidlMemory::Kind::Stored).isEmpty());
    other.add(UidlMemory::Kind::Stored, "a1");
    ASSERT_TRUE(other.save(&error));
    // Reloading after the other mailbox saved shows that its save rewrote the file without
    // dropping the first mailbox's lines.
    ASSERT_TRUE(again.load(&error));
    EXPECT_EQ(again.ids(UidlMemory::Kind::Stored), (QSet<QByteArray>{"a1", "b2"}));
    EXPECT_TRUE(files.read().contains("stored bob%40pop.example%3A110 a1\n"));
}

TEST(UidlMemory, ForgetsWhatIsNoLongerOnTheServer)
{
    MemoryFiles files;
    UidlMemory memory(files.path(), QStringLiteral("m"));
    memory.add(UidlMemory::Kind::Stored, "a");
    memory.add(UidlMemory::Kind::Stored, "b");
    memory.add(UidlMemory::Kind::TooLarge, "c");
    // keepOnly answers whether it removed anything. Here every id is still listed and the unknown
    // "d" is not added, so it gives false. Keeping only "b" then drops "a" and the too-large "c"
    // alike.
    EXPECT_FALSE(memory.keepOnly({"a", "b", "c", "d"}));
    EXPECT_TRUE(memory.keepOnly({"b"}));
    EXPECT_EQ(memory.ids(UidlMemory::Kind::Stored), QSet<QByteArray>{"b"});
    EXPECT_TRUE(memory.ids(UidlMemory::Kind::TooLarge).isEmpty());
    // clear likewise reports true only when the kind held something, so a second clear gives
    // false.
    EXPECT_TRUE(memory.clear(UidlMemory::Kind::Stored));
    EXPECT_FALSE(memory.clear(UidlMemory::Kind::Stored));
}

TEST(UidlMemory, AFileOfAnotherKindIsAnEmptyMemoryAndSaidSo)
{
    MemoryFiles files;
    files.write("not a memory\nstored m a\n");
    UidlMemory memory(files.path(), QStringLiteral("m"));
    QString error;
    // A wrong first line fails the load with a message and leaves the memory empty, even though
    // the "stored m a" line after it is well formed.
    EXPECT_FALSE(memory.load(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a list of unique ids"))) << error.toStdString();
    EXPECT_TRUE(memory.ids(UidlMemory::Kind::Stored).isEmpty());

    // Damaged lines among good ones are skipped.
    files.write("ostrela-uidl 1\nstored m a\ngarbage\nstored m\nstored m b c\nstored m \x01\nunknown m z\n");
    // Under a good header, a line missing its id, one with an extra word, one whose id is a
    // control character and one of unknown kind are each skipped, and the load still succeeds.
    ASSERT_TRUE(memory.load(&error));
    EXPECT_EQ(memory.ids(UidlMemory::Kind::Stored), QSet<QByteArray>{"a"});
}
