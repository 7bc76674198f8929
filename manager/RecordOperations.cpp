#include "manager/RecordOperations.h"

#include "base/EventLog.h"
#include "base/FileReplace.h"
#include "mail/FilterChainFiling.h"
#include "mail/HeaderExtraction.h"
#include "mail/IncomingFilter.h"
#include "mail/ListFilters.h"
#include "mail/MailSchema.h"
#include "mail/MessageFile.h"
#include "manager/FieldText.h"
#include "settings/Context.h"
#include "settings/Statistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace ostrela {

namespace {

const QString CrLf = QStringLiteral("\r\n");

constexpr int UriField = 5;  // of the mail tables' fields
constexpr int SizeField = 4;

QString sizeText(const QVariant &size)
{
    if (size.isNull())
        return QString();
    return QString::number(size.toDouble(), 'f', 0);
}

} // namespace

RecordOperations::RecordOperations(Context &ctx, MailDatabase &db) : m_ctx(ctx), m_db(db) {}

OperationResult RecordOperations::failed(const QString &what)
{
    OperationResult result;
    result.status = OperationResult::Status::Failed;
    result.error = what;
    return result;
}

std::optional<QVariantList> RecordOperations::record(Table table, const RecordKey &key)
{
    return m_db.record(table, key);
}

std::optional<RecordOperations::MailFacts> RecordOperations::mailFacts(Table table, const RecordKey &key)
{
    if (!isMailTable(table))
        return std::nullopt;
    const std::optional<QVariantList> values = m_db.record(table, key);
    if (!values)
        return std::nullopt;
    MailFacts facts;
    facts.uri = values->value(UriField).toString();
    facts.size = sizeText(values->value(SizeField));
    // "Null" is how a record without a file path was written by the first versions of the program.
    if (!facts.uri.isEmpty() && facts.uri != QLatin1String("Null"))
        facts.file = m_db.resolveMessageFile(facts.uri);
    return facts;
}

QString RecordOperations::messageFile(Table table, const RecordKey &key)
{
    const auto facts = mailFacts(table, key);
    return facts ? facts->file : QString();
}

QString RecordOperations::storedUri(Table table, const RecordKey &key)
{
    const auto facts = mailFacts(table, key);
    return facts ? facts->uri : QString();
}

void RecordOperations::removeFile(const QString &file)
{
    if (file.isEmpty())
        return;
    if (!isFiledMessagePath(m_ctx.programFolder(), file)) {
        m_ctx.log().write(QStringLiteral("The file of a deleted record was kept: %1 is not a message file of the "
                                         "program folder.")
                              .arg(file)
                          + CrLf);
        return;
    }
    if (!removeMessageFile(file, Removal::Unsynced))
        m_ctx.log().write(QStringLiteral("Cannot delete %1.").arg(file) + CrLf);
}

OperationResult RecordOperations::removeRecords(Table table, const QList<RecordKey> &keys, bool countPendingAsSpam)
{
    // What each record holds is read before it goes: its file and its size.
    QHash<qint64, MailFacts> facts;
    if (isMailTable(table)) {
        for (const RecordKey &key : keys)
            if (const auto f = mailFacts(table, key))
                facts.insert(key.rowid, *f);
    }
    const std::optional<QList<qint64>> deleted = m_db.deleteRecords(table, keys);
    if (!deleted)
        return failed(m_db.lastError());
    for (qint64 rowid : *deleted) {
        const MailFacts f = facts.value(rowid);
        removeFile(f.file);
        if (countPendingAsSpam && table == Table::PendingEmail)
            countSpam(m_ctx, f.size);
    }
    OperationResult result;
    result.records = int(deleted->size());
    result.status = deleted->isEmpty() ? OperationResult::Status::Nothing : OperationResult::Status::Done;
    return result;
}

OperationResult RecordOperations::deleteRecords(Table table, const QList<RecordKey> &keys)
{
    return removeRecords(table, keys, true);
}

