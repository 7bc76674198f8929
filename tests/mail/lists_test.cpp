/*
 * Exercises the sender white list, the sender black list and the trusted topic list in the mail
 * database, through the match functions, the add functions and the address normaliser. Each
 * fixture test starts from ensureDatabase in SetUp. Rows are written either raw through store,
 * which skips normalisation and the duplicate check, or through addToWhiteList and addToBlackList,
 * and are read back with entries or listEntries. The parameterised suites store one entry and
 * probe one text, so each row of their tables is one match case. Later tests change the file or
 * its tables outside MailDatabase, and each following match must see that change.
 */
#include "mail/ListFilters.h"
#include "tests/support/TestDatabase.h"
#include "mail/MailDatabase.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

using namespace ostrela;
using ostrela::test::ProgramFixture;

namespace {

// Fixture for all the list tests. It mixes in ProgramFixture, whose ctx and path it uses, and is
// the base of the three parameterised match suites.
class ListsTest : public ::testing::Test, public ProgramFixture {
protected:
    // The database of the fixture's program context; every helper and test reaches the lists
    // through it.
    MailDatabase &db() { return test::databaseOf(*ctx); }
    // A failed ASSERT in SetUp ends the test before its body runs and prints lastError, so no
    // assertion runs against tables that were never created.
    void SetUp() override { ASSERT_TRUE(db().ensureDatabase()) << db().lastError().toStdString(); }

