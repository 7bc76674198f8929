#include "settings/FileReplace.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrela {

namespace {

bool replaceSynced(const QString &path, const QByteArray &bytes, QString *error)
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

bool replaceUnsynced(const QString &path, const QByteArray &bytes, QString *error)
{
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
        *error = temp.errorString();
        return false;
    }
    if (QFile::exists(path))
        temp.setPermissions(QFile::permissions(path));
    temp.close();
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, FileSync sync)
{
    return sync == FileSync::Synced ? replaceSynced(path, bytes, error) : replaceUnsynced(path, bytes, error);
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

bool replaceRecordFile(const QString &path, const QByteArray &record, QString *error, FileSync sync)
{
    QByteArray content = record;
    if (QFile::exists(path)) {
        QByteArray old;
        if (!readWholeFile(path, &old, error))
            return false;
        if (old.size() > record.size())
            content.append(old.constData() + record.size(), old.size() - record.size());
    }
    return replaceFile(path, content, error, sync);
}

} // namespace ostrela
