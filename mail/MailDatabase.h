#pragma once

#include "mail/DailyCounts.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace ostrela {

// The nine tables of Ostrela.mdb, in creation order.
enum class Table { ValidEmail, RejectedEmail, PendingEmail, History, WhiteList, BlackList, WaterMarks, ToSendEmail, Topics };

QString tableName(Table table);
// The table of that exact name (letter case ignored); nothing for any other text. The one way a table
// name reaches SQL, so no outside text can become part of a query.
std::optional<Table> tableFromName(const QString &name);
// ValidEmail, RejectedEmail and PendingEmail: the tables whose rows own a message file.
bool isMailTable(Table table);
// The table's fields in stored order ("Delete" among them).
QStringList fieldNames(Table table);

// The three connection slots. Each is its own connection, so a result one slot holds open (a
// manager grid still fetching) is never disturbed by work in another.
enum class Slot { Filter, Manager, List };

// One row of a mail table. `rowid` is the row's storage position: rows list in rowid order, new rows
// come last, and the rowid of a row never changes while the row exists.
struct MailRow {
    qint64 rowid = 0;
    QString FromAddress;   // refused when empty
    QString FromAlias;
    QString Topic;
    QString TimeDate;      // refused when empty
    std::optional<double> Size;
    QString URI;           // refused when empty
    bool Delete = false;   // a Null mark reads as not marked
};

// One row of WhiteList, BlackList (entry = EmailAddress) or Topics (entry = Subject).
struct ListEntry {
    qint64 rowid = 0;
    QString entry;
    QString Memo;
};

// A record as the database manager's actions name it: its rowid and the value its key field held
// when the action began (keyField: URI for the mail tables, EmailAddress for WhiteList and
// BlackList, Subject for Topics). A rowid alone could name a newer row that took the number of a
// deleted one; with the key, a record that changed meanwhile is no longer found.
struct RecordKey {
    qint64 rowid = 0;
    QVariant key;
};

// What purgeMailTables did.
struct PurgeReport {
    int markedRemoved = 0;  // rows marked Delete, removed with their files
    int orphansDropped = 0; // rows whose file was nowhere to be found
    int urisMended = 0;     // rows whose file was found by name in the program folder
};

// Ostrela.mdb in the program folder, an SQLite file. Every text field compares and sorts without
// regard to letter case (A-Z); the empty text is refused where the table layout says so and Null is
// accepted everywhere; a Size that is not a number and a Delete mark other than 0/1 are refused, as
// the engine refuses a value of the wrong type.
//
// Behaves as if every operation opened the file afresh: each slot keeps its connection open for
// speed, but an operation that finds the file gone fails (the file is only ever created by
// ensureDatabase), and one that finds it replaced reopens all slots on the new file. Every change is
// one transaction, committed before the call returns; the file runs in WAL mode with
// synchronous=NORMAL, so a committed change survives a crash of the program (a power loss may undo
// the last commits, never corrupt the file). Values always reach SQL as bound parameters. Nothing
// waits for a lock: another program writing to the file makes a change fail at once.
//
// Failing operations return false or nothing and leave the engine's text in lastError().
// Every operation that changes a table emits changed() for it after the commit.
class MailDatabase : public QObject {
    Q_OBJECT
public:
    // Ostrela.mdb in `programFolder`; nothing is opened or created until an operation needs it.
    explicit MailDatabase(const QString &programFolder, QObject *parent = nullptr);
    ~MailDatabase() override;

    QString filePath() const { return m_path; }
    QString lastError() const { return m_lastError; }

    // Creates Ostrela.mdb with the nine empty tables when the file is missing (built beside it and
    // renamed into place, so a crash never leaves a half-made file), then opens it in filterConnection
    // with "Select * from ValidEmail". An existing file is never changed or rebuilt.
    bool ensureDatabase();
    // Adds the Topics table to a file made without it (nothing when it is there).
    bool createTopicsTable();