    // Stores list rows as they are, past the upkeep rules (the manager's editor can do the same).
    void store(Table table, const QList<QVariant> &entries)
    {
        // Topics keeps its text in Subject and both address lists keep theirs in EmailAddress; any
        // Table value other than Topics is treated as an address list.
        const QString field = table == Table::Topics ? "Subject" : "EmailAddress";
        // The list slot's connection, which is the same one the SELECT in
        // AnEmptyMemoIsStoredAsTheEmptyText reads through.
        QSqlQuery q(db().connection(Slot::List));
        for (const QVariant &entry : entries) {
            // Only the table and column names are spliced into the SQL text. The entry is bound,
            // so quotes, percent signs, underscores and null values reach the row as given.
            q.prepare(QStringLiteral("INSERT INTO %1 (%2, Memo) VALUES (?, 'memo')").arg(tableName(table), field));
            q.addBindValue(entry);
            // The first failed insert stops the test, and later entries in the list are not
            // written.
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    // Returns only the entry texts, in the order listEntries gives them. A failed listEntries (an
    // empty optional) reads as an empty list, so a caller cannot tell a missing table from an
    // empty one.
    QStringList entries(Table table)
    {
        QStringList out;
        for (const ListEntry &e : db().listEntries(table).value_or(QList<ListEntry>()))
            out.append(e.entry);
        return out;
    }
};

// --- matching ----------------------------------------------------------------------------------

struct MatchCase {
    // The text stored in the list row.
    const char *entry;
    // The address or subject passed to the match function.
    const char *probe;
    // The expected result of that match.
    bool matches;
};

// One instance per MatchCase row, and each instance starts with a fresh database that holds only
// that row's entry.
class WhiteListMatch : public ListsTest, public ::testing::WithParamInterface<MatchCase> {};

// White-list matching compares the whole text and ignores case. A prefix, a longer address that
// contains the entry, a leading space or an empty probe all fail. The SQL LIKE wildcards % and _
// and probes that contain quotes match only their own text.
TEST_P(WhiteListMatch, MatchesWholeAddressesIgnoringCase)
{
    store(Table::WhiteList, {QString::fromLatin1(GetParam().entry)});
    EXPECT_EQ(isWhiteListed(db(), QString::fromLatin1(GetParam().probe)), GetParam().matches)
        << GetParam().entry << " / " << GetParam().probe;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhiteListMatch,
    ::testing::Values(MatchCase{"friend@example.com", "friend@example.com", true},
                      MatchCase{"Friend@Example.COM", "fRIEND@example.com", true},
                      MatchCase{"friend@example.com", "friend@example.co", false},
                      MatchCase{"friend@example.com", "old.friend@example.com", false},
                      MatchCase{"spam", "spammer@example.com", false},
                      MatchCase{"friend@example.com", "", false},
                      MatchCase{"friend@example.com", " friend@example.com", false},
                      MatchCase{"o'neil@example.com", "O'Neil@example.com", true},
                      MatchCase{"o'neil@example.com", "o' OR '1'='1", false},
                      MatchCase{"%", "anyone@example.com", false},
                      MatchCase{"_@x", "a@x", false}));

// Built like WhiteListMatch, but the probe is tested against the black list, where an entry is a
// fragment.
class BlackListMatch : public ListsTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(BlackListMatch, MatchesAFragmentAnywhereInTheAddressIgnoringCase)
{
    store(Table::BlackList, {QString::fromLatin1(GetParam().entry)});
    EXPECT_EQ(isBlackListed(db(), QString::fromLatin1(GetParam().probe)), GetParam().matches)
        << GetParam().entry << " / " << GetParam().probe;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlackListMatch,
    ::testing::Values(MatchCase{"spam", "spammer@example.com", true}, MatchCase{"spam", "joe@SPAM-house.example", true},
                      MatchCase{"SPAM", "nospamhere@x.example", true}, MatchCase{"spam", "joe@example.com", false},
                      MatchCase{"blank", "[BLANK ADDRESS]", true},
                      MatchCase{"bulk.example", "offers@mail.bulk.example", true},
                      MatchCase{"bulk.example", "offers@bulkXexample", false},
                      MatchCase{"user@x.example", "user@x.example", true},
                      MatchCase{"longer-than-the-address", "longer", false}, MatchCase{"x", "", false},
                      MatchCase{"%", "a@b.example", false}, MatchCase{"_", "a@b.example", false},
                      MatchCase{"a_b", "a_b@x.example", true}, MatchCase{"'", "o'neil@x.example", true},
                      MatchCase{"'", "oneil@x.example", false}));

// The same case table shape, applied to the Topics list.
class TopicMatch : public ListsTest, public ::testing::WithParamInterface<MatchCase> {};

// A topic matches where it occurs anywhere in the subject, ignoring case. Brackets are literal, so
// '[ostrela-users]' misses a subject that has the bare words without the marker.
TEST_P(TopicMatch, MatchesAFragmentAnywhereInTheSubjectIgnoringCase)
{
    store(Table::Topics, {QString::fromLatin1(GetParam().entry)});
    EXPECT_EQ(isTrustedTopic(db(), QString::fromLatin1(GetParam().probe)), GetParam().matches)
        << GetParam().entry << " / " << GetParam().probe;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopicMatch,
    ::testing::Values(MatchCase{"[ostrela-users]", "Re: [ostrela-users] filter order", true},
                      MatchCase{"[ostrela-users]", "RE: RE: [Ostrela-Users] more", true},
                      MatchCase{"[ostrela-users]", "ostrela-users without the marker", false},
                      MatchCase{"invoice", "Your INVOICE 42", true}, MatchCase{"invoice", "[BLANK TOPIC]", false},
                      MatchCase{"[BL]", "[BL]tagged", true}, MatchCase{"x", "", false}));

// A NULL black-list row, a NULL topic row and the editor's empty white-list record give no match,
// not even for an empty or null probe.
TEST_F(ListsTest, NullAndEmptyEntriesNeverMatch)
{
    store(Table::BlackList, {QVariant()});
    store(Table::Topics, {QVariant()});
    ASSERT_TRUE(db().addEmptyRecord(Table::WhiteList));
    EXPECT_FALSE(isBlackListed(db(), "anyone@example.com"));
    EXPECT_FALSE(isTrustedTopic(db(), "anything"));
    EXPECT_FALSE(isWhiteListed(db(), ""));
    EXPECT_FALSE(isWhiteListed(db(), QString()));
}

TEST_F(ListsTest, OneMatchingRowAmongManyIsEnough)
{
    QList<QVariant> many;
    for (int i = 0; i < 500; ++i)
        many.append(QStringLiteral("sender%1@domain%1.example").arg(i));
    store(Table::WhiteList, many);
    store(Table::BlackList, many);
    EXPECT_TRUE(isWhiteListed(db(), "SENDER499@domain499.example"));
    EXPECT_TRUE(isBlackListed(db(), "x.sender250@domain250.example.net"));
    EXPECT_FALSE(isBlackListed(db(), "sender250@domain251.example"));
}

// A freshly created database has no rows in any of the three lists.
TEST_F(ListsTest, EmptyListsMatchNothing)
{
    EXPECT_FALSE(isWhiteListed(db(), "a@example.com"));
    EXPECT_FALSE(isBlackListed(db(), "a@example.com"));
    EXPECT_FALSE(isTrustedTopic(db(), "hello"));
}

// After Topics is dropped, the first subject test recreates the table, reports no match and emits
// changed exactly once. Rows stored after that are matched as usual.
TEST_F(ListsTest, AFileWithoutTopicsGainsItAtTheFirstSubjectTestWhichFindsNothing)
{
    // A raw connection on the list slot drops the table without going through MailDatabase's
    // methods.
    QSqlQuery drop(db().connection(Slot::List));
    ASSERT_TRUE(drop.exec("DROP TABLE Topics"));
    QSignalSpy changed(&db(), &MailDatabase::changed);
    EXPECT_FALSE(isTrustedTopic(db(), "anything"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(db().listEntries(Table::Topics).has_value()) << "Topics exists now";
    store(Table::Topics, {QStringLiteral("any")});
    EXPECT_TRUE(isTrustedTopic(db(), "anything"));
}

// With the file deleted under the open database, every match is false, and the add reports Failed
// and sets an error text. The add must not create the file again.
TEST_F(ListsTest, WithoutTheDatabaseFileNothingMatchesAndNothingIsAdded)
{
    store(Table::WhiteList, {QStringLiteral("a@example.com")});
    ASSERT_TRUE(QFile::remove(path("Ostrela.mdb")));
    EXPECT_FALSE(isWhiteListed(db(), "a@example.com"));
    EXPECT_FALSE(isBlackListed(db(), "a@example.com"));
    EXPECT_FALSE(isTrustedTopic(db(), "a"));
    EXPECT_EQ(addToWhiteList(db(), "b@example.com", ""), ListAdd::Failed);
    EXPECT_FALSE(db().lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(path("Ostrela.mdb")));
}

// Each step changes the lists by a different route: the add function, updateField on the Filter
// slot, a separate QSQLITE connection, and deleteAllRows. The next match must see each change at
// once.
TEST_F(ListsTest, EveryChangeIsSeenByTheNextTestWhicheverWayItCame)
{
    EXPECT_FALSE(isWhiteListed(db(), "a@example.com"));
    ASSERT_EQ(addToWhiteList(db(), "a@example.com", ""), ListAdd::Added); // another slot
    EXPECT_TRUE(isWhiteListed(db(), "A@example.com"));

    // The white list holds only the row added just above, so row 0 is that row.
    const qint64 rowid = db().listEntries(Table::WhiteList)->at(0).rowid;
    ASSERT_TRUE(db().updateField(Table::WhiteList, rowid, "EmailAddress", QStringLiteral("b@example.com"), Slot::Filter));
    EXPECT_FALSE(isWhiteListed(db(), "a@example.com")) << "a change through the same connection";
    EXPECT_TRUE(isWhiteListed(db(), "b@example.com"));

    {
        // A connection that is not the program's own.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "lists-other");
        // A second named connection to the same file, outside MailDatabase. It inserts a
        // black-list fragment and rewrites every white-list address.
        other.setDatabaseName(path("Ostrela.mdb"));
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("INSERT INTO BlackList (EmailAddress) VALUES ('junk')"));
        ASSERT_TRUE(q.exec("UPDATE WhiteList SET EmailAddress = 'c@example.com'"));
        other.close();
    }
    // Called after the block so that no QSqlDatabase or QSqlQuery still refers to the connection
    // when Qt removes it.
    QSqlDatabase::removeDatabase("lists-other");
    // 'junk' is a black-list fragment, so any address that contains it now matches.
    EXPECT_TRUE(isBlackListed(db(), "x@junk.example"));
    EXPECT_FALSE(isWhiteListed(db(), "b@example.com"));
    EXPECT_TRUE(isWhiteListed(db(), "c@example.com"));

    // The only black-list row is the one the other connection inserted, so exactly 1 row is
    // deleted.
    ASSERT_EQ(db().deleteAllRows(Table::BlackList, Slot::Filter), 1);
    EXPECT_FALSE(isBlackListed(db(), "x@junk.example"));
}

// A file copied over the open database's path replaces all of its rows: the old address stops
// matching and the new one matches.
TEST_F(ListsTest, AReplacedDatabaseFileIsReadAfresh)
{
    store(Table::WhiteList, {QStringLiteral("old@example.com")});
    EXPECT_TRUE(isWhiteListed(db(), "old@example.com"));
    // A second program folder, whose database its own MailDatabase builds. The inner block ends
    // that object before its file is copied.
    ProgramFixture other;
    {
        MailDatabase second(other.ctx->programFolder());
        ASSERT_TRUE(second.ensureDatabase());
        ASSERT_TRUE(second.addListEntryUnlessPresent(Table::WhiteList, "new@example.com", ""));
    }
    ASSERT_TRUE(QFile::remove(path("Ostrela.mdb")));
    ASSERT_TRUE(QFile::copy(other.path("Ostrela.mdb"), path("Ostrela.mdb")));
    EXPECT_FALSE(isWhiteListed(db(), "old@example.com"));
    EXPECT_TRUE(isWhiteListed(db(), "new@example.com"));
}

// --- list upkeep -------------------------------------------------------------------------------

struct NormaliseCase {
    // Text passed to normaliseListAddress.
    const char *given;
    // Expected result.
    const char *stored;
};

// A pure function, so these tests need no database fixture.
class Normalise : public ::testing::TestWithParam<NormaliseCase> {};

// When a '<' is present, the text after the first '<' up to the next '>' (or up to the end) is
// kept and trimmed of spaces. Without a '<' the text is only trimmed of spaces, so a stray '>'
// stays and a leading tab is kept.
TEST_P(Normalise, KeepsTheAddressInsideAngleBracketsAndTrimsSpaces)
{
    EXPECT_EQ(normaliseListAddress(QString::fromLatin1(GetParam().given)), QString::fromLatin1(GetParam().stored));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Normalise,
    ::testing::Values(NormaliseCase{"Sales <sales@example.com>", "sales@example.com"},
                      NormaliseCase{"\"Sales Dept\" < sales@example.com >", "sales@example.com"},
                      NormaliseCase{"  bob@example.com  ", "bob@example.com"},
                      NormaliseCase{"<bob@example.com", "bob@example.com"},
                      NormaliseCase{"bob@example.com>", "bob@example.com>"},
                      NormaliseCase{"<a@example.com> <b@example.com>", "a@example.com"},
                      NormaliseCase{"\tbob@example.com", "\tbob@example.com"}, NormaliseCase{"<>", ""},
                      NormaliseCase{"   ", ""}, NormaliseCase{"", ""}, NormaliseCase{"< >", ""}));

TEST_F(ListsTest, AddingStoresTheAddressOnceInAnyLetterCase)
{
    QSignalSpy changed(&db(), &MailDatabase::changed);
    EXPECT_EQ(addToWhiteList(db(), "Bob Smith <Bob@Example.com>", "  Bob Smith "), ListAdd::Added);
    EXPECT_EQ(addToWhiteList(db(), "bob@example.COM", "other"), ListAdd::Present);
    EXPECT_EQ(addToWhiteList(db(), "<BOB@EXAMPLE.COM>", ""), ListAdd::Present);
    EXPECT_EQ(changed.count(), 1);
    const auto stored = db().listEntries(Table::WhiteList);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->at(0).entry, "Bob@Example.com");
    EXPECT_EQ(stored->at(0).Memo, "Bob Smith");
    EXPECT_TRUE(isWhiteListed(db(), "bob@example.com"));
}

// Each of these texts normalises to nothing, so the add returns NoAddress, writes no row and never
// emits changed.
TEST_F(ListsTest, NothingToAddAddsNothing)
{
    QSignalSpy changed(&db(), &MailDatabase::changed);
    for (const char *empty : {"<>", "", "   ", "Name <>"})
        EXPECT_EQ(addToBlackList(db(), QString::fromLatin1(empty), "memo"), ListAdd::NoAddress) << empty;
    EXPECT_TRUE(entries(Table::BlackList).isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

// A null memo QString must be stored as '' rather than SQL NULL; the test checks this with a
// direct SELECT.
TEST_F(ListsTest, AnEmptyMemoIsStoredAsTheEmptyText)
{
    EXPECT_EQ(addToWhiteList(db(), "rcpt@example.com", QString()), ListAdd::Added);
    QSqlQuery q(db().connection(Slot::List));
    ASSERT_TRUE(q.exec("SELECT Memo FROM WhiteList"));
    ASSERT_TRUE(q.next());
    EXPECT_FALSE(q.value(0).isNull());
    EXPECT_EQ(q.value(0).toString(), "");
}

// The same text can sit in both lists because the duplicate check is per list. Each list keeps its
// own rule: 'spam' in the black list is a fragment that hits 'spammer@...', but in the white list
// it does not match that address.
TEST_F(ListsTest, TheTwoListsAreKeptApart)
{
    EXPECT_EQ(addToBlackList(db(), "spam", "[NONE]"), ListAdd::Added);
    EXPECT_EQ(addToWhiteList(db(), "spam", ""), ListAdd::Added);
    EXPECT_EQ(addToBlackList(db(), "SPAM", ""), ListAdd::Present);
    EXPECT_EQ(entries(Table::BlackList), QStringList({"spam"}));
    EXPECT_EQ(entries(Table::WhiteList), QStringList({"spam"}));
    EXPECT_TRUE(isBlackListed(db(), "spammer@example.com"));
    EXPECT_FALSE(isWhiteListed(db(), "spammer@example.com"));
}

// The address and memo are stored as bound values. The earlier row survives, and the odd address
// is stored and matched exactly as written.
TEST_F(ListsTest, QuotesInAnAddedAddressAreStoredLiterally)
{
    const QString tricky = QStringLiteral("x'); DELETE FROM WhiteList; --@example.com");
    EXPECT_EQ(addToWhiteList(db(), "keep@example.com", ""), ListAdd::Added);
    EXPECT_EQ(addToWhiteList(db(), tricky, "it's"), ListAdd::Added);
    EXPECT_EQ(entries(Table::WhiteList), QStringList({"keep@example.com", tricky}));
    EXPECT_TRUE(isWhiteListed(db(), tricky));
}

// whiteListSender reads the stored message file, whose first line is the POP3 '+OK' reply. It
// takes the From line's address and display name rather than the Return-Path, and a second call
// reports Present.
TEST_F(ListsTest, WhiteListingASenderTakesTheAddressAndNameOfItsFromLine)
{
    writeFile("m.txt", "+OK 120 octets\r\n"
                       "Return-Path: <bounce@lists.example>\r\n"
                       "From: \"Ann Example\" <Ann@Example.org>\r\n"
                       "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                       "Subject: hello\r\n"
                       "\r\n"
                       "body\r\n"
                       ".\r\n");
    EXPECT_EQ(whiteListSender(db(), ctx->log(), path("m.txt")), ListAdd::Added);
    const auto stored = db().listEntries(Table::WhiteList);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->at(0).entry, "Ann@Example.org");
    EXPECT_EQ(stored->at(0).Memo, "Ann Example");
    EXPECT_EQ(whiteListSender(db(), ctx->log(), path("m.txt")), ListAdd::Present);
}

// A missing message file gives Failed and writes no row.
TEST_F(ListsTest, WhiteListingTheSenderOfAMissingFileFails)
{
    EXPECT_EQ(whiteListSender(db(), ctx->log(), path("nothing-here.txt")), ListAdd::Failed);
    EXPECT_TRUE(entries(Table::WhiteList).isEmpty());
}

} // namespace
