#include "manager/ManagerActions.h"

#include "base/Cp1252.h"
#include "base/FileReplace.h"
#include "base/Prompts.h"
#include "mail/ContentFilters.h"
#include "manager/FieldText.h"
#include "settings/Context.h"

#include <QPointer>

namespace ostrela {

namespace {

const QString CrLf = QStringLiteral("\r\n");

bool hasRecord(const ManagerSelection &s)
{
    return s.current.has_value();
}

} // namespace

ManagerActions::ManagerActions(Context &ctx, RecordOperations &operations, Prompts &prompts, Seams seams,
                               QObject *parent)
    : QObject(parent), m_ctx(ctx), m_operations(operations), m_prompts(prompts), m_seams(std::move(seams))
{
}

ManagerActions::~ManagerActions() = default;

QString ManagerActions::summaryOf(Table table, const RecordKey &key)
{
    const std::optional<QVariantList> values = m_operations.record(table, key);
    return values ? recordSummary(table, *values) : QString();
}

// Failures of the engine or the file system are shown; "nothing to do" is not.
QCoro::Task<> ManagerActions::reportFailure(OperationResult result, QString action)
{
    if (!result.failed())
        co_return;
    m_ctx.log().write(action + QStringLiteral(": ") + result.error + CrLf);
    auto box = m_prompts.message(QStringLiteral("Error"), action + QStringLiteral(" failed.") + CrLf + result.error,
                                 Prompts::Icon::Critical);
    co_await std::move(box);
}

QCoro::Task<> ManagerActions::viewEmail(ManagerSelection selection)
{
    if (!hasRecord(selection) || !isMailTable(selection.table))
        co_return;
    const QString uri = m_operations.storedUri(selection.table, *selection.current);
    if (uri.isEmpty() || uri == QLatin1String("Null"))
        co_return;
    const QString file = m_operations.messageFile(selection.table, *selection.current);
    if (file.isEmpty()) {
        auto box = m_prompts.message(QStringLiteral("Error"), QStringLiteral("Cannot find - ") + CrLf + uri);
        co_await std::move(box);
        co_return;
    }
    m_prompts.setClipboardText(file);
    if (m_seams.viewEmail)
        m_seams.viewEmail(file);
}

QCoro::Task<> ManagerActions::research(ManagerSelection selection)
{
    if (!hasRecord(selection))
        co_return;
    const QString file = m_operations.messageFile(selection.table, *selection.current);
    if (file.isEmpty())
        co_return;
    // The header lines as the header scan reads them, line ends kept: the user reads them in the
    // header box and picks addresses from them (HeaderText joins the lines without a separator).
    QByteArray bytes;
    QString error;
    if (!readWholeFile(file, &bytes, &error))
        co_return;
    const BodyExtraction extraction = extractBodyFrom(bytes);
    if (extraction.headerError)
        co_return;
    if (!m_seams.research)
        co_return;
    // The tester takes its turn after a scan that runs (the chain's check of a message) before it
    // touches its boxes.
    auto researching = m_seams.research(fromCp1252(extraction.header));
    co_await std::move(researching);
}

// With one record selected the question names it; with a range, every record of the range is
// retested, one after the other.
QCoro::Task<> ManagerActions::retest(ManagerSelection selection)
{
    if (!hasRecord(selection) || !isMailTable(selection.table) || !m_seams.filter || m_progress.running())
        co_return;
    QList<RecordKey> keys = selection.range.size() > 1 ? selection.range : QList<RecordKey>{*selection.current};
    QString question;
    if (keys.size() == 1) {
        if (m_operations.messageFile(selection.table, keys.first()).isEmpty())
            co_return;
        question = QStringLiteral("Retest?") + CrLf + summaryOf(selection.table, keys.first());
    } else {
        question = QStringLiteral("Retest this range of records?") + CrLf;
    }
    const QPointer<ManagerActions> self(this);
    auto asking = m_prompts.yesNo(QStringLiteral("Retest?"), question);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || m_progress.running())
        co_return;
    m_prompts.showWindow(Prompts::Window::BlacklistTester);
    auto running = retestRecords(selection.table, std::move(keys));
    co_await std::move(running);
}