OperationResult RecordOperations::deleteAll(Table table, const QList<RecordKey> &keys)
{
    return removeRecords(table, keys, false);
}

OperationResult RecordOperations::validate(Table table, const RecordKey &key, bool trustSender)
{
    if (!isMailTable(table) || table == Table::ValidEmail)
        return {};
    const std::optional<QVariantList> values = m_db.record(table, key);
    if (!values)
        return {};
    if (trustSender) {
        QString address = values->value(0).toString();
        QString alias = values->value(1).toString();
        const QString file = messageFile(table, key);
        if (!file.isEmpty()) {
            if (const std::optional<MessageSummary> summary = extractHeaders(m_ctx.log(), file)) {
                address = summary->FromAddress;
                alias = summary->FromAlias;
            }
        }
        if (addToWhiteList(m_db, address, alias) == ListAdd::Failed)
            return failed(m_db.lastError());
    }
    const std::optional<qint64> moved = m_db.moveRecord(table, key, Table::ValidEmail);
    if (!moved)
        return m_db.lastError().isEmpty() ? OperationResult{} : failed(m_db.lastError());
    countGood(m_ctx, sizeText(values->value(SizeField)));
    OperationResult result;
    result.status = OperationResult::Status::Done;
    result.records = 1;
    result.filedIn = Table::ValidEmail;
    return result;
}

OperationResult RecordOperations::deleteAndBlacklist(Table table, const RecordKey &key)
{
    if (!isMailTable(table))
        return {};
    const std::optional<QVariantList> values = m_db.record(table, key);
    if (!values)
        return {};
    QString address = values->value(0).toString();
    QString alias = values->value(1).toString();
    QString size = sizeText(values->value(SizeField));
    const QString file = messageFile(table, key);
    if (!file.isEmpty()) {
        if (const std::optional<MessageSummary> summary = extractHeaders(m_ctx.log(), file)) {
            address = summary->FromAddress;
            alias = summary->FromAlias;
            size = summary->Size;
        }
    }
    if (alias.isEmpty())
        alias = QStringLiteral("[NONE]");
    if (addToBlackList(m_db, address, alias) == ListAdd::Failed)
        return failed(m_db.lastError());
    OperationResult result = removeRecords(table, {key}, false);
    if (result.done())
        countSpam(m_ctx, size);
    return result;
}

QCoro::Task<OperationResult> RecordOperations::retest(Table table, RecordKey key, IncomingFilter &filter)
{
    const std::optional<MailFacts> facts = mailFacts(table, key);
    if (!facts || facts->file.isEmpty())
        co_return OperationResult{};
    const QString name = QFileInfo(facts->file).fileName();
    const QString incoming = m_ctx.incomingFolder();
    if (!QDir().mkpath(incoming))
        co_return failed(QStringLiteral("Cannot create the folder %1.").arg(incoming));
    const QString target = QDir(incoming).filePath(name);
    // A message of that name still waiting in incoming is being filed: it must not be taken for this one.
    if (QFileInfo::exists(target))
        co_return failed(QStringLiteral("%1 is waiting to be filtered; retest the message once it is filed.").arg(target));
    const int linkError = linkMessageFile(facts->file, target);
    if (linkError == EEXIST)
        co_return failed(QStringLiteral("%1 exists already.").arg(target));
    if (linkError != 0)
        co_return failed(QStringLiteral("Cannot copy %1 into %2: %3")
                             .arg(facts->file, incoming, QString::fromLocal8Bit(std::strerror(linkError))));
    if (!syncPath(incoming)) {
        removeMessageFile(target, Removal::Unsynced);
        co_return failed(QStringLiteral("Cannot write to %1.").arg(incoming));
    }
    // The record goes; its file stays under its filed name until the chain, finding the same message
    // in incoming with no record for it, removes that name and files the message anew.
    const std::optional<QList<qint64>> deleted = m_db.deleteRecords(table, {key});
    if (!deleted || deleted->isEmpty()) {
        removeMessageFile(target, Removal::Unsynced);
        co_return deleted ? OperationResult{} : failed(m_db.lastError());
    }
    co_await filter.filterMessage(target);

    // Filed: a record names the message under its own name (or the next free one). Its incoming
    // name is released by the chain once it is idle.
    OperationResult result;
    result.records = 1;
    result.status = OperationResult::Status::Done;
    for (int attempt = 0; attempt < MessageFiling::targetAttempts && !result.filedIn; ++attempt) {
        const QString uri = MessageFiling::targetCandidate(m_ctx.programFolder(), name, attempt);
        if (!QFileInfo::exists(uri))
            break;
        for (Table t : {Table::ValidEmail, Table::PendingEmail, Table::RejectedEmail}) {
            const std::optional<qint64> rowid = m_db.findMailByUri(t, uri);
            if (rowid && *rowid > 0) {
                result.filedIn = t;
                break;
            }
        }
    }
    if (!result.filedIn && QFileInfo::exists(target)) {
        // Neither filed nor discarded: the chain could not file it (its log says why); the next start
        // filters it again.
        result.status = OperationResult::Status::Failed;
        result.error = QStringLiteral("The message could not be filed again and waits in %1.").arg(incoming);
    }
    co_return result;
}

