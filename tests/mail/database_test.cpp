/*
 * Checks the mail database against the fixed layout of its nine tables and against what the rest
 * of the program relies on. This covers creating a missing file, refusing empty or wrongly typed
 * values, comparing text without regard to case, fixed query texts per table and slot, storing,
 * moving and editing rows, change signals, durability after a kill, and purging marked and
 * orphaned rows. Most tests run through DatabaseTest, whose SetUp makes the file with
 * ensureDatabase. They act through the program's MailDatabase and check the outcome through its
 * own reads or through RawDb, a separate SQLite connection that sees the file as stored.
 * expectedLayout is the one description of tables and columns that the creation, field and
 * empty-text tests all walk.
 */
#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrela;
using ostrela::test::ProgramFixture;

namespace {

struct Column {
    const char *name;
    const char *type;
    bool emptyAllowed; // texts only
};

// The layout of Ostrela.mdb, written out here as the user's files depend on it.
const QList<Column> mailColumns = {{"FromAddress", "TEXT", false}, {"FromAlias", "TEXT", true},
                                   {"Topic", "TEXT", true},        {"TimeDate", "TEXT", false},
                                   {"Size", "DOUBLE", false},      {"URI", "TEXT", false},
                                   {"Delete", "BOOLEAN", false}};

struct TableLayout {
    const char *name;
    QList<Column> columns;
};

// Lists the nine tables in the order the file must create them. The three mail tables share
// mailColumns, History adds ActionTaken as an eighth column, and BlackList differs from WhiteList
// only in Memo being LONGTEXT.
QList<TableLayout> expectedLayout()
{
    // A copy, so the append below leaves mailColumns at seven columns for the other three mail
    // tables.
    QList<Column> history = mailColumns;
    history.append({"ActionTaken", "TEXT", false});
    return {
        {"ValidEmail", mailColumns},
        {"RejectedEmail", mailColumns},
        {"PendingEmail", mailColumns},
        {"History", history},
        {"WhiteList", {{"EmailAddress", "TEXT", false}, {"Memo", "TEXT", true}, {"Delete", "BOOLEAN", false}}},
        {"BlackList", {{"EmailAddress", "TEXT", false}, {"Memo", "LONGTEXT", true}, {"Delete", "BOOLEAN", false}}},
        {"WaterMarks",
         {{"FromAddress", "TEXT", false}, {"FromAlias", "TEXT", true}, {"ENC", "TEXT", false}, {"Delete", "BOOLEAN", false}}},
        {"ToSendEmail", {{"URI", "TEXT", false}}},
        {"Topics", {{"Subject", "TEXT", false}, {"Memo", "TEXT", true}}},
    };
}

// A connection of the test's own on the file, apart from the program's slots.
class RawDb {
public:
    explicit RawDb(const QString &path)
    {
        // Qt keeps connections in a process-wide registry by name, so each instance needs a
        // distinct name; reusing one would replace a live connection. The counter only grows,
        // giving raw-1, raw-2 and so on, so two RawDb alive at once never collide.
        static int serial = 0;
        m_name = QStringLiteral("raw-%1").arg(++serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // A constructor cannot use ASSERT, so a failed open is only recorded; later queries then
        // fail with their own messages.
        EXPECT_TRUE(db.open());
    }
    ~RawDb()
    {
        // The handle is fetched with open set to false and is a temporary that dies before
        // removeDatabase, so no copy of the connection is still held when it is removed.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Passing false keeps a closed connection from being reopened behind the caller's back.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Runs a statement with values; returns the error text ("" on success).
    QString exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db());
        // Positional placeholders carry the values, so quotes or empty strings reach the engine
        // unchanged and only its own rules decide whether they are refused.
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        // The driver's error text holds the engine's refusal; callers compare it against the empty
        // string to tell acceptance from refusal.
        return q.exec() ? QString() : q.lastError().text();
    }
    // Runs a query with no bound values and returns every row as a list of column values; a failed
    // query is recorded as a test failure and yields no rows.
    QList<QVariantList> rows(const QString &sql) const
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.value(i));
            out.append(row);
        }
        return out;
    }

private:
    QString m_name;
};

// Builds a mail row with every required text filled and the alias fixed to Alias. Delete is not
// set here, and the storage test expects it to come back false.
MailRow mail(const QString &from, const QString &topic, const QString &timeDate, double size, const QString &uri)
{
    MailRow row;
    row.FromAddress = from;
    row.FromAlias = QStringLiteral("Alias");
    row.Topic = topic;
    row.TimeDate = timeDate;
    row.Size = size;
    row.URI = uri;
    return row;
}

// Drains a query result, collecting one column as text in arrival order, so tests can compare the
// ordering a query text imposes. The query is taken by value so a temporary optional from an open
// call can be passed straight in; an empty optional is recorded as a failure and gives an empty
// list.
QStringList column(std::optional<QSqlQuery> q, int index)
{
    QStringList out;
    EXPECT_TRUE(q.has_value());
    if (!q)
        return out;
    while (q->next())
        out.append(q->value(index).toString());
    return out;
}

// Fixture starting from a freshly created database in a temporary program folder. db() is the
// program's own MailDatabase from the context, so its slot connections and signals are the ones
// under test.
class DatabaseTest : public ::testing::Test, public ProgramFixture {
protected:
    MailDatabase &db() { return test::databaseOf(*ctx); }
    // Path of the database file in the program folder, used by RawDb and by tests that delete or
    // replace the file.
    QString dbPath() const { return path(QStringLiteral("Ostrela.mdb")); }
    // Creation failure stops each test at once, since every later step assumes the nine tables
    // exist.
    void SetUp() override { ASSERT_TRUE(db().ensureDatabase()) << db().lastError().toStdString(); }
    // A message file in the program folder; returns its path.
    QString messageFile(const QString &name)
    {
        // The content is a minimal POP3-style message ending in the lone dot line.
        writeFile(name, "+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n");
        return path(name);
    }
};

// --- the file and its tables -------------------------------------------------------------------

