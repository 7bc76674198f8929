#include "mail/MessageFile.h"

#include "base/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrela {

namespace {

// More clashes than this within one moment means something else is wrong with the folder.
constexpr int MaxNameAttempts = 10000;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

constexpr qint64 CopyChunk = 64 * 1024;

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The errors of a file system (or a folder pair) that cannot give a file a second name.
bool linkUnsupported(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV || error == EMLINK;
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // The filesystem cannot rename without replacing: a hard link fails the same way on a taken name.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (!linkUnsupported(errno))
        return errno;
    // Neither: one thread places message files, so nothing takes the name between test and rename.
    if (exists(to))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Writes a whole copy of `from` under "<to>.part" and renames it to `to` without replacing a file.
int copyToFreeName(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return EIO;
    const QString partPath = to + QLatin1String(MessageFileWriter::PartSuffix);
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return EIO;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(CopyChunk);
        if (chunk.isEmpty() || part.write(chunk) != chunk.size()) {
            part.remove();
            return EIO;
        }
    }
    // The copy's bytes are on disk before a name says it is whole, as a written message's are.
    if (!part.flush() || ::fsync(part.handle()) != 0) {
        part.remove();
        return EIO;
    }
    part.close();
    const QByteArray partName = nativePath(partPath);
    const int error = renameNoReplace(partName, nativePath(to));
    if (error != 0)
        ::unlink(partName.constData());
    return error;
}

} // namespace

float secondsSinceMidnight(const QTime &time)
{
    return float(time.msecsSinceStartOfDay() / 1000.0);
}

QString shortestFloatText(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString messageFileName(const QDate &date, float seconds)
{
    // M/d/yyyy, written out by hand: a download names hundreds of files a second.
    char buffer[96];
    const int length = std::snprintf(buffer, 32, "%d/%d/%04d", date.month(), date.day(), date.year());
    const auto end = std::to_chars(buffer + length, buffer + sizeof buffer - 4, seconds).ptr;
    QString name = QString::fromLatin1(buffer, end - buffer) + QStringLiteral(".txt");
    for (QChar &c : name) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('z')) && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    return name;
}

QString messageFileName(const QDateTime &localTime)
{
    return messageFileName(localTime.date(), secondsSinceMidnight(localTime.time()));
}

float nextSecondsForClash(float seconds)
{
    return std::nextafter(seconds, std::numeric_limits<float>::infinity());
}

MessageFileWriter::MessageFileWriter(QString folder)
    : m_folder(QDir::cleanPath(folder))
{
}

MessageFileWriter::~MessageFileWriter()
{
    discard();
}

QString MessageFileWriter::pathFor(float seconds, const char *suffix) const
{
    return m_folder + u'/' + messageFileName(m_date, seconds) + QLatin1String(suffix);
}

bool MessageFileWriter::fail(const QString &what, int error)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool MessageFileWriter::begin(const QDateTime &when, MessageNameHint *hint)
{
    discard();
    m_date = when.date();
    m_seconds = secondsSinceMidnight(when.time());
    if (hint && hint->date == m_date && m_seconds <= hint->seconds)
        m_seconds = nextSecondsForClash(hint->seconds);
    m_finalPath.clear();
    m_size = 0;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt, m_seconds = nextSecondsForClash(m_seconds)) {
        // Skip a moment whose final name is taken too, so the part and the final name agree.
        if (QFile::exists(pathFor(m_seconds, "")))
            continue;
        const QString part = pathFor(m_seconds, PartSuffix);
        m_fd = ::open(nativePath(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_partPath = part;
            if (hint)
                *hint = {m_date, m_seconds};
            return true;
        }
        if (errno != EEXIST)
            return fail(QStringLiteral("Cannot create ") + part, errno);
    }
    return fail(QStringLiteral("No free message file name in ") + m_folder, EEXIST);
}

bool MessageFileWriter::append(QByteArrayView bytes)
{
    if (m_fd < 0)
        return fail(QStringLiteral("Message file not open"), EBADF);
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Cannot write ") + m_partPath, errno);
        }
        data += n;
        left -= n;
        m_size += n;
    }
    return true;
}

bool MessageFileWriter::commit()
{
    QString error;
    if (commitAll({this}, &error))
        return true;
    m_error = error;
    return false;
}

