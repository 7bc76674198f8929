#include "base/FileReplace.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ostrela {

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path); // syncs before its rename
    // Never fall back to writing in place: that is exactly the torn file this avoids.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool overwriteRecordInPlace(const QString &path, const QByteArray &record, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ssize_t written;
    do {
        written = ::pwrite(fd, record.constData(), size_t(record.size()), 0);
    } while (written < 0 && errno == EINTR);
    const int writeError = written < 0 ? errno : ENOSPC;
    ::close(fd);
    if (written != record.size()) {
        *error = QString::fromLocal8Bit(std::strerror(writeError));
        return false;
    }
    return true;
}

bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool readWholeFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool replaceRecordFile(const QString &path, const QByteArray &record, QString *error)
{
    QByteArray content = record;
    if (QFile::exists(path)) {
        QByteArray old;
        if (!readWholeFile(path, &old, error))
            return false;
        if (old.size() > record.size())
            content.append(old.constData() + record.size(), old.size() - record.size());
    }
    return replaceFile(path, content, error);
}

} // namespace ostrela