TEST(DatabaseCreation, MissingFileGivesTheNineEmptyTablesInCreationOrder)
{
    ProgramFixture f;
    MailDatabase &db = test::databaseOf(*f.ctx);
    // The spy is attached before ensureDatabase so each table's creation signal is counted: nine
    // tables give nine signals.
    QSignalSpy changed(&db, &MailDatabase::changed);
    ASSERT_FALSE(QFile::exists(f.path("Ostrela.mdb")));
    ASSERT_TRUE(db.ensureDatabase()) << db.lastError().toStdString();
    ASSERT_TRUE(QFile::exists(f.path("Ostrela.mdb")));
    EXPECT_FALSE(QFile::exists(f.path("Ostrela.mdb.new")));
    EXPECT_EQ(changed.count(), 9);

    RawDb raw(f.path("Ostrela.mdb"));
    QStringList names;
    // Ordering sqlite_master by rowid gives the order the tables were created in, which must match
    // expectedLayout exactly.
    for (const auto &row : raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))
        names.append(row[0].toString());
    QStringList expected;
    for (const TableLayout &t : expectedLayout())
        expected.append(QString::fromLatin1(t.name));
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index'").isEmpty()) << "no table has an index";
    for (const QString &name : names)
        EXPECT_TRUE(raw.rows("SELECT * FROM " + name).isEmpty()) << name.toStdString() << " holds seed rows";
    EXPECT_EQ(raw.rows("PRAGMA journal_mode").value(0).value(0).toString(), "wal");
}

TEST_F(DatabaseTest, FieldsInOrderWithTypesNoKeyNoDefaultNotRequired)
{
    RawDb raw(dbPath());
    for (const TableLayout &t : expectedLayout()) {
        SCOPED_TRACE(t.name);
        const auto info = raw.rows(QStringLiteral("PRAGMA table_info(%1)").arg(QString::fromLatin1(t.name)));
        ASSERT_EQ(info.size(), t.columns.size());
        for (qsizetype i = 0; i < info.size(); ++i) {
            EXPECT_EQ(info[i][1].toString(), QString::fromLatin1(t.columns[i].name));
            EXPECT_EQ(info[i][2].toString(), QString::fromLatin1(t.columns[i].type));
            // With notnull at 0, any refusal of empty text has to come from something other than
            // NOT NULL, as the empty-text test checks.
            EXPECT_EQ(info[i][3].toInt(), 0) << "not required";
            EXPECT_TRUE(info[i][4].isNull()) << "no default";
            EXPECT_EQ(info[i][5].toInt(), 0) << "no key";
        }
        // The program's own field list for the parsed table must be as wide as the file's table,
        // so the two cannot drift apart.
        EXPECT_EQ(fieldNames(*tableFromName(QString::fromLatin1(t.name))).size(), t.columns.size());
    }
}

TEST_F(DatabaseTest, EmptyTextRefusedOrAcceptedAsLaidOutNullAcceptedEverywhere)
{
    RawDb raw(dbPath());
    for (const TableLayout &t : expectedLayout()) {
        for (const Column &c : t.columns) {
            SCOPED_TRACE(QStringLiteral("%1.%2").arg(t.name, c.name).toStdString());
            // Column names are double-quoted because Delete is an SQL keyword.
            const QString insert = QStringLiteral("INSERT INTO %1 (\"%2\") VALUES (?)").arg(t.name, c.name);
            // NULL must pass in every column, as none is NOT NULL.
            EXPECT_EQ(raw.exec(insert, {QVariant()}), QString()) << "Null is accepted";
            const QString type = QString::fromLatin1(c.type);
            if (type.endsWith("TEXT")) {
                // QString(0, QChar()) is empty but not null, so it binds as '' rather than NULL;
                // whether it is refused must match emptyAllowed for that column.
                const QString error = raw.exec(insert, {QString(0, QChar())});
                EXPECT_EQ(error.isEmpty(), c.emptyAllowed) << error.toStdString();
                // A non-empty text is always accepted, which shows the refusal is about emptiness
                // alone.
                EXPECT_EQ(raw.exec(insert, {QStringLiteral("x")}), QString());
            }
        }
    }
}

// One value bound into a typed column of PendingEmail: whether the engine must accept it and, if
// so, the value read back.
struct TypedValueCase {
    const char *field;
    QVariant value;
    bool accepted;
    QVariant stored;
};

class TypedValues : public DatabaseTest, public ::testing::WithParamInterface<TypedValueCase> {};

TEST_P(TypedValues, NumberAndYesNoFieldsRefuseValuesOfAnotherType)
{
    const TypedValueCase &c = GetParam();
    RawDb raw(dbPath());
    // The three required texts get non-empty values, so only the field under test can cause a
    // refusal.
    const QString error = raw.exec(
        QStringLiteral(R"(INSERT INTO PendingEmail (FromAddress, TimeDate, URI, "%1") VALUES ('a', 'b', 'c', ?))").arg(c.field),
        {c.value});
    EXPECT_EQ(error.isEmpty(), c.accepted) << error.toStdString();
    if (c.accepted) {
        const auto rows = raw.rows(QStringLiteral(R"(SELECT "%1" FROM PendingEmail)").arg(c.field));
        ASSERT_EQ(rows.size(), 1);
        // QVariant comparison also checks the type: the integer 77 must come back as the double
        // 77.0, so Size converts what it is given rather than keeping the bound type.
        EXPECT_EQ(rows[0][0], c.stored);
    }
}

// Size accepts numbers and numeric text, with '512' becoming 512.0, but refuses '12abc', 'x' and
// the empty string. Delete accepts only 0 and 1, whether bound as integers, booleans or the text
// '1', and refuses 2, 'True' and 0.5.
INSTANTIATE_TEST_SUITE_P(
    Fields, TypedValues,
    ::testing::Values(TypedValueCase{"Size", 1234.0, true, 1234.0}, TypedValueCase{"Size", 77, true, 77.0},
                      TypedValueCase{"Size", QStringLiteral("512"), true, 512.0},
                      TypedValueCase{"Size", QStringLiteral("12abc"), false, {}},
                      TypedValueCase{"Size", QStringLiteral("x"), false, {}},
                      TypedValueCase{"Size", QString(0, QChar()), false, {}},
                      TypedValueCase{"Delete", 1, true, 1}, TypedValueCase{"Delete", 0, true, 0},
                      TypedValueCase{"Delete", true, true, 1}, TypedValueCase{"Delete", QStringLiteral("1"), true, 1},
                      TypedValueCase{"Delete", 2, false, {}}, TypedValueCase{"Delete", QStringLiteral("True"), false, {}},
                      TypedValueCase{"Delete", 0.5, false, {}}));

