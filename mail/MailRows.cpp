#include "mail/MailDatabase.h"

#include "mail/MailSchema.h"
#include "mail/SqlTransaction.h"

#include <QSqlError>

namespace ostrela {

namespace {

const QString mailColumns = QStringLiteral(R"(FromAddress, FromAlias, Topic, TimeDate, Size, URI, "Delete")");

// A text always goes in as a text, so the empty text is refused where the table refuses it, as
// the original engine did for a string field; only the absence of a value is Null.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QString(0, QChar())) : QVariant(text);
}

MailRow readMailRow(const QSqlQuery &q)
{
    MailRow row;
    row.rowid = q.value(0).toLongLong();
    row.FromAddress = q.value(1).toString();
    row.FromAlias = q.value(2).toString();
    row.Topic = q.value(3).toString();
    row.TimeDate = q.value(4).toString();
    if (!q.value(5).isNull())
        row.Size = q.value(5).toDouble();
    row.URI = q.value(6).toString();
    row.Delete = q.value(7).toLongLong() != 0;
    return row;
}

} // namespace

bool MailDatabase::requireMailTable(Table table)
{
    if (isMailTable(table))
        return true;
    return fail(QStringLiteral("%1 is not a mail table.").arg(tableName(table)));
}

std::optional<QSqlQuery> MailDatabase::execBound(QSqlDatabase &db, const QString &statement, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(statement)) {
        failQuery(q);
        return std::nullopt;
    }
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        failQuery(q);
        return std::nullopt;
    }
    return std::optional<QSqlQuery>(std::move(q));
}

std::optional<QSqlQuery> MailDatabase::execBound(Slot slot, const QString &statement, const QVariantList &values)
{
    QSqlDatabase db = connection(slot);
    if (!db.isOpen())
        return std::nullopt;
    return execBound(db, statement, values);
}

std::optional<qint64> MailDatabase::insertMail(Table table, const MailRow &row, Slot slot)
{
    if (!requireMailTable(table))
        return std::nullopt;
    QSqlDatabase db = connection(slot);
    if (!db.isOpen())
        return std::nullopt;
    SqlTransaction tx(db);
    if (!tx.active()) {
        fail(tx.error());
        return std::nullopt;
    }
    auto q = execBound(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?)").arg(tableName(table), mailColumns),
                       {textValue(row.FromAddress), textValue(row.FromAlias), textValue(row.Topic),
                        textValue(row.TimeDate), row.Size ? QVariant(*row.Size) : QVariant(), textValue(row.URI),
                        row.Delete ? 1 : 0});
    if (!q)
        return std::nullopt;
    const qint64 rowid = q->lastInsertId().toLongLong();
    q->finish();
    if (!tx.commit()) {
        fail(tx.error());
        return std::nullopt;
    }
    emit changed(table);
    return rowid;
}

std::optional<QList<MailRow>> MailDatabase::listMail(Table table, Slot slot)
{
    if (!requireMailTable(table))
        return std::nullopt;
    auto q = execBound(slot, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid").arg(mailColumns, tableName(table)));
    if (!q)
        return std::nullopt;
    QList<MailRow> rows;
    while (q->next())
        rows.append(readMailRow(*q));
    return rows;
}

std::optional<int> MailDatabase::countMail(Table table, Slot slot)
{
    if (!requireMailTable(table))
        return std::nullopt;
    auto q = execBound(slot, QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableName(table)));
    if (!q || !q->next())
        return std::nullopt;
    return q->value(0).toInt();
}

std::optional<MailRow> MailDatabase::mailRow(Table table, qint64 rowid, Slot slot)
{
    if (!requireMailTable(table))
        return std::nullopt;
    auto q = execBound(slot, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid = ?").arg(mailColumns, tableName(table)),
                       {rowid});
    if (!q || !q->next())
        return std::nullopt;
    return readMailRow(*q);
}

std::optional<qint64> MailDatabase::findMailByUri(Table table, const QString &uri, Slot slot)
{
    if (!requireMailTable(table))
        return std::nullopt;
    // File names on this system differ by letter case, so the path compares exactly.
    auto q = execBound(slot,
                       QStringLiteral("SELECT rowid FROM %1 WHERE URI = ? COLLATE BINARY ORDER BY rowid LIMIT 1")
                           .arg(tableName(table)),
                       {uri});
    if (!q)
        return std::nullopt;
    return q->next() ? q->value(0).toLongLong() : 0;
}

