#include "mail/FilterChainFiling.h"

#include "base/FileReplace.h"
#include "mail/MessageFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrela {

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

} // namespace

MessageFiling::MessageFiling(MailDatabase &db, QString programFolder)
    : m_db(db), m_programFolder(std::move(programFolder)), m_started(std::chrono::system_clock::now())
{
}

MessageFiling::~MessageFiling()
{
    releasePending();
}

QString MessageFiling::targetCandidate(const QString &programFolder, const QString &fileName, int attempt)
{
    if (attempt == 0)
        return programFolder + u'/' + fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot) : QString();
    return programFolder + u'/' + base + u'_' + QString::number(attempt + 1) + suffix;
}

std::optional<MessageFiling::FileId> MessageFiling::idOf(const QString &path)
{
    struct stat st;
    if (::lstat(nativePath(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

MessageFiling::RowLookup MessageFiling::rowOf(const QString &uri)
{
    MailDatabase &db = m_db;
    for (Table table : {Table::ValidEmail, Table::PendingEmail, Table::RejectedEmail}) {
        const std::optional<qint64> rowid = db.findMailByUri(table, uri);
        if (!rowid)
            return {true, std::nullopt};
        if (*rowid > 0) {
            std::optional<MailRow> row = db.mailRow(table, *rowid);
            return {!row, row};
        }
    }
    return {};
}

MessageFiling::Earlier MessageFiling::earlierFiling(const QString &path)
{
    if (isPending(path))
        return Earlier::Filed;
    const QString name = QFileInfo(path).fileName();
    // A filing takes the first free name, so what it can have left behind lies before the first gap.
    QString gap;
    for (int attempt = 0; attempt < targetAttempts; ++attempt) {
        const QString target = targetCandidate(m_programFolder, name, attempt);
        if (!exists(target)) {
            gap = target;
            break;
        }
        if (!sameMessageFile(path, target))
            continue;
        const RowLookup found = rowOf(target);
        if (found.failed)
            return Earlier::Unknown;
        if (found.row) {
            if (const auto id = idOf(path))
                queueRelease(path, *id);
            return Earlier::Filed;
        }
        // The same bytes under a name no row owns: an interrupted filing's first step.
        removeMessageFile(target, Removal::Unsynced);
        return Earlier::None;
    }
    if (gap.isEmpty() || !fromEarlierRun(path))
        return Earlier::None;
    // A power failure can keep a committed row yet lose its file's new name, which was not synced
    // yet. Only a message left in incoming by an earlier run can be in that state; the row must also
    // give this file's size.
    if (!m_uriHashes && !loadUriHashes())
        return Earlier::Unknown;
    if (!m_uriHashes->contains(qHash(gap)))
        return Earlier::None;
    const RowLookup found = rowOf(gap);
    if (found.failed)
        return Earlier::Unknown;
    const std::optional<FileId> id = idOf(path);
    if (!found.row || !id || found.row->Size != std::optional<double>(QFileInfo(path).size()))
        return Earlier::None;
    if (linkMessageFile(path, gap) != 0)
        return Earlier::Unknown;
    queueRelease(path, *id);
    return Earlier::Filed;
}

bool MessageFiling::loadUriHashes()
{
    QSqlDatabase db = m_db.connection(Slot::Filter);
    if (!db.isOpen())
        return false;
    QSet<size_t> hashes;
    for (Table table : {Table::ValidEmail, Table::PendingEmail, Table::RejectedEmail}) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT URI FROM ") + tableName(table)))
            return false;
        while (q.next())
            hashes.insert(qHash(q.value(0).toString()));
    }
    m_uriHashes = std::move(hashes);
    return true;
}

bool MessageFiling::fromEarlierRun(const QString &path) const
{
    struct stat st;
    if (::lstat(nativePath(path).constData(), &st) != 0)
        return false;
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec) <
           m_started.time_since_epoch();
}

std::optional<QString> MessageFiling::moveOutOfIncoming(const QString &path, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    for (int attempt = 0; attempt < targetAttempts; ++attempt) {
        const QString target = targetCandidate(m_programFolder, name, attempt);
        const int result = linkMessageFile(path, target);
        if (result == 0)
            return target;
        // A file of this name holds another message (earlierFiling has removed any copy of this
        // one): it stays, and the next name is tried.
        if (result != EEXIST) {
            *error = QStringLiteral("Cannot file %1 as %2: %3").arg(path, target, errnoText(result));
            return std::nullopt;
        }
    }
    *error = QStringLiteral("Cannot file %1: no free name in the program folder").arg(path);
    return std::nullopt;
}

std::optional<QString> MessageFiling::store(Table table, MailRow row, const QString &path, QString *error)
{
    const std::optional<FileId> id = idOf(path);
    if (!id) {
        *error = QStringLiteral("Cannot file %1: %2").arg(path, errnoText(errno));
        return std::nullopt;
    }
    const std::optional<QString> target = moveOutOfIncoming(path, error);
    if (!target)
        return std::nullopt;
    row.URI = *target;
    MailDatabase &db = m_db;
    if (!db.insertMail(table, row)) {
        *error = QStringLiteral("Cannot store %1 in %2: %3").arg(path, tableName(table), db.lastError());
        // Without its row the second name goes again; the message waits in incoming alone.
        removeMessageFile(*target, Removal::Unsynced);
        return std::nullopt;
    }
    queueRelease(path, *id);
    if (m_uriHashes)
        m_uriHashes->insert(qHash(*target));
    return target;
}

bool MessageFiling::discard(const QString &path)
{
    // Not synced: a deletion lost to a power failure brings the message back into incoming, where
    // it is filtered again.
    return removeMessageFile(path, Removal::Unsynced);
}

void MessageFiling::queueRelease(const QString &incomingPath, FileId id)
{
    if (!isPending(incomingPath))
        m_pending.append(Pending{incomingPath, id});
}

bool MessageFiling::isPending(const QString &incomingPath) const
{
    for (const Pending &p : m_pending) {
        if (p.incomingPath == incomingPath)
            return true;
    }
    return false;
}

bool MessageFiling::syncStoredState()
{
    // The rows are committed without a sync of their own (the database runs in WAL mode with
    // synchronous=NORMAL); they and the new names must be on disk before an incoming name goes.
    // Committed rows live in the write-ahead log until a checkpoint, which syncs the database file
    // itself, so the log is what is synced here. The database file is never opened outside SQLite:
    // closing any descriptor of it drops the process's locks on it, and another program on the same
    // folder (the command-line review) would then take this one's log for abandoned, fold it in and
    // delete it while this process goes on writing into it.
    const QString wal = m_db.filePath() + QStringLiteral("-wal");
    bool ok = true;
    if (exists(wal))
        ok = syncPath(wal);
    return syncPath(m_programFolder) && ok;
}

bool MessageFiling::releasePending()
{
    if (m_pending.isEmpty())
        return true;
    if (!syncStoredState())
        return false;
    for (const Pending &p : std::as_const(m_pending)) {
        // Only the file that was filed: a new file of the same name in incoming stays.
        if (idOf(p.incomingPath) == p.id)
            removeMessageFile(p.incomingPath, Removal::Unsynced);
    }
    m_pending.clear();
    return true;
}

} // namespace ostrela