TEST_F(DatabaseTest, TextComparesAndSortsWithoutRegardToCase)
{
    RawDb raw(dbPath());
    for (const char *a : {"bob@Example.COM", "alice@example.com", "Carol@example.com"})
        ASSERT_EQ(raw.exec("INSERT INTO WhiteList (EmailAddress, Memo) VALUES (?, 'm')", {QString::fromLatin1(a)}), QString());
    // The lookup with different case finds one row, so equality ignores case.
    EXPECT_EQ(raw.rows("SELECT EmailAddress FROM WhiteList WHERE EmailAddress = 'BOB@example.com'").size(), 1);
    // Every memo is 'm', so the order comes from EmailAddress alone. Carol sorts after bob only
    // because case is ignored; a plain binary order would put the capital C before alice.
    EXPECT_EQ(column(db().openFilterTable(Table::WhiteList), 0),
              QStringList({"alice@example.com", "bob@Example.COM", "Carol@example.com"}));
}

TEST_F(DatabaseTest, ExistingFileIsNeverRebuilt)
{
    // The row inserted first must survive a second ensureDatabase on the existing file.
    ASSERT_TRUE(db().insertMail(Table::ValidEmail, mail("a@x", "t", "d", 1, "/u")));
    ASSERT_TRUE(db().ensureDatabase());
    EXPECT_EQ(db().listMail(Table::ValidEmail)->size(), 1);
}

TEST(DatabaseCreation, AFileThatIsNoDatabaseIsReportedAndLeftAsItIs)
{
    ProgramFixture f;
    // 4096 bytes of one repeated letter carry no SQLite header, so opening has to fail.
    f.writeFile("Ostrela.mdb", QByteArray(4096, 'z'));
    MailDatabase &db = test::databaseOf(*f.ctx);
    EXPECT_FALSE(db.ensureDatabase());
    EXPECT_FALSE(db.lastError().isEmpty());
    // The content must come back byte for byte, so ensureDatabase neither repairs nor overwrites a
    // file it cannot read.
    EXPECT_EQ(f.readFile("Ostrela.mdb"), QByteArray(4096, 'z'));
}

TEST_F(DatabaseTest, AFileGoneMidRunFailsOperationsUntilEnsureDatabaseMakesAnEmptyOne)
{
    ASSERT_TRUE(db().insertMail(Table::PendingEmail, mail("a@x", "t", "d", 1, "/u")));
    ASSERT_TRUE(QFile::remove(dbPath()));
    // With the file removed, reads and writes fail rather than silently making a new empty file,
    // and the error text names the file.
    EXPECT_FALSE(db().listMail(Table::PendingEmail).has_value());
    EXPECT_FALSE(db().insertMail(Table::PendingEmail, mail("a@x", "t", "d", 1, "/u")).has_value());
    EXPECT_THAT(db().lastError().toStdString(), ::testing::HasSubstr("Ostrela.mdb"));
    EXPECT_FALSE(QFile::exists(dbPath())) << "only ensureDatabase creates the file";

    // ensureDatabase alone brings the file back, empty, and the same MailDatabase works on it
    // without being recreated.
    ASSERT_TRUE(db().ensureDatabase());
    EXPECT_TRUE(db().listMail(Table::PendingEmail)->isEmpty());
    EXPECT_TRUE(db().insertMail(Table::PendingEmail, mail("b@x", "t", "d", 1, "/u")).has_value());
}

TEST_F(DatabaseTest, AReplacedFileIsReadAfresh)
{
    ASSERT_TRUE(db().insertMail(Table::ValidEmail, mail("old@x", "t", "d", 1, "/u")));
    // A second program folder with its own context builds a separate file holding two rows.
    ProgramFixture other;
    MailDatabase &second = test::databaseOf(*other.ctx);
    ASSERT_TRUE(second.ensureDatabase());
    ASSERT_TRUE(second.insertMail(Table::ValidEmail, mail("new@x", "t", "d", 1, "/u")));
    ASSERT_TRUE(second.insertMail(Table::ValidEmail, mail("new2@x", "t", "d", 1, "/u")));
    delete &second; // closes its connections, so its file is complete on its own
    ASSERT_TRUE(QFile::remove(dbPath()));
    // The first database's file is swapped under its open connections; the read below must see the
    // copied rows, not the removed file.
    ASSERT_TRUE(QFile::copy(other.path("Ostrela.mdb"), dbPath()));

    const auto rows = db().listMail(Table::ValidEmail);
    ASSERT_TRUE(rows.has_value()) << db().lastError().toStdString();
    ASSERT_EQ(rows->size(), 2);
    // new@x comes first because listMail returns rows in storage order.
    EXPECT_EQ(rows->at(0).FromAddress, "new@x");
}

// --- the query texts and their orders ----------------------------------------------------------

struct QueryTextCase {
    Table table;
    Slot slot;
    const char *text;
};

class QueryTexts : public ::testing::TestWithParam<QueryTextCase> {};

// The comparison is exact, so spacing, semicolons and letter case of each statement text are all
// part of what is pinned.
TEST_P(QueryTexts, AreTheFixedTextsWithStorageOrderMadeExplicit)
{
    EXPECT_EQ(MailDatabase::queryText(GetParam().table, GetParam().slot), QString::fromLatin1(GetParam().text));
}

