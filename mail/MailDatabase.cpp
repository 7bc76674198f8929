#include "mail/MailDatabase.h"

#include "mail/MailSchema.h"
#include "mail/SqlTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>

#include <sys/stat.h>

namespace ostrela {

namespace {

constexpr Table creationOrder[] = {Table::ValidEmail, Table::RejectedEmail, Table::PendingEmail,
                                   Table::History,    Table::WhiteList,     Table::BlackList,
                                   Table::WaterMarks, Table::ToSendEmail,   Table::Topics};

int slotIndex(Slot slot)
{
    return static_cast<int>(slot);
}

QString nextConnectionPrefix()
{
    static quint64 serial = 0;
    return QStringLiteral("ostrela-mdb-%1-").arg(++serial);
}

} // namespace

MailDatabase::MailDatabase(const QString &programFolder, QObject *parent)
    : QObject(parent),
      m_programFolder(programFolder),
      m_path(QDir(programFolder).filePath(QStringLiteral("Ostrela.mdb")))
{
    const QString prefix = nextConnectionPrefix();
    const char *names[] = {"filter", "manager", "list"};
    for (int i = 0; i < 3; ++i) {
        m_connectionNames[i] = prefix + QLatin1String(names[i]);
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionNames[i]);
    }
    // The filter connection's change count misses its own commits; every change of ours says so.
    connect(this, &MailDatabase::changed, this, [this](Table table) {
        if (table == Table::WhiteList)
            m_listCaches[0].loaded = false;
        else if (table == Table::BlackList)
            m_listCaches[1].loaded = false;
        else if (table == Table::Topics)
            m_listCaches[2].loaded = false;
    });
}

MailDatabase::~MailDatabase()
{
    closeAllSlots();
    for (const QString &name : m_connectionNames)
        QSqlDatabase::removeDatabase(name);
}

bool MailDatabase::fail(const QString &text)
{
    m_lastError = text;
    return false;
}

bool MailDatabase::failQuery(const QSqlQuery &query)
{
    return fail(query.lastError().text());
}

void MailDatabase::closeAllSlots()
{
    for (const QString &name : m_connectionNames) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
}

// Keeping the connections open is what makes 1,000 stores a second possible; the checks here make
// each operation see the file as a fresh open would.
bool MailDatabase::openSlot(Slot slot)
{
    m_lastError.clear();
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        // Connections on a deleted file would go on writing into it unseen.
        closeAllSlots();
        m_fileId.reset();
        return fail(QStringLiteral("Cannot find the mail database %1.").arg(m_path));
    }
    const FileId id{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    if (m_fileId && *m_fileId != id) {
        // The file was replaced under open connections. Their log stays behind under the file's
        // name (SQLite cannot fold it into a file that is gone) and would be read as the new
        // file's own: remove it once they are closed.
        closeAllSlots();
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
    }
    m_fileId = id;

    QSqlDatabase db = QSqlDatabase::database(m_connectionNames[slotIndex(slot)], false);
    if (db.isOpen())
        return true;
    // mode=rw: opening never creates the file; only ensureDatabase does, with every table in it.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    db.setDatabaseName(QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    if (!db.open())
        return fail(db.lastError().text());
    if (slot == Slot::Filter)
        ++m_filterGeneration;
    QSqlQuery pragma(db);
    // WAL lets the three slots read while one writes; with it, synchronous=NORMAL keeps every
    // committed change across a crash of the program and costs no sync per commit.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        fail(pragma.lastError().text());
        pragma.finish();
        db.close();
        return false;
    }
    return true;
}

QSqlDatabase MailDatabase::connection(Slot slot)
{
    if (!openSlot(slot))
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionNames[slotIndex(slot)], false);
}