// Runs one prepared statement per rowid in one transaction; returns the rows it touched.
static std::optional<int> forEachRowid(QSqlDatabase &db, const QString &statement, const QList<qint64> &rowids,
                                       const QVariant &firstValue, QString &error)
{
    SqlTransaction tx(db);
    if (!tx.active()) {
        error = tx.error();
        return std::nullopt;
    }
    QSqlQuery q(db);
    if (!q.prepare(statement)) {
        error = q.lastError().text();
        return std::nullopt;
    }
    int touched = 0;
    for (qint64 rowid : rowids) {
        if (firstValue.isValid())
            q.addBindValue(firstValue);
        q.addBindValue(rowid);
        if (!q.exec()) {
            error = q.lastError().text();
            return std::nullopt;
        }
        touched += q.numRowsAffected();
    }
    q.finish();
    if (!tx.commit()) {
        error = tx.error();
        return std::nullopt;
    }
    return touched;
}

std::optional<int> MailDatabase::setDeleteMarks(Table table, const QList<qint64> &rowids, bool marked, Slot slot)
{
    if (!requireMailTable(table))
        return std::nullopt;
    QSqlDatabase db = connection(slot);
    if (!db.isOpen())
        return std::nullopt;
    const auto touched = forEachRowid(db, QStringLiteral(R"(UPDATE %1 SET "Delete" = ? WHERE rowid = ?)").arg(tableName(table)),
                                      rowids, marked ? 1 : 0, m_lastError);
    if (touched && *touched > 0)
        emit changed(table);
    return touched;
}

std::optional<int> MailDatabase::deleteRows(Table table, const QList<qint64> &rowids, Slot slot)
{
    QSqlDatabase db = connection(slot);
    if (!db.isOpen())
        return std::nullopt;
    const auto touched = forEachRowid(db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(tableName(table)),
                                      rowids, QVariant(), m_lastError);
    if (touched && *touched > 0)
        emit changed(table);
    return touched;
}

std::optional<int> MailDatabase::deleteAllRows(Table table, Slot slot)
{
    auto q = execBound(slot, QStringLiteral("DELETE FROM %1").arg(tableName(table)));
    if (!q)
        return std::nullopt;
    const int touched = q->numRowsAffected();
    if (touched > 0)
        emit changed(table);
    return touched;
}

std::optional<qint64> MailDatabase::moveMail(Table from, qint64 rowid, Table to, Slot slot)
{
    return moveWhere(from, to, QStringLiteral("rowid = ?"), {rowid}, slot);
}

bool MailDatabase::updateField(Table table, qint64 rowid, const QString &field, const QVariant &value, Slot slot)
{
    return updateWhere(table, field, value, QStringLiteral("rowid = ?"), {rowid}, slot);
}

std::optional<qint64> MailDatabase::addEmptyRecord(Table table, Slot slot)
{
    auto q = execBound(slot, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(tableName(table)));
    if (!q)
        return std::nullopt;
    const qint64 rowid = q->lastInsertId().toLongLong();
    emit changed(table);
    return rowid;
}

std::optional<QList<ListEntry>> MailDatabase::listEntries(Table table, Slot slot)
{
    if (table != Table::WhiteList && table != Table::BlackList && table != Table::Topics) {
        fail(QStringLiteral("%1 is not a list table.").arg(tableName(table)));
        return std::nullopt;
    }
    const QString entry = table == Table::Topics ? QStringLiteral("Subject") : QStringLiteral("EmailAddress");
    auto q = execBound(slot, QStringLiteral("SELECT rowid, %1, Memo FROM %2 ORDER BY rowid").arg(entry, tableName(table)));
    if (!q)
        return std::nullopt;
    QList<ListEntry> entries;
    while (q->next())
        entries.append({q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toString()});
    return entries;
}

std::optional<bool> MailDatabase::addListEntryUnlessPresent(Table table, const QString &address, const QString &memo,
                                                            Slot slot)
{
    if (table != Table::WhiteList && table != Table::BlackList) {
        fail(QStringLiteral("%1 holds no addresses.").arg(tableName(table)));
        return std::nullopt;
    }
    QSqlDatabase db = connection(slot);
    if (!db.isOpen())
        return std::nullopt;
    SqlTransaction tx(db);
    if (!tx.active()) {
        fail(tx.error());
        return std::nullopt;
    }
    auto find = execBound(db, QStringLiteral("SELECT 1 FROM %1 WHERE EmailAddress = ? LIMIT 1").arg(tableName(table)),
                          {textValue(address)});
    if (!find)
        return std::nullopt;
    if (find->next())
        return false;
    find->finish();
    auto add = execBound(db, QStringLiteral("INSERT INTO %1 (EmailAddress, Memo) VALUES (?, ?)").arg(tableName(table)),
                         {textValue(address), textValue(memo)});
    if (!add)
        return std::nullopt;
    add->finish();
    if (!tx.commit()) {
        fail(tx.error());
        return std::nullopt;
    }
    emit changed(table);
    return true;
}

} // namespace ostrela