// Filter and List slots read in storage order, except for the WhiteList filter. The Manager slot
// sorts WhiteList by Memo then address, and RejectedEmail by the TimeDate text, with rowid last to
// break ties. Some texts end in a semicolon and some do not; both forms are fixed as they stand.
INSTANTIATE_TEST_SUITE_P(
    Slots, QueryTexts,
    ::testing::Values(
        QueryTextCase{Table::ValidEmail, Slot::Filter, "Select * from ValidEmail ORDER BY rowid"},
        QueryTextCase{Table::WhiteList, Slot::Filter, "Select * from WhiteList ORDER BY Memo,EmailAddress,rowid;"},
        QueryTextCase{Table::RejectedEmail, Slot::Filter, "Select * from RejectedEmail ORDER BY rowid"},
        QueryTextCase{Table::WhiteList, Slot::Manager, "Select * from WhiteList ORDER BY Memo,EmailAddress,rowid;"},
        QueryTextCase{Table::RejectedEmail, Slot::Manager, "Select * from RejectedEmail ORDER BY TimeDate,rowid;"},
        QueryTextCase{Table::PendingEmail, Slot::Manager, "Select * from PendingEmail ORDER BY rowid"},
        QueryTextCase{Table::Topics, Slot::Manager, "Select * from Topics ORDER BY rowid"},
        QueryTextCase{Table::WhiteList, Slot::List, "Select * from WhiteList ORDER BY rowid"},
        QueryTextCase{Table::RejectedEmail, Slot::List, "Select * from RejectedEmail ORDER BY rowid"}));

TEST(QueryTextsWithRowid, PutTheRowidFirst)
{
    // With the rowid flag, 'rowid, ' goes right after Select, so column 0 is the rowid and the
    // table's fields follow shifted by one.
    EXPECT_EQ(MailDatabase::queryText(Table::PendingEmail, Slot::Manager, true),
              "Select rowid, * from PendingEmail ORDER BY rowid");
}