bool MailDatabase::createDatabaseFile()
{
    // Logs of a database that is gone must never be paired with the new file.
    QFile::remove(m_path + QStringLiteral("-wal"));
    QFile::remove(m_path + QStringLiteral("-shm"));
    const QString temp = m_path + QStringLiteral(".new");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));

    const QString name = m_connectionNames[0] + QStringLiteral("-create");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(temp);
        if (!db.open()) {
            fail(db.lastError().text());
        } else {
            {
                SqlTransaction tx(db);
                QSqlQuery q(db);
                made = tx.active() || fail(tx.error());
                for (Table t : creationOrder) {
                    if (made && !q.exec(createTableText(t)))
                        made = failQuery(q);
                }
                if (made && !tx.commit())
                    made = fail(tx.error());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Built beside and renamed into place, so a crash never leaves a file without its tables.
    if (made && !QFile::rename(temp, m_path) && !QFileInfo::exists(m_path))
        made = fail(QStringLiteral("Cannot create the mail database %1.").arg(m_path));
    QFile::remove(temp);
    return made;
}

bool MailDatabase::ensureDatabase()
{
    m_lastError.clear();
    if (!QFileInfo::exists(m_path)) {
        closeAllSlots();
        m_fileId.reset();
        if (!createDatabaseFile())
            return false;
        if (!openFilterTable(Table::ValidEmail))
            return false;
        for (Table t : creationOrder)
            emit changed(t);
        return true;
    }
    return openFilterTable(Table::ValidEmail).has_value();
}

bool MailDatabase::tableExists(QSqlDatabase &db, Table table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    q.addBindValue(tableName(table));
    return q.exec() && q.next();
}

bool MailDatabase::createTopicsTable()
{
    QSqlDatabase db = connection(Slot::Manager);
    if (!db.isValid() || !db.isOpen())
        return false;
    if (tableExists(db, Table::Topics))
        return true;
    QSqlQuery q(db);
    if (!q.exec(createTableText(Table::Topics)))
        return failQuery(q);
    emit changed(Table::Topics);
    return true;
}

QString MailDatabase::queryText(Table table, Slot slot, bool withRowid)
{
    QString text = (withRowid ? QStringLiteral("Select rowid, * from ") : QStringLiteral("Select * from "))
                   + tableName(table);
    if (table == Table::WhiteList && slot != Slot::List)
        text += QStringLiteral(" ORDER BY Memo,EmailAddress,rowid;");
    else if (table == Table::RejectedEmail && slot == Slot::Manager)
        text += QStringLiteral(" ORDER BY TimeDate,rowid;");
    else
        text += QStringLiteral(" ORDER BY rowid"); // storage order, which the local POP3 server numbers
    return text;
}

std::optional<QSqlQuery> MailDatabase::runSelect(Table table, Slot slot, const QString &text, bool forwardOnly)
{
    QSqlDatabase db = connection(slot);
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    if (q.exec(text))
        return std::optional<QSqlQuery>(std::move(q));
    const QString error = q.lastError().text();
    // A file made before Topics existed lacks it; it is added at first use.
    if (table == Table::Topics && slot != Slot::List && !tableExists(db, Table::Topics)) {
        if (!createTopicsTable())
            return std::nullopt;
        QSqlQuery again(db);
        again.setForwardOnly(forwardOnly);
        if (again.exec(text))
            return std::optional<QSqlQuery>(std::move(again));
        failQuery(again);
        return std::nullopt;
    }
    fail(error);
    return std::nullopt;
}

std::optional<QSqlQuery> MailDatabase::openFilterTable(Table table)
{
    return runSelect(table, Slot::Filter, queryText(table, Slot::Filter), true);
}

std::optional<QSqlQuery> MailDatabase::openManagerTable(Table table, bool withRowid)
{
    return runSelect(table, Slot::Manager, queryText(table, Slot::Manager, withRowid), false);
}

std::optional<QSqlQuery> MailDatabase::showManagerTable(Table table, bool withRowid)
{
    if (!QFileInfo::exists(m_path) && !ensureDatabase())
        return std::nullopt;
    return openManagerTable(table, withRowid);
}

std::optional<QSqlQuery> MailDatabase::openListTable(Table table)
{
    return runSelect(table, Slot::List, queryText(table, Slot::List), true);
}

} // namespace ostrela
