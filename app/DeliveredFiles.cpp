#include "app/DeliveredFiles.h"

#include <QDir>
#include <QFileInfo>

namespace ostrela {

namespace {

void copyMissing(const QString &from, const QString &to, const QString &name, QStringList &failed)
{
    const QString target = QDir(to).filePath(name);
    if (QFileInfo::exists(target))
        return;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(QDir(from).filePath(name), target))
        failed.append(name);
}

} // namespace

QStringList copyDeliveredFiles(const QString &deliveredFolder, const QString &programFolder)
{
    QStringList failed;
    const QDir from(deliveredFolder);
    if (QFileInfo(deliveredFolder).canonicalFilePath() == QFileInfo(programFolder).canonicalFilePath())
        return failed;
    for (const QString &name : from.entryList({QStringLiteral("*.txt")}, QDir::Files))
        copyMissing(deliveredFolder, programFolder, name, failed);
    return failed;
}

} // namespace ostrela