bool MessageFileWriter::commitAll(const QList<MessageFileWriter *> &writers, QString *error)
{
    auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (writers.isEmpty())
        return true;
    for (MessageFileWriter *w : writers) {
        if (w->m_fd < 0) {
            for (MessageFileWriter *d : writers)
                d->discard();
            return failed(QStringLiteral("Message file not open"));
        }
    }
    // The contents must be on disk before any name says a message is complete. One file syncs
    // alone; for several, one sync of the filesystem costs one flush instead of one per file.
    MessageFileWriter &first = *writers.first();
    const int synced = writers.size() == 1 ? ::fsync(first.m_fd) : ::syncfs(first.m_fd);
    if (synced != 0) {
        const int e = errno;
        first.fail(QStringLiteral("Cannot sync ") + first.m_partPath, e);
        const QString reason = first.m_error;
        for (MessageFileWriter *d : writers)
            d->discard();
        return failed(reason);
    }
    bool ok = true;
    for (MessageFileWriter *w : writers) {
        ::close(w->m_fd);
        w->m_fd = -1;
        if (ok && !w->rename())
            ok = failed(w->m_error);
        if (!ok)
            w->discard();
    }
    // The new names must be on disk too before the caller deletes the messages on the server.
    if (!syncPath(first.m_folder)) {
        const int e = errno;
        first.fail(QStringLiteral("Cannot sync ") + first.m_folder, e);
        return failed(first.m_error);
    }
    return ok;
}

bool MessageFileWriter::rename()
{
    const QByteArray part = nativePath(m_partPath);
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt, m_seconds = nextSecondsForClash(m_seconds)) {
        const QString final = pathFor(m_seconds, "");
        const int error = renameNoReplace(part, nativePath(final));
        if (error == EEXIST)
            continue;
        if (error != 0)
            return fail(QStringLiteral("Cannot rename ") + m_partPath, error);
        m_partPath.clear();
        m_finalPath = final;
        return true;
    }
    return fail(QStringLiteral("No free message file name in ") + m_folder, EEXIST);
}

void MessageFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_partPath.isEmpty()) {
        ::unlink(nativePath(m_partPath).constData());
        m_partPath.clear();
    }
}

int removeStalePartFiles(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList parts = dir.entryList({QStringLiteral("*.txt") + QLatin1String(MessageFileWriter::PartSuffix)},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : parts) {
        if (::unlink(nativePath(dir.filePath(name)).constData()) == 0)
            ++removed;
    }
    return removed;
}

int linkMessageFile(const QString &from, const QString &to)
{
    const QByteArray target = nativePath(to);
    if (::link(nativePath(from).constData(), target.constData()) == 0)
        return 0;
    const int error = errno;
    if (!linkUnsupported(error))
        return error;
    return copyToFreeName(from, to);
}

bool sameMessageFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    if (::lstat(nativePath(a).constData(), &sa) != 0 || ::lstat(nativePath(b).constData(), &sb) != 0)
        return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    if (sa.st_size != sb.st_size)
        return false;
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(CopyChunk) != fb.read(CopyChunk))
            return false;
    }
    return fb.atEnd();
}

bool removeMessageFile(const QString &path, Removal removal)
{
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        return false;
    if (removal == Removal::Synced)
        syncPath(QFileInfo(path).absolutePath());
    return true;
}

int removeEmptyMessageFiles(const QString &folder, const QStringList &keep)
{
    int removed = 0;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        if (file.size() != 0 || keep.contains(file.fileName(), Qt::CaseInsensitive))
            continue;
        if (removeMessageFile(file.absoluteFilePath(), Removal::Unsynced))
            ++removed;
    }
    return removed;
}

bool isFiledMessagePath(const QString &programFolder, const QString &path)
{
    if (!QDir::isAbsolutePath(path) || programFolder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    // A path written with ".." or "." parts, or with doubled separators, is not one the filing writes.
    if (clean != path)
        return false;
    const QFileInfo info(clean);
    if (QDir::cleanPath(info.path()) != QDir::cleanPath(QDir(programFolder).absolutePath()))
        return false;
    const QString name = info.fileName();
    if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) || name.size() <= 4)
        return false;
    static const QString own[] = {QStringLiteral("log.txt"), QStringLiteral("single.txt"), QStringLiteral("near.txt"),
                                  QStringLiteral("whoisList.txt"), QStringLiteral("readme.txt")};
    for (const QString &reserved : own)
        if (name.compare(reserved, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

} // namespace ostrela