// One record at a time, each filed anew before the next begins; Stop ends the run between two.
QCoro::Task<> ManagerActions::retestRecords(Table table, QList<RecordKey> keys)
{
    const QPointer<ManagerActions> self(this);
    m_progress.begin(QStringLiteral("Retesting %1 messages").arg(keys.size()), keys.size());
    OperationResult firstFailure;
    int failures = 0;
    int done = 0;
    for (const RecordKey &key : std::as_const(keys)) {
        if (m_progress.stopRequested())
            break;
        auto running = m_operations.retest(table, key, *m_seams.filter);
        const OperationResult result = co_await std::move(running);
        if (!self)
            co_return;
        if (result.failed() && failures++ == 0)
            firstFailure = result;
        m_progress.setDone(++done);
    }
    const bool stopped = done < keys.size();
    m_progress.finish();
    emit finished();
    if (stopped)
        m_ctx.log().write(QStringLiteral("Retest stopped after %1 of %2 records.").arg(done).arg(keys.size()) + CrLf);
    if (failures > 1)
        firstFailure.error += CrLf + QStringLiteral("%1 records could not be retested; see the log.").arg(failures);
    auto report = reportFailure(firstFailure, QStringLiteral("Retest"));
    co_await std::move(report);
}

QCoro::Task<> ManagerActions::deleteRecords(ManagerSelection selection)
{
    if (!hasRecord(selection) || selection.range.isEmpty())
        co_return;
    const QPointer<ManagerActions> self(this);
    const QString question = selection.range.size() == 1
                                 ? QStringLiteral("Delete?") + CrLf + summaryOf(selection.table, selection.range.first())
                                 : QStringLiteral("Delete this range of records?") + CrLf;
    auto asking = m_prompts.yesNo(QStringLiteral("Delete?"), question);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const OperationResult result = m_operations.deleteRecords(selection.table, selection.range);
    emit finished();
    auto report = reportFailure(result, QStringLiteral("Delete Record (s)"));
    co_await std::move(report);
}

QCoro::Task<> ManagerActions::deleteAndBlacklist(ManagerSelection selection)
{
    if (!hasRecord(selection) || !isMailTable(selection.table))
        co_return;
    const RecordKey key = *selection.current;
    const QPointer<ManagerActions> self(this);
    auto asking = m_prompts.yesNo(QStringLiteral("Delete and Blacklist?"),
                                  QStringLiteral("Delete this email and add sender to Blacklist?") + CrLf
                                      + summaryOf(selection.table, key));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const OperationResult result = m_operations.deleteAndBlacklist(selection.table, key);
    emit finished();
    auto report = reportFailure(result, QStringLiteral("Delete + Blacklist Sender"));
    co_await std::move(report);
}