    // --- the query texts and opened result sets of each slot ----------------------------------
    // "Select * from " + table, with storage order made explicit. Filter: WhiteList by Memo, then
    // EmailAddress. Manager: the same, and RejectedEmail by the text of TimeDate. List: storage order.
    // Ties keep storage order. With withRowid the row's rowid comes first, as column "rowid".
    static QString queryText(Table table, Slot slot, bool withRowid = false);
    // Runs queryText in the slot. A missing Topics is added first (Filter and Manager slots). The
    // query is forward-only except for the manager's, which a QSqlQueryModel can take as it is.
    std::optional<QSqlQuery> openFilterTable(Table table);
    std::optional<QSqlQuery> openManagerTable(Table table, bool withRowid = false);
    std::optional<QSqlQuery> openListTable(Table table);
    // The manager's table chooser: ensureDatabase when the file is missing, then openManagerTable.
    std::optional<QSqlQuery> showManagerTable(Table table, bool withRowid = false);
    // The slot's open connection, for a caller's own query or model (invalid when the file is gone).
    // Reading only: changes go through the operations below, which keep the list look-ups and the
    // changed() signal right.
    QSqlDatabase connection(Slot slot);

    // --- mail tables ---------------------------------------------------------------------------
    // Appends a row (rowid of `row` is ignored); returns the new rowid.
    std::optional<qint64> insertMail(Table table, const MailRow &row, Slot slot = Slot::Filter);
    // Every row in storage order (the local POP3 server's message numbers count these from 1).
    std::optional<QList<MailRow>> listMail(Table table, Slot slot = Slot::Filter);
    // How many rows the table holds.
    std::optional<int> countMail(Table table, Slot slot = Slot::List);
    // The row, or nothing (lastError empty when it is simply not there).
    std::optional<MailRow> mailRow(Table table, qint64 rowid, Slot slot = Slot::Filter);
    // The first row (storage order) whose URI is exactly `uri` (letter case counts), or 0 for none.
    // A store repeated after a crash between its row's commit and its file's move can find the row
    // already there instead of adding a second one for the same file.
    std::optional<qint64> findMailByUri(Table table, const QString &uri, Slot slot = Slot::Filter);
    // Sets or clears the Delete mark of the given rows; returns how many rows exist and were set.
    std::optional<int> setDeleteMarks(Table table, const QList<qint64> &rowids, bool marked, Slot slot = Slot::Filter);
    // Moves a row to another mail table, fields taken over by position, as one transaction. The file
    // stays where it is. Returns the new rowid; nothing when the row is gone.
    std::optional<qint64> moveMail(Table from, qint64 rowid, Table to, Slot slot = Slot::List);

    // --- any table -----------------------------------------------------------------------------
    // Deletes the rows only: their files are the caller's to delete. Returns how many were deleted.
    std::optional<int> deleteRows(Table table, const QList<qint64> &rowids, Slot slot = Slot::Manager);
    // Every row of the table (files are the caller's). Returns how many were deleted.
    std::optional<int> deleteAllRows(Table table, Slot slot = Slot::Manager);
    // Stores one field of one row; the engine refuses a value the field cannot hold (an empty text
    // where refused, a letter in Size). `field` must be one of fieldNames(table). Returns false on
    // refusal or when the row is gone.
    bool updateField(Table table, qint64 rowid, const QString &field, const QVariant &value,
                     Slot slot = Slot::Manager);
    // Appends a row whose every field is Null; returns its rowid.
    std::optional<qint64> addEmptyRecord(Table table, Slot slot = Slot::Manager);

    // --- records by key (the database manager) --------------------------------------------------
    // The field that, with the rowid, names a record of the table (the key compares exactly, letter
    // case counting, Null with Null).
    static QString keyField(Table table);
    // Every record's key in storage order.
    std::optional<QList<RecordKey>> recordKeys(Table table, Slot slot = Slot::Manager);
    // The record's fields in stored order; nothing when it is gone (lastError empty) or unreadable.
    std::optional<QVariantList> record(Table table, const RecordKey &key, Slot slot = Slot::Manager);
    // Deletes the records that are still there with their key, as one transaction; returns the
    // rowids deleted. Files are the caller's.
    std::optional<QList<qint64>> deleteRecords(Table table, const QList<RecordKey> &keys, Slot slot = Slot::Manager);
    // moveMail for a record named by its key: the new row is written before the old one is removed,
    // in one transaction. Nothing (lastError empty) when the record is gone.
    std::optional<qint64> moveRecord(Table from, const RecordKey &key, Table to, Slot slot = Slot::List);
    // updateField for a record named by its key; false when it is gone or the engine refuses.
    bool updateRecordField(Table table, const RecordKey &key, const QString &field, const QVariant &value,
                           Slot slot = Slot::Manager);