ArchiveResult RecordOperations::archive(Table table, const QList<RecordKey> &keys, const QString &zipPath)
{
    return writeMessageArchive(zipPath, archiveFiles(table, keys));
}

QStringList RecordOperations::archiveFiles(Table table, const QList<RecordKey> &keys)
{
    QStringList files;
    for (const RecordKey &key : keys) {
        const auto facts = mailFacts(table, key);
        if (!facts || facts->uri.isEmpty() || facts->uri == QLatin1String("Null"))
            continue;
        // A record whose file is gone is skipped, as a missing file is.
        files.append(facts->file.isEmpty() ? facts->uri : facts->file);
    }
    return files;
}

RecordOperations::ArchiveAndDelete RecordOperations::archiveAndDelete(Table table, const QList<RecordKey> &keys,
                                                                      const QString &zipPath)
{
    ArchiveAndDelete outcome;
    outcome.archive = archive(table, keys, zipPath);
    if (!outcome.archive.failedFile.isEmpty())
        return outcome; // nothing is deleted unless every file went into an archive closed whole
    outcome.deletion = deleteRecords(table, keys);
    return outcome;
}

OperationResult RecordOperations::addEmptyRecord(Table table)
{
    const std::optional<qint64> rowid = m_db.addEmptyRecord(table);
    if (!rowid)
        return failed(m_db.lastError());
    OperationResult result;
    result.status = OperationResult::Status::Done;
    result.records = 1;
    return result;
}

OperationResult RecordOperations::editField(Table table, const RecordKey &key, int field, const QString &text)
{
    const QList<FieldSpec> fields = tableFields(table);
    if (field < 0 || field >= fields.size())
        return {};
    QString why;
    const std::optional<QVariant> value = fieldValueFromText(fields[field], text, &why);
    if (!value)
        return failed(why);
    if (isMailTable(table) && fields[field].name == QLatin1String("URI") && !value->isNull()
        && !isFiledMessagePath(m_ctx.programFolder(), value->toString())) {
        return failed(QStringLiteral("A message file lies directly in the program folder %1 and its name ends in "
                                     "\".txt\"; \"%2\" is not such a file.")
                          .arg(m_ctx.programFolder(), text));
    }
    if (!m_db.updateRecordField(table, key, fields[field].name, *value))
        return failed(m_db.lastError());
    OperationResult result;
    result.status = OperationResult::Status::Done;
    result.records = 1;
    return result;
}

PurgeReport RecordOperations::compact(bool leaveValidEmail)
{
    return m_db.purgeMailTables(leaveValidEmail);
}

} // namespace ostrela
