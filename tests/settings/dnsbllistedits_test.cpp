// The configuration dialog's edits of the DNSBL lists: moves, "Add", "Delete", and where an entry lands.
#include "settings/DnsblListEdits.h"
#include "settings/SkinList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// Builds a QStringList from Latin-1 literals, to keep the expected lists short.
QStringList L(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out.append(QString::fromLatin1(i));
    return out;
}

} // namespace

// Order ignores case, and a new entry goes after any entry equal to it ignoring case, as "ZEN"
// after "zen" shows.
TEST(DnsblListEdits, AnEntryLandsInItsAlphabeticalPlaceWithoutRegardToCase)
{
    const struct {
        const char *name;
        QStringList list;
        const char *zone;
        QStringList expected;
    } cases[] = {
        {"into an empty list", {}, "a.example", L({"a.example"})},
        {"first", L({"b", "c"}), "a", L({"a", "b", "c"})},
        {"middle", L({"a", "c"}), "b", L({"a", "b", "c"})},
        {"last", L({"a", "b"}), "c", L({"a", "b", "c"})},
        {"upper case sorts with lower", L({"alpha", "charlie"}), "Bravo", L({"alpha", "Bravo", "charlie"})},
        {"after an equal entry", L({"a", "zen", "zz"}), "ZEN", L({"a", "zen", "ZEN", "zz"})},
        {"duplicate lands beside its twin", L({"a", "b"}), "a", L({"a", "a", "b"})},
    };
    for (const auto &c : cases) {
        QStringList list = c.list;
        insertZoneSorted(list, QString::fromLatin1(c.zone));
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

// moveZone takes the entry at the index out of the first list and inserts it into the second in
// its sorted place, returning true.
TEST(DnsblListEdits, MovesTakeTheSelectedEntryAcross)
{
    QStringList inUse = L({"a.example", "m.example", "z.example"});
    QStringList pick = L({"b.example", "y.example"});
    EXPECT_TRUE(moveZone(inUse, pick, 1));
    EXPECT_EQ(inUse, L({"a.example", "z.example"}));
    EXPECT_EQ(pick, L({"b.example", "m.example", "y.example"}));
    EXPECT_TRUE(moveZone(pick, inUse, 0));
    EXPECT_EQ(inUse, L({"a.example", "b.example", "z.example"}));
    EXPECT_EQ(pick, L({"m.example", "y.example"}));
}

// An index below 0, equal to the size or beyond it returns false and changes neither list; so does
// index 0 on an empty list.
TEST(DnsblListEdits, NothingHappensWithoutASelectedEntry)
{
    QStringList inUse = L({"a"});
    QStringList pick = L({"b"});
    for (const qsizetype index : {qsizetype(-1), qsizetype(1), qsizetype(99)}) {
        EXPECT_FALSE(moveZone(inUse, pick, index)) << index;
        EXPECT_FALSE(moveZone(pick, inUse, index)) << index;
        EXPECT_FALSE(deleteZone(pick, index)) << index;
    }
    QStringList empty;
    EXPECT_FALSE(moveZone(empty, pick, 0));
    EXPECT_EQ(inUse, L({"a"}));
    EXPECT_EQ(pick, L({"b"}));
}

// addZone inserts the box's text in sorted place and clears the box. It returns false only for an
// empty box, so a duplicate is added a second time.
TEST(DnsblListEdits, AddTakesTheBoxIntoThePickListAndEmptiesIt)
{
    QStringList pick = L({"a", "c"});
    QString box = QStringLiteral("b");
    EXPECT_TRUE(addZone(pick, box));
    EXPECT_EQ(pick, L({"a", "b", "c"}));
    EXPECT_TRUE(box.isEmpty());

    box = QStringLiteral("b");
    EXPECT_TRUE(addZone(pick, box)) << "nothing checks for duplicates";
    EXPECT_EQ(pick, L({"a", "b", "b", "c"}));

    EXPECT_FALSE(addZone(pick, box)) << "an empty box adds nothing";
    EXPECT_EQ(pick.size(), 4);
}

TEST(DnsblListEdits, DeleteRemovesOnlyTheSelectedEntry)
{
    QStringList pick = L({"a", "b", "c"});
    EXPECT_TRUE(deleteZone(pick, 1));
    EXPECT_EQ(pick, L({"a", "c"}));
}

// Only subfolders are listed, sorted ignoring case. A file and a folder whose name starts with a
// dot are left out, and a missing or empty path gives an empty list.
TEST(SkinList, SubFoldersSortedFilesAndHiddenFoldersLeftOut)
{
    QTemporaryDir dir;
    for (const char *name : {"verdant", "Ember", "RororereVorid", "two words", ".hidden"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(skinFolderNames(dir.path()), L({"Ember", "RororereVorid", "two words", "verdant"}));
    EXPECT_EQ(skinFolderNames(dir.filePath(QStringLiteral("missing"))), QStringList{});
    EXPECT_EQ(skinFolderNames(QString()), QStringList{});
}