QCoro::Task<> ManagerActions::deleteAll(ManagerSelection selection)
{
    if (!hasRecord(selection))
        co_return;
    // The records there now are the ones the user is asked about; mail filed while the question is
    // open has not been seen and stays.
    const std::optional<QList<RecordKey>> keys = m_operations.database().recordKeys(selection.table);
    if (!keys) {
        OperationResult unreadable;
        unreadable.status = OperationResult::Status::Failed;
        unreadable.error = m_operations.database().lastError();
        auto report = reportFailure(unreadable, QStringLiteral("Delete All"));
        co_await std::move(report);
        co_return;
    }
    const QPointer<ManagerActions> self(this);
    auto asking = m_prompts.yesNo(QStringLiteral("Please Confirm"), QStringLiteral("Delete all, are you sure?"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const OperationResult result = m_operations.deleteAll(selection.table, *keys);
    emit finished();
    auto report = reportFailure(result, QStringLiteral("Delete All"));
    co_await std::move(report);
}

QCoro::Task<> ManagerActions::validate(ManagerSelection selection, bool whitelistSender)
{
    if (!hasRecord(selection) || !isMailTable(selection.table) || selection.table == Table::ValidEmail)
        co_return;
    const RecordKey key = *selection.current;
    const QString title = whitelistSender ? QStringLiteral("Validate and Whitelist?") : QStringLiteral("Validate?");
    const QPointer<ManagerActions> self(this);
    auto asking = m_prompts.yesNo(title, title + CrLf + summaryOf(selection.table, key));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    const OperationResult result = m_operations.validate(selection.table, key, whitelistSender);
    emit finished();
    auto report = reportFailure(result, whitelistSender ? QStringLiteral("Validate+Whitelist Sender")
                                                        : QStringLiteral("Validate"));
    co_await std::move(report);
}

QCoro::Task<> ManagerActions::compact()
{
    const bool sessionOpen = m_seams.pop3SessionOpen && m_seams.pop3SessionOpen();
    m_operations.compact(sessionOpen);
    emit finished();
    co_return;
}

QCoro::Task<> ManagerActions::addNewRecord(Table table)
{
    const OperationResult result = m_operations.addEmptyRecord(table);
    emit finished();
    auto report = reportFailure(result, QStringLiteral("Add New Record"));
    co_await std::move(report);
}

QCoro::Task<> ManagerActions::archive(ManagerSelection selection, bool andDelete)
{
    auto running = archiveInto(std::move(selection), andDelete);
    co_await std::move(running);
}

QCoro::Task<bool> ManagerActions::archiveInto(ManagerSelection selection, bool andDelete)
{
    if (!hasRecord(selection) || selection.range.isEmpty() || m_progress.running())
        co_return false;
    const QPointer<ManagerActions> self(this);
    const QString question = selection.range.size() == 1
                                 ? QStringLiteral("Archive?") + CrLf + summaryOf(selection.table, selection.range.first())
                                 : QStringLiteral("Archive files?") + CrLf;
    auto asking = m_prompts.yesNo(QStringLiteral("Archive?"), question);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !m_seams.chooseArchiveFile)
        co_return false;
    auto choosing = m_seams.chooseArchiveFile();
    const QString zipPath = co_await std::move(choosing);
    if (!self || zipPath.isEmpty() || m_progress.running())
        co_return false;

    // The files are taken from the records now; the writing goes on aside while the window stays
    // live, and the records are deleted only once the archive is whole on the disk.
    const QStringList files = m_operations.archiveFiles(selection.table, selection.range);
    m_progress.begin(QStringLiteral("Archiving %1 messages").arg(files.size()), 1000, true,
                     WorkProgress::Measure::Thousandths);
    auto writing = writeMessageArchiveAside(zipPath, files, m_progress.channel());
    const ArchiveResult archived = co_await std::move(writing);
    if (!self)
        co_return false;
    // A stop asked after the last moment the archive could be dropped keeps the archive (it is
    // whole) but still deletes nothing.
    const bool stopped = archived.stopped || m_progress.stopRequested();
    m_progress.finish();

    OperationResult deletion;
    if (andDelete && archived.written && !stopped)
        deletion = m_operations.deleteRecords(selection.table, selection.range);
    for (const QString &missing : std::as_const(archived.missing))
        m_ctx.log().write(QStringLiteral("Not archived, the file is gone: %1").arg(missing) + CrLf);
    emit finished();
    if (stopped) {
        m_ctx.log().write((archived.written ? QStringLiteral("Archive stopped; %1 was written, nothing was deleted.")
                                            : QStringLiteral("Archive stopped; %1 was not written."))
                              .arg(zipPath)
                          + CrLf);
        co_return false;
    }
    if (!archived.failedFile.isEmpty()) {
        QString text = QStringLiteral("The archive %1 was not written.").arg(zipPath) + CrLf + archived.failedFile
                       + CrLf + archived.reason;
        if (andDelete)
            text += CrLf + QStringLiteral("Nothing was deleted.");
        m_ctx.log().write(text + CrLf);
        auto box = m_prompts.message(QStringLiteral("Error"), text, Prompts::Icon::Critical);
        co_await std::move(box);
        co_return false;
    }
    auto report = reportFailure(deletion, QStringLiteral("Archive and Delete"));
    co_await std::move(report);
    co_return true;
}

QCoro::Task<bool> ManagerActions::editCell(Table table, RecordKey key, int field, QString text)
{
    const OperationResult result = m_operations.editField(table, key, field, text);
    emit finished();
    if (result.failed()) {
        auto box = m_prompts.message(QStringLiteral("Error"), result.error, Prompts::Icon::Warning);
        co_await std::move(box);
        co_return false;
    }
    co_return result.done();
}

} // namespace ostrela