    // --- lists ---------------------------------------------------------------------------------
    // WhiteList, BlackList or Topics in storage order.
    std::optional<QList<ListEntry>> listEntries(Table table, Slot slot = Slot::List);
    // Adds (EmailAddress, Memo) to WhiteList or BlackList unless a row with an equal EmailAddress (any
    // letter case) is there, as one transaction. True when added, false when present.
    std::optional<bool> addListEntryUnlessPresent(Table table, const QString &address, const QString &memo,
                                                  Slot slot = Slot::List);

    // Whether an entry of WhiteList or BlackList (EmailAddress) or Topics (Subject) equals `text`
    // (Whole) or occurs anywhere in it (Fragment), letter case A-Z ignored; Null and empty entries
    // never match. Reads through filterConnection. The entries are kept in memory between calls and
    // read again whenever the file has changed since (through any connection, or replaced), so the
    // answer is always that of a fresh read. A missing Topics is added, and then nothing matches.
    enum class Match { Whole, Fragment };
    std::optional<bool> listMatches(Table table, const QString &text, Match how);

    // --- the statistics of each day -------------------------------------------------------------
    // The table DailyCounts (Day as yyyy-MM-dd, the four counters), made when first written to. It
    // holds one row per day on which anything was counted; it is no mail or list table.
    // Adds one message of `bytes` to the good or the spam counters of `day`, as one statement.
    bool addDayCount(const QDate &day, bool spam, double bytes, Slot slot = Slot::List);
    // The days from `first` to `last` that have a row, oldest first (none when the table is missing).
    std::optional<QList<DayCount>> dayCounts(const QDate &first, const QDate &last, Slot slot = Slot::List);

    // --- the purge -----------------------------------------------------------------------------
    // For ValidEmail (unless leaveValidEmail: a POP3 session holds its numbers), RejectedEmail and
    // PendingEmail, in that order: a row marked Delete is removed with its file; a row whose URI names
    // no file is mended to the file of the same name in the program folder when that exists (a moved
    // or copied program folder), else dropped. Errors are skipped row by row. Uses filterConnection.
    PurgeReport purgeMailTables(bool leaveValidEmail = false);

    // The file a mail row's URI stands for: the URI when a file is there, else the file of the same
    // name in the program folder, else empty.
    QString resolveMessageFile(const QString &uri) const;

signals:
    // A table's rows changed (the database manager refreshes its view).
    void changed(ostrela::Table table);

private:
    struct FileId {
        quint64 dev = 0;
        quint64 ino = 0;
        bool operator==(const FileId &) const = default;
    };

    bool openSlot(Slot slot);
    void closeAllSlots();
    bool fail(const QString &text);
    bool failQuery(const QSqlQuery &query);
    std::optional<QSqlQuery> runSelect(Table table, Slot slot, const QString &text, bool forwardOnly);
    // The row(s) matching `where` (its values bound in order) moved to `to` in one transaction, the
    // new row written first; the rowid of the new row. Nothing, with lastError empty, when none matches.
    std::optional<qint64> moveWhere(Table from, Table to, const QString &where, const QVariantList &values, Slot slot);
    // One field of the row matching `where` set to `value`; false when refused or gone.
    bool updateWhere(Table table, const QString &field, const QVariant &value, const QString &where,
                     const QVariantList &values, Slot slot);
    // False (with the error) unless `table` is one of the three mail tables.
    bool requireMailTable(Table table);
    // Prepares `statement`, binds `values` in order and runs it (forward-only); the query, ready to
    // read, or nothing with the error in lastError(). The slot form uses the slot's open connection.
    std::optional<QSqlQuery> execBound(QSqlDatabase &db, const QString &statement, const QVariantList &values = {});
    std::optional<QSqlQuery> execBound(Slot slot, const QString &statement, const QVariantList &values = {});
    bool tableExists(QSqlDatabase &db, Table table);
    bool createDatabaseFile();
    int purgeTable(Table table, PurgeReport &report);

    struct ListCache {
        bool loaded = false;
        quint64 generation = 0;  // of the filter connection it was read through
        qint64 dataVersion = 0;  // the file's change count as that connection saw it
        QStringList entries;     // folded to lower case A-Z, Null and empty ones left out
    };
    bool loadListCache(Table table, ListCache &cache);

    QString m_programFolder; // where a row's file is looked for by name
    ListCache m_listCaches[3];
    quint64 m_filterGeneration = 0;
    QString m_path;
    QString m_connectionNames[3];
    std::optional<FileId> m_fileId;
    QString m_lastError;
};

} // namespace ostrela
