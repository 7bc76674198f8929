#pragma once

#include "base/WorkProgress.h"
#include "mail/MailDatabase.h"
#include "manager/RecordOperations.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ostrela {

class Context;
class IncomingFilter;
class Prompts;

// What a database manager action works on, taken from the grid when the action starts: the current
// table, the selected records from the top of the selection to its bottom, and the record of the
// active row. Records are named by their keys, so a grid that changes while a question is open
// (a message filed or purged meanwhile) never moves an action onto other records.
struct ManagerSelection {
    Table table = Table::PendingEmail;
    QList<RecordKey> range;
    std::optional<RecordKey> current;
};

// The database manager's pop-up menu actions that ask the user or touch the mail: each asks its
// question through the prompts seam, then runs the record operation on "Yes" and reports what
// failed in a box. Copy, Paste, Check For Updates and Help belong to the window alone.
//
// Every action does nothing on an empty selection, and the actions that need a message file change
// nothing on a list table. After an action that may have changed a table, finished() asks the
// window to refresh its grid (DBGrid1MyRefresh).
//
// Long work (an archive, a retest) runs one at a time and is followed in progress(): the window
// shows its count and offers Stop. While one runs, Archive, Archive and Delete and Retest do
// nothing. An archive is written on a worker thread; Stop drops it whole (no zip is left, an
// existing one stays as it was) and deletes nothing. A retest stops after the record being
// retested: every record is either filed anew or untouched.
class ManagerActions : public QObject {
    Q_OBJECT
public:
    // The other windows and parts an action reaches, each optional.
    struct Seams {
        // Retest: the filter chain that files the message anew.
        IncomingFilter *filter = nullptr;
        // Research: the blacklist tester's Research on a message header (the tester shown with the
        // header in its header box, its results and status emptied, "Go!" run, the Whois hint added).
        std::function<QCoro::Task<>(QString header)> research;
        // View Email: opens the stored message file (the complaint editor's place).
        std::function<void(const QString &path)> viewEmail;
        // Archive: the save dialog; the chosen archive file, or empty when cancelled.
        std::function<QCoro::Task<QString>()> chooseArchiveFile;
        // Compact Database: whether a POP3 session holds ValidEmail's message numbers now.
        std::function<bool()> pop3SessionOpen;
    };

    ManagerActions(Context &ctx, RecordOperations &operations, Prompts &prompts, Seams seams, QObject *parent = nullptr);
    ~ManagerActions() override;

    QCoro::Task<> viewEmail(ManagerSelection selection);
    QCoro::Task<> research(ManagerSelection selection);
    QCoro::Task<> retest(ManagerSelection selection);
    QCoro::Task<> deleteRecords(ManagerSelection selection);
    QCoro::Task<> deleteAndBlacklist(ManagerSelection selection);
    QCoro::Task<> deleteAll(ManagerSelection selection);
    QCoro::Task<> validate(ManagerSelection selection, bool whitelistSender);
    QCoro::Task<> compact();
    QCoro::Task<> addNewRecord(Table table);
    QCoro::Task<> archive(ManagerSelection selection, bool andDelete);
    // The cell editor's save: true when stored; a refused text is explained in a box.
    QCoro::Task<bool> editCell(Table table, RecordKey key, int field, QString text);

    // The long work running now, for the window's bar and Stop.
    WorkProgress &progress() { return m_progress; }

signals:
    void finished();

private:
    QString summaryOf(Table table, const RecordKey &key);
    QCoro::Task<> reportFailure(OperationResult result, QString action);
    QCoro::Task<bool> archiveInto(ManagerSelection selection, bool andDelete);
    QCoro::Task<> retestRecords(Table table, QList<RecordKey> keys);

    Context &m_ctx;
    RecordOperations &m_operations;
    Prompts &m_prompts;
    Seams m_seams;
    WorkProgress m_progress;
};

} // namespace ostrela
