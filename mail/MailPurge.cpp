#include "mail/MailDatabase.h"

#include "mail/MessageFile.h"
#include "mail/SqlTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrela {

namespace {

struct PurgeCandidate {
    qint64 rowid;
    QString uri;
    bool marked;
};

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The file name at the end of a stored path, written with either separator (a folder copied from
// the Windows program keeps its backslashes).
QString storedFileName(const QString &uri)
{
    const qsizetype cut = std::max(uri.lastIndexOf(QLatin1Char('/')), uri.lastIndexOf(QLatin1Char('\\')));
    return uri.mid(cut + 1);
}

} // namespace

QString MailDatabase::resolveMessageFile(const QString &uri) const
{
    if (uri.isEmpty())
        return {};
    // A relative path would depend on the working folder; only its name is looked for.
    if (QDir::isAbsolutePath(uri) && isFile(uri))
        return uri;
    const QString name = storedFileName(uri);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString here = QDir(m_programFolder).filePath(name);
    return isFile(here) ? here : QString();
}

PurgeReport MailDatabase::purgeMailTables(bool leaveValidEmail)
{
    PurgeReport report;
    for (Table table : {Table::ValidEmail, Table::RejectedEmail, Table::PendingEmail}) {
        if (table == Table::ValidEmail && leaveValidEmail)
            continue; // a POP3 session holds its message numbers and marks
        if (purgeTable(table, report) > 0)
            emit changed(table);
    }
    return report;
}

int MailDatabase::purgeTable(Table table, PurgeReport &report)
{
    QSqlDatabase db = connection(Slot::Filter);
    if (!db.isOpen())
        return 0;
    QList<PurgeCandidate> rows;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(R"(SELECT rowid, URI, "Delete" FROM %1 ORDER BY rowid)").arg(tableName(table))))
            return 0;
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong() != 0});
    }
    if (rows.isEmpty())
        return 0;

    SqlTransaction tx(db);
    if (!tx.active())
        return 0;
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(tableName(table)));
    QSqlQuery mend(db);
    mend.prepare(QStringLiteral("UPDATE %1 SET URI = ? WHERE rowid = ?").arg(tableName(table)));
    auto dropRow = [&](qint64 rowid) {
        remove.addBindValue(rowid);
        return remove.exec() && remove.numRowsAffected() > 0;
    };

    PurgeReport done;
    for (const PurgeCandidate &row : rows) {
        const QString file = resolveMessageFile(row.uri);
        if (row.marked) {
            // Files go before their rows: a crash in between leaves rows without files, which the
            // next purge drops, never files without rows. A URI that names a file outside the program
            // folder loses its row only.
            if (!file.isEmpty() && isFiledMessagePath(m_programFolder, file))
                removeMessageFile(file, Removal::Unsynced);
            if (dropRow(row.rowid))
                ++done.markedRemoved;
        } else if (file.isEmpty()) {
            if (dropRow(row.rowid))
                ++done.orphansDropped;
        } else if (file != row.uri) {
            // The program folder moved and the file came with it: point the row at it.
            mend.addBindValue(file);
            mend.addBindValue(row.rowid);
            if (mend.exec() && mend.numRowsAffected() > 0)
                ++done.urisMended;
        }
    }
    remove.finish();
    mend.finish();
    if (!tx.commit())
        return 0;
    report.markedRemoved += done.markedRemoved;
    report.orphansDropped += done.orphansDropped;
    report.urisMended += done.urisMended;
    return done.markedRemoved + done.orphansDropped + done.urisMended;
}

} // namespace ostrela
