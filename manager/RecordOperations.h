#pragma once

#include "mail/MailDatabase.h"
#include "manager/MessageArchive.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace ostrela {

class Context;
class IncomingFilter;

// How one record operation ended.
struct OperationResult {
    enum class Status {
        Done,      // the operation changed what it was asked to
        Nothing,   // nothing to do: the record is gone, has no message file, or is not mail
        Failed,    // the engine or the file system refused; `error` tells why, nothing was counted
    };
    Status status = Status::Nothing;
    QString error;
    int records = 0;              // records acted on
    std::optional<Table> filedIn; // Retest: where the message went (nothing when it was discarded)

    bool done() const { return status == Status::Done; }
    bool failed() const { return status == Status::Failed; }
};

// The decisions on stored mail and the editing of the lists, as one implementation for the database
// manager's window and the command-line review. Nothing here asks the user anything: the callers
// ask first and call only on "Yes".
//
// Records are named by their RecordKey, taken when the caller's action began; a record that is no
// longer there with that key is passed over (it was purged, moved or changed meanwhile), so an
// operation never acts on a record the user did not choose.
//
// Message files: a record's file is the file its URI names (or the file of that name in the program
// folder, see MailDatabase::resolveMessageFile). Rows go first, in one transaction, then their files;
// a file is deleted only where isFiledMessagePath allows it. A crash in between leaves a file no row
// names, never a row whose message was deleted without the user's decision.
//
// Statistics: deleting pending mail counts each message as spam (its Size); Validate counts the moved
// message as good once; "Delete + Blacklist Sender" counts it as spam once. Nothing else counts.
class RecordOperations {
public:
    RecordOperations(Context &ctx, MailDatabase &db);

    MailDatabase &database() const { return m_db; }

    // The record's fields in stored order; nothing when it is gone.
    std::optional<QVariantList> record(Table table, const RecordKey &key);
    // The file of a mail record when one exists there; empty for a list record, a record without a
    // file path, or a file that is gone.
    QString messageFile(Table table, const RecordKey &key);
    // The record's URI (empty for a list table or a Null URI).
    QString storedUri(Table table, const RecordKey &key);

    // "Delete Record (s)": the records and their files. Pending mail counts as spam.
    OperationResult deleteRecords(Table table, const QList<RecordKey> &keys);
    // "Delete All" of the records the user saw: as deleteRecords, but nothing is counted.
    OperationResult deleteAll(Table table, const QList<RecordKey> &keys);
    // "Validate" (and with trustSender "Validate+Whitelist Sender"): the record moves to ValidEmail
    // with its file where it is, counted once as good mail. The sender is added to the white list
    // first, from the message file's From line (or the record's FromAddress and FromAlias when the
    // file is gone).
    OperationResult validate(Table table, const RecordKey &key, bool trustSender);
    // "Delete + Blacklist Sender": the sender's address joins the black list with the display name
    // as memo ("[NONE]" without one), then the record and its file go, counted once as spam with
    // the file's length.
    OperationResult deleteAndBlacklist(Table table, const RecordKey &key);
    // "Retest": the message runs through the filter chain again and is filed by its verdict. Its file
    // gets a second name in incoming, then its record goes; the chain then files it anew under its
    // own name (or deletes it). A crash at any point leaves the message in its old table or in
    // incoming, where the next start filters it. Nothing is counted here; the chain counts its
    // verdict. Nothing when the record has no file.
    QCoro::Task<OperationResult> retest(Table table, RecordKey key, IncomingFilter &filter);

    // The message files the records' archive holds: for each record with a file path, its file (or
    // its path when the file is gone, which the archive skips).
    QStringList archiveFiles(Table table, const QList<RecordKey> &keys);
    // "Archive": the message files of the records into the zip archive at zipPath (see
    // writeMessageArchive); records without a file add nothing.
    ArchiveResult archive(Table table, const QList<RecordKey> &keys, const QString &zipPath);
    // "Archive and Delete": archive, and only when the archive was written whole, deleteRecords.
    struct ArchiveAndDelete {
        ArchiveResult archive;
        OperationResult deletion;
    };
    ArchiveAndDelete archiveAndDelete(Table table, const QList<RecordKey> &keys, const QString &zipPath);

    // "Add New Record": a record whose every field is Null.
    OperationResult addEmptyRecord(Table table);

    // A cell edit: `text` goes into field `field` (index in stored order) of the record, when the
    // field can hold it (fieldValueFromText); a URI must pass isFiledMessagePath. Failed with the
    // reason otherwise, and the record is unchanged.
    OperationResult editField(Table table, const RecordKey &key, int field, const QString &text);

    // "Compact Database": purgeMailTables (ValidEmail left alone while a POP3 session holds it).
    PurgeReport compact(bool leaveValidEmail);

private:
    struct MailFacts {
        QString uri;
        QString file; // the resolved file; empty when there is none
        QString size; // the Size as the counters take it
    };
    std::optional<MailFacts> mailFacts(Table table, const RecordKey &key);
    OperationResult removeRecords(Table table, const QList<RecordKey> &keys, bool countPendingAsSpam);
    void removeFile(const QString &file);
    OperationResult failed(const QString &what);

    Context &m_ctx;
    MailDatabase &m_db;
};

} // namespace ostrela