TEST(TableNames, OnlyTheNineNamesAreTables)
{
    // Lookup ignores case: 'pendingemail' gives PendingEmail.
    EXPECT_EQ(tableFromName("pendingemail"), Table::PendingEmail);
    EXPECT_EQ(tableFromName("Topics"), Table::Topics);
    // Prefixes, trailing semicolons or spaces, comment markers and SQLite's own sqlite_master are
    // all rejected, so only exact table names become a Table.
    for (const char *bad : {"", "Valid", "ValidEmail;", "ValidEmail ", "sqlite_master", "ValidEmail--"})
        EXPECT_FALSE(tableFromName(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST_F(DatabaseTest, ManagerShowsRejectedMailByTheTextOfItsDate)
{
    // Month-first dates: the first of October sorts before the thirtieth of September.
    for (const char *when : {"9/30/2003 11:00:00 PM", "10/1/2003 8:00:00 AM", "9/30/2003 10:00:00 AM"})
        ASSERT_TRUE(db().insertMail(Table::RejectedEmail, mail("a@x", "[WORDS]t", QString::fromLatin1(when), 1, "/u")));
    // Column 3 is TimeDate, sorted as text. '1' sorts before '9', so 10/1 comes first; of the two
    // September rows, '10:00' sorts before '11:00' whatever the AM or PM.
    EXPECT_EQ(column(db().openManagerTable(Table::RejectedEmail), 3),
              QStringList({"10/1/2003 8:00:00 AM", "9/30/2003 10:00:00 AM", "9/30/2003 11:00:00 PM"}));
    // The filter slot keeps insertion order for the same rows.
    EXPECT_EQ(column(db().openFilterTable(Table::RejectedEmail), 3),
              QStringList({"9/30/2003 11:00:00 PM", "10/1/2003 8:00:00 AM", "9/30/2003 10:00:00 AM"}));
}

TEST_F(DatabaseTest, WhiteListInTheManagerByMemoThenAddressTiesInStorageOrder)
{
    RawDb raw(dbPath());
    // Within the amy memos the addresses b@x and z@x decide the order. Within the zed memos a@x
    // and a@X are equal ignoring case, so the earlier rowid stays first.
    const QList<std::pair<QVariant, QString>> entries = {
        {QStringLiteral("zed"), "a@x"}, {QStringLiteral("Amy"), "z@x"}, {QVariant(), "n@x"},
        {QStringLiteral("amy"), "b@x"}, {QString(0, QChar()), "e@x"},   {QStringLiteral("Zed"), "a@X"}};
    for (const auto &[memo, address] : entries)
        ASSERT_EQ(raw.exec("INSERT INTO WhiteList (EmailAddress, Memo) VALUES (?, ?)", {address, memo}), QString());
    // Null memos first, then the empty one, then by memo and address ignoring case.
    EXPECT_EQ(column(db().openManagerTable(Table::WhiteList), 0),
              QStringList({"n@x", "e@x", "b@x", "z@x", "a@x", "a@X"}));
    // The List slot keeps storage order, so the rows come back exactly as inserted.
    EXPECT_EQ(column(db().openListTable(Table::WhiteList), 0), QStringList({"a@x", "z@x", "n@x", "b@x", "e@x", "a@X"}));
}

TEST_F(DatabaseTest, MailListsInStorageOrderAfterDeletesAndNewRows)
{
    QList<qint64> ids;
    for (int i = 1; i <= 4; ++i)
        ids.append(*db().insertMail(Table::ValidEmail, mail(QStringLiteral("m%1@x").arg(i), "t", "d", i * 100, "/u")));
    // Deleting m2 leaves a gap. SQLite gives a new row a rowid above the largest in use, so m5
    // goes to the end rather than into the gap.
    ASSERT_EQ(db().deleteRows(Table::ValidEmail, {ids[1]}), 1);
    ASSERT_TRUE(db().insertMail(Table::ValidEmail, mail("m5@x", "t", "d", 500, "/u")));
    QStringList order;
    for (const MailRow &r : db().listMail(Table::ValidEmail).value_or(QList<MailRow>()))
        order.append(r.FromAddress);
    EXPECT_EQ(order, QStringList({"m1@x", "m3@x", "m4@x", "m5@x"}));
    // listMail and the filter slot agree on that order.
    EXPECT_EQ(column(db().openFilterTable(Table::ValidEmail), 0), order);
}

TEST_F(DatabaseTest, MissingTopicsIsAddedAtFirstUseInFilterAndManagerSlots)
{
    // The loop runs once per slot, and Topics is dropped again before each pass so both slots meet
    // it missing.
    for (Slot slot : {Slot::Filter, Slot::Manager}) {
        {
            RawDb raw(dbPath());
            // The raw connection closes at the end of this block, before the program opens the
            // table.
            ASSERT_EQ(raw.exec("DROP TABLE Topics"), QString());
        }
        QSignalSpy changed(&db(), &MailDatabase::changed);
        // Opening recreates Topics with its two columns, returns no rows and signals changed once
        // with Topics.
        auto q = slot == Slot::Filter ? db().openFilterTable(Table::Topics) : db().openManagerTable(Table::Topics);
        ASSERT_TRUE(q.has_value()) << db().lastError().toStdString();
        EXPECT_FALSE(q->next());
        EXPECT_EQ(q->record().count(), 2);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].value<Table>(), Table::Topics);
    }
}

TEST_F(DatabaseTest, AnyOtherMissingTableIsAnErrorForTheCaller)
{
    {
        RawDb raw(dbPath());
        ASSERT_EQ(raw.exec("DROP TABLE BlackList"), QString());
    }
    // Only Topics is recreated on use; a missing BlackList makes the open fail, and the error
    // names the table.
    EXPECT_FALSE(db().openManagerTable(Table::BlackList).has_value());
    EXPECT_THAT(db().lastError().toStdString(), ::testing::HasSubstr("BlackList"));
}

TEST_F(DatabaseTest, ChoosingAManagerTableWithoutAFileMakesTheFileFirst)
{
    ASSERT_TRUE(db().insertMail(Table::PendingEmail, mail("a@x", "t", "d", 1, "/u")));
    ASSERT_TRUE(QFile::remove(dbPath()));
    // Unlike listMail in the mid-run test, showManagerTable recreates the missing file first. Its
    // result is empty and has rowid plus the seven mail columns, eight in all.
    auto q = db().showManagerTable(Table::PendingEmail, true);
    ASSERT_TRUE(q.has_value()) << db().lastError().toStdString();
    EXPECT_FALSE(q->next());
    EXPECT_EQ(q->record().fieldName(0), "rowid");
    EXPECT_EQ(q->record().count(), 8);
}

// --- the slots ---------------------------------------------------------------------------------

TEST_F(DatabaseTest, AManagerResultStillFetchingIsNotDisturbedByStoresInOtherSlots)
{
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(db().insertMail(Table::PendingEmail, mail(QStringLiteral("p%1@x").arg(i), "t", "d", 1, "/u")));
    // The view is opened with rowid first, so the row read here can be deleted by rowid through
    // another slot.
    auto view = db().openManagerTable(Table::PendingEmail, true);
    ASSERT_TRUE(view.has_value());
    ASSERT_TRUE(view->next());
    const qint64 firstRowid = view->value(0).toLongLong();

    // Filter chain stores and purges, list upkeep adds, while the view is half read.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(db().insertMail(Table::PendingEmail, mail("late@x", "t", "d", 1, "/u")));
    ASSERT_TRUE(db().addListEntryUnlessPresent(Table::WhiteList, "w@x", ""));
    // The view's first row is deleted through the Filter slot while the view is still being read
    // past it.
    ASSERT_EQ(db().deleteRows(Table::PendingEmail, {firstRowid}, Slot::Filter), 1);

    int seen = 1;
    while (view->next())
        ++seen;
    // The view still yields all 600 rows, the deleted one included, because it keeps the state it
    // started from.
    EXPECT_EQ(seen, 600) << "the open result keeps what it was opened with";
    // A fresh result counts 600 + 50 - 1 = 649 rows.
    EXPECT_EQ(column(db().openManagerTable(Table::PendingEmail), 0).size(), 649) << "a new result sees the changes";
}

TEST_F(DatabaseTest, ConnectionOfASlotServesAQueryOfTheCallersOwn)
{
    ASSERT_TRUE(db().insertMail(Table::ValidEmail, mail("a@x", "t", "d", 1, "/u")));
    // connection(Slot) hands out the slot's connection for the caller's own statements; the count
    // sees the row stored through insertMail.
    QSqlQuery q(db().connection(Slot::Manager));
    ASSERT_TRUE(q.exec("SELECT count(*) FROM ValidEmail"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

// --- rows of the mail tables -------------------------------------------------------------------

TEST_F(DatabaseTest, AMailRowComesBackAsStoredWithQuotesAndNullSize)
{
    // The address carries a quote, and the topic carries quotes, a statement separator, comment
    // dashes and LIKE wildcards; they must round-trip as bound values.
    MailRow row = mail("o'brien@x", R"(Re: "it's" -- ; DROP TABLE ValidEmail; %_)", "12/14/2003 12:34:56 PM", 4321.0,
                       path("12_14_200345296.52.txt"));
    row.FromAlias = QString();
    const auto id = db().insertMail(Table::PendingEmail, row);
    ASSERT_TRUE(id.has_value()) << db().lastError().toStdString();
    MailRow noSize = row;
    // A second row with no Size must read back as an empty optional, so NULL in Size maps to no
    // value rather than 0.
    noSize.Size.reset();
    ASSERT_TRUE(db().insertMail(Table::PendingEmail, noSize));

    const auto rows = db().listMail(Table::PendingEmail);
    ASSERT_EQ(rows->size(), 2);
    const MailRow &back = rows->at(0);
    // The rowid read back equals the id insertMail returned.
    EXPECT_EQ(back.rowid, *id);
    EXPECT_EQ(back.FromAddress, row.FromAddress);
    EXPECT_EQ(back.Topic, row.Topic);
    EXPECT_EQ(back.TimeDate, row.TimeDate);
    EXPECT_EQ(back.Size, 4321.0);
    EXPECT_EQ(back.URI, row.URI);
    EXPECT_FALSE(back.Delete) << "new rows are not marked";
    EXPECT_FALSE(rows->at(1).Size.has_value());
    EXPECT_EQ(db().mailRow(Table::PendingEmail, *id)->Topic, row.Topic);

    RawDb raw(dbPath());
    const auto stored = raw.rows(R"(SELECT FromAlias, "Delete" FROM PendingEmail)");
    EXPECT_FALSE(stored[0][0].isNull()) << "an absent alias is stored as the empty text";
    EXPECT_EQ(stored[0][1].toInt(), 0);
}

// A mail row the database must refuse, named by the required text left empty.
struct RefusedRowCase {
    const char *what;
    MailRow row;
};

class RefusedRows : public DatabaseTest, public ::testing::WithParamInterface<RefusedRowCase> {};

TEST_P(RefusedRows, AreNotStoredAndTheEngineSaysWhy)
{
    QSignalSpy changed(&db(), &MailDatabase::changed);
    EXPECT_FALSE(db().insertMail(Table::ValidEmail, GetParam().row).has_value());
    EXPECT_FALSE(db().lastError().isEmpty());
    EXPECT_TRUE(db().listMail(Table::ValidEmail)->isEmpty());
    // A refused insert leaves ValidEmail empty and emits no change signal.
    EXPECT_EQ(changed.count(), 0);
}

// Returns an otherwise complete mail row with one text field, chosen by member pointer, cleared to
// a null QString.
MailRow without(QString MailRow::*field)
{
    MailRow row = mail("a@x", "t", "d", 1, "/u");
    row.*field = QString();
    return row;
}

INSTANTIATE_TEST_SUITE_P(EmptyTexts, RefusedRows,
                         ::testing::Values(RefusedRowCase{"FromAddress", without(&MailRow::FromAddress)},
                                           RefusedRowCase{"TimeDate", without(&MailRow::TimeDate)},
                                           RefusedRowCase{"URI", without(&MailRow::URI)}));

TEST_F(DatabaseTest, EveryChangeSignalsItsTable)
{
    QSignalSpy changed(&db(), &MailDatabase::changed);
    // Pops the latest signalled table; History stands for no signal at all, since no step here
    // touches History.
    auto last = [&] { return changed.isEmpty() ? Table::History : changed.takeLast()[0].value<Table>(); };

    const qint64 a = *db().insertMail(Table::PendingEmail, mail("a@x", "t", "d", 1, "/u"));
    EXPECT_EQ(last(), Table::PendingEmail);
    ASSERT_EQ(db().setDeleteMarks(Table::PendingEmail, {a}, true), 1);
    EXPECT_EQ(last(), Table::PendingEmail);
    // A lowercase field name is accepted for the Topic field.
    ASSERT_TRUE(db().updateField(Table::PendingEmail, a, "topic", QStringLiteral("new")));
    EXPECT_EQ(last(), Table::PendingEmail);
    // A move signals the source PendingEmail first and the target ValidEmail last; taking from the
    // end yields them in reverse.
    const qint64 b = *db().moveMail(Table::PendingEmail, a, Table::ValidEmail);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(last(), Table::ValidEmail);
    EXPECT_EQ(last(), Table::PendingEmail);
    ASSERT_TRUE(db().addEmptyRecord(Table::Topics));
    EXPECT_EQ(last(), Table::Topics);
    ASSERT_EQ(db().deleteRows(Table::ValidEmail, {b}), 1);
    EXPECT_EQ(last(), Table::ValidEmail);
    // Topics holds only the empty record just added, so deleteAllRows reports 1.
    ASSERT_EQ(db().deleteAllRows(Table::Topics), 1);
    EXPECT_EQ(last(), Table::Topics);
    changed.clear();
    // b is already gone, so 0 rows are deleted and no signal follows.
    ASSERT_EQ(db().deleteRows(Table::ValidEmail, {b}), 0);
    EXPECT_EQ(changed.count(), 0) << "nothing changed, nothing signalled";
}

TEST_F(DatabaseTest, DeleteMarksSetAndClearByRowid)
{
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids.append(*db().insertMail(Table::ValidEmail, mail("a@x", "t", "d", 1, "/u")));
    // Rowid 9999 does not exist, so only two marks are counted.
    EXPECT_EQ(db().setDeleteMarks(Table::ValidEmail, {ids[0], ids[2], 9999}, true), 2);
    QList<bool> marks;
    for (const MailRow &r : db().listMail(Table::ValidEmail).value_or(QList<MailRow>()))
        marks.append(r.Delete);
    EXPECT_EQ(marks, QList<bool>({true, false, true}));
    // Clearing counts all three matched rows, including the middle row that was already unmarked.
    EXPECT_EQ(db().setDeleteMarks(Table::ValidEmail, ids, false), 3);
    for (const MailRow &r : db().listMail(Table::ValidEmail).value_or(QList<MailRow>()))
        EXPECT_FALSE(r.Delete);
}

TEST_F(DatabaseTest, MovingARowKeepsEveryFieldAndItsFile)
{
    // The topic prefix and size are arbitrary values that must survive the move unchanged.
    MailRow row = mail("a@x", "[B64]t", "d", 77, messageFile("m.txt"));
    const qint64 id = *db().insertMail(Table::PendingEmail, row);
    const auto moved = db().moveMail(Table::PendingEmail, id, Table::ValidEmail);
    ASSERT_TRUE(moved.has_value()) << db().lastError().toStdString();
    EXPECT_TRUE(db().listMail(Table::PendingEmail)->isEmpty());
    const MailRow back = db().listMail(Table::ValidEmail)->value(0);
    // The moved row gets a new rowid in the target table, and moveMail returns it.
    EXPECT_EQ(back.rowid, *moved);
    EXPECT_EQ(back.FromAlias, row.FromAlias);
    EXPECT_EQ(back.Topic, row.Topic);
    EXPECT_EQ(back.Size, 77.0);
    EXPECT_EQ(back.URI, row.URI);
    // The message file stays where it was; only the row moves.
    EXPECT_TRUE(QFile::exists(row.URI));

    EXPECT_FALSE(db().moveMail(Table::PendingEmail, id, Table::ValidEmail).has_value()) << "the row is gone";
    // An empty lastError marks a missing row as a plain miss rather than an engine error.
    EXPECT_TRUE(db().lastError().isEmpty());
    EXPECT_FALSE(db().moveMail(Table::WhiteList, 1, Table::ValidEmail).has_value()) << "lists have no mail";
}

TEST_F(DatabaseTest, EditedFieldsAreRefusedWhenTheFieldCannotHoldThem)
{
    const qint64 id = *db().insertMail(Table::RejectedEmail, mail("a@x", "t", "d", 10, "/u"));
    // Numeric text is converted, so the later read finds Size at 2048.0.
    EXPECT_TRUE(db().updateField(Table::RejectedEmail, id, "Size", QStringLiteral("2048")));
    EXPECT_FALSE(db().updateField(Table::RejectedEmail, id, "Size", QStringLiteral("big")));
    EXPECT_FALSE(db().updateField(Table::RejectedEmail, id, "Delete", QStringLiteral("yes")));
    EXPECT_FALSE(db().updateField(Table::RejectedEmail, id, "FromAddress", QString(0, QChar())));
    EXPECT_TRUE(db().updateField(Table::RejectedEmail, id, "FromAlias", QString(0, QChar())));
    EXPECT_FALSE(db().updateField(Table::RejectedEmail, id, "Size\" = 1, \"Topic", 1)) << "unknown field";
    // id + 1 is not a row, since id is the only row in RejectedEmail.
    EXPECT_FALSE(db().updateField(Table::RejectedEmail, id + 1, "Topic", QStringLiteral("x"))) << "row gone";
    // Only the two accepted edits show, Size 2048 and an empty alias; FromAddress keeps a@x.
    const MailRow back = *db().mailRow(Table::RejectedEmail, id);
    EXPECT_EQ(back.Size, 2048.0);
    EXPECT_EQ(back.FromAddress, "a@x");
    EXPECT_TRUE(back.FromAlias.isEmpty());
}

TEST_F(DatabaseTest, AnEmptyRecordIsAllNull)
{
    // An empty record gets past the empty-text refusal because NULL is allowed in every column.
    const auto id = db().addEmptyRecord(Table::WhiteList);
    ASSERT_TRUE(id.has_value()) << db().lastError().toStdString();
    RawDb raw(dbPath());
    const auto rows = raw.rows("SELECT * FROM WhiteList");
    ASSERT_EQ(rows.size(), 1);
    for (const QVariant &v : rows[0])
        EXPECT_TRUE(v.isNull());
    // listEntries returns the empty record under the same rowid.
    EXPECT_EQ(db().listEntries(Table::WhiteList)->value(0).rowid, *id);
}

TEST_F(DatabaseTest, FindsAMailRowByItsExactPath)
{
    // This stored path differs from the next one only in letter case.
    db().insertMail(Table::PendingEmail, mail("a@x", "t", "d", 1, "/f/A.txt"));
    const qint64 b = *db().insertMail(Table::PendingEmail, mail("a@x", "t", "d", 1, "/f/a.txt"));
    // Paths match exactly, although text columns otherwise ignore case. The result is 0 both for
    // an unknown path and for the right path in another table.
    EXPECT_EQ(db().findMailByUri(Table::PendingEmail, "/f/a.txt"), b);
    EXPECT_EQ(db().findMailByUri(Table::PendingEmail, "/f/b.txt"), 0);
    EXPECT_EQ(db().findMailByUri(Table::ValidEmail, "/f/a.txt"), 0);
}

// A store is committed when the call returns: a program killed right after keeps it.
TEST(DatabaseDurability, StoresSurviveTheProgramBeingKilled)
{
    // The child ends by SIGKILL or _exit, so no destructor of f runs in it; only the parent cleans
    // up the folder.
    ProgramFixture f;
    {
        // No connection may cross the fork: the child opens the file on its own.
        MailDatabase db(f.ctx->programFolder());
        ASSERT_TRUE(db.ensureDatabase());
    }
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child builds its own Context and MailDatabase on the same folder.
        Context ctx(f.dir.path(), &f.prompts);
        MailDatabase db(ctx.programFolder());
        // Each insert must be committed when it returns; a failed insert makes the child exit with
        // code 3.
        for (int i = 0; i < 200; ++i)
            if (!db.insertMail(Table::PendingEmail, mail(QStringLiteral("k%1@x").arg(i), "t", "d", i, "/u")))
                _exit(3);
        // SIGKILL allows no cleanup, so only what each insert already committed is on disk; exit
        // code 4 would mean the signal did not end the process.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A normal exit means the child never reached the kill, and its code tells which step stopped
    // it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    RawDb raw(f.path("Ostrela.mdb"));
    // integrity_check returns the single row 'ok' for an undamaged file, and all 200 rows must be
    // present.
    EXPECT_EQ(raw.rows("PRAGMA integrity_check").value(0).value(0).toString(), "ok");
    EXPECT_EQ(raw.rows("SELECT count(*) FROM PendingEmail").value(0).value(0).toInt(), 200);
}

// --- the purge ---------------------------------------------------------------------------------

class PurgeTest : public DatabaseTest {
protected:
    // Inserts a mail row with the given path and mark and returns its rowid, or 0 after recording
    // a failure.
    qint64 add(Table table, const QString &uri, bool marked = false)
    {
        MailRow row = mail("a@x", "t", "d", 1, uri);
        row.Delete = marked;
        const auto id = db().insertMail(table, row);
        EXPECT_TRUE(id.has_value()) << db().lastError().toStdString();
        return id.value_or(0);
    }
    // The rowids of a table in listMail order.
    QList<qint64> rowids(Table table)
    {
        QList<qint64> out;
        for (const MailRow &r : db().listMail(table).value_or(QList<MailRow>()))
            out.append(r.rowid);
        return out;
    }
};

TEST_F(PurgeTest, MarkedRowsGoWithTheirFilesRowsWithoutFilesAreDropped)
{
    const qint64 kept = add(Table::ValidEmail, messageFile("keep.txt"));
    add(Table::ValidEmail, messageFile("marked.txt"), true);
    add(Table::ValidEmail, path("gone.txt"));
    add(Table::ValidEmail, path("gone-and-marked.txt"), true);
    const qint64 nullUri = *db().addEmptyRecord(Table::PendingEmail);
    add(Table::PendingEmail, QDir(path("")).filePath("sub")); // a folder is no message file
    // The folder is made after its row is added, so that row's path exists but is a directory.
    QDir().mkpath(path("sub"));
    const qint64 pendingKept = add(Table::PendingEmail, messageFile("p.txt"));
    add(Table::RejectedEmail, messageFile("r.txt"), true);

    QSignalSpy changed(&db(), &MailDatabase::changed);
    // Marked rows removed are marked.txt, gone-and-marked and r.txt, three in all. Orphans dropped
    // are gone.txt, the all-NULL record and the folder path, also three. No path needs mending.
    const PurgeReport report = db().purgeMailTables();
    EXPECT_EQ(report.markedRemoved, 3);
    EXPECT_EQ(report.orphansDropped, 3);
    EXPECT_EQ(report.urisMended, 0);
    EXPECT_EQ(rowids(Table::ValidEmail), QList<qint64>({kept}));
    EXPECT_EQ(rowids(Table::PendingEmail), QList<qint64>({pendingKept}));
    EXPECT_TRUE(rowids(Table::RejectedEmail).isEmpty());
    EXPECT_FALSE(rowids(Table::PendingEmail).contains(nullUri));
    EXPECT_TRUE(QFile::exists(path("keep.txt")));
    EXPECT_FALSE(QFile::exists(path("marked.txt")));
    EXPECT_FALSE(QFile::exists(path("r.txt")));
    EXPECT_TRUE(QFile::exists(path("p.txt")));
    EXPECT_TRUE(QDir(path("sub")).exists()) << "only files are deleted";
    // One signal per mail table, three in all, since ValidEmail, PendingEmail and RejectedEmail
    // each changed.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PurgeTest, ARowOfAMovedProgramFolderIsMendedToItsFileHere)
{
    messageFile("12_14_200345296.52.txt");
    messageFile("win.txt");
    messageFile("rel.txt");
    // The old folder does not exist here, but a file of that name does in the program folder, so
    // the row is pointed there.
    const qint64 moved = add(Table::PendingEmail, "/old/place/12_14_200345296.52.txt");
    // A Windows-style path is mended by its final name to the file of that name here.
    const qint64 windows = add(Table::RejectedEmail, R"(C:\Program Files\Ostrela\win.txt)");
    // A bare relative name is mended to the full path in the program folder.
    const qint64 relative = add(Table::RejectedEmail, "rel.txt");
    // No file of this name exists here, so this row is dropped as an orphan.
    add(Table::PendingEmail, "/old/place/not-here.txt");

    const PurgeReport report = db().purgeMailTables();
    EXPECT_EQ(report.urisMended, 3);
    EXPECT_EQ(report.orphansDropped, 1);
    EXPECT_EQ(db().mailRow(Table::PendingEmail, moved)->URI, path("12_14_200345296.52.txt"));
    EXPECT_EQ(db().mailRow(Table::RejectedEmail, windows)->URI, path("win.txt"));
    EXPECT_EQ(db().mailRow(Table::RejectedEmail, relative)->URI, path("rel.txt"));
    EXPECT_EQ(rowids(Table::PendingEmail), QList<qint64>({moved}));

    // A second purge finds nothing to do, so mended paths stay as they are.
    const PurgeReport again = db().purgeMailTables();
    EXPECT_EQ(again.urisMended + again.orphansDropped + again.markedRemoved, 0) << "a mended row stays as it is";
}

TEST_F(PurgeTest, AMarkedRowOfAMovedFolderTakesItsFileHereWithIt)
{
    messageFile("m.txt");
    // The stored path points into another folder; the file deleted is the one of the same name in
    // the program folder.
    add(Table::ValidEmail, "/old/place/m.txt", true);
    EXPECT_EQ(db().purgeMailTables().markedRemoved, 1);
    EXPECT_FALSE(QFile::exists(path("m.txt")));
}

TEST_F(PurgeTest, AMarkedRowNeverTakesAFileOutsideTheProgramFolder)
{
    QTemporaryDir elsewhere;
    const QString outside = QDir(elsewhere.path()).filePath("notes.txt");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a message\n");
    file.close();
    messageFile("log.txt");
    // A marked row pointing outside the program folder is removed, but its file stays.
    add(Table::ValidEmail, outside, true);
    // The marked row for log.txt is also removed while its file stays. Both rows count toward the
    // two removed, and neither file is deleted.
    add(Table::PendingEmail, path("log.txt"), true);
    EXPECT_EQ(db().purgeMailTables().markedRemoved, 2);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(path("log.txt")));
}

TEST_F(PurgeTest, ValidEmailIsLeftAloneWhileAPop3SessionHoldsIt)
{
    const QList<qint64> valid = {add(Table::ValidEmail, messageFile("v.txt"), true), add(Table::ValidEmail, path("gone.txt")),
                                 add(Table::ValidEmail, "/old/v2.txt")};
    messageFile("v2.txt");
    add(Table::PendingEmail, path("gone2.txt"));

    // Passing true leaves every ValidEmail row untouched: the marked one, the orphan and the one
    // with the old path. PendingEmail still loses its orphan.
    const PurgeReport report = db().purgeMailTables(true);
    EXPECT_EQ(report.orphansDropped, 1);
    EXPECT_EQ(report.markedRemoved + report.urisMended, 0);
    EXPECT_EQ(rowids(Table::ValidEmail), valid);
    // The old path is not mended while ValidEmail is held.
    EXPECT_EQ(db().mailRow(Table::ValidEmail, valid[2])->URI, "/old/v2.txt");
    EXPECT_TRUE(QFile::exists(path("v.txt")));
    EXPECT_TRUE(rowids(Table::PendingEmail).isEmpty());

    db().purgeMailTables(false);
    EXPECT_EQ(rowids(Table::ValidEmail), QList<qint64>({valid[2]}));
    EXPECT_FALSE(QFile::exists(path("v.txt")));
}

// Without the file the purge reports zero everywhere and, unlike ensureDatabase, does not create
// the file.
TEST_F(PurgeTest, WithoutADatabaseFileThePurgeDoesNothing)
{
    ASSERT_TRUE(QFile::remove(dbPath()));
    const PurgeReport report = db().purgeMailTables();
    EXPECT_EQ(report.markedRemoved + report.orphansDropped + report.urisMended, 0);
    EXPECT_FALSE(QFile::exists(dbPath()));
}

} // namespace
