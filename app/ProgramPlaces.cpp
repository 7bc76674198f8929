#include "app/ProgramPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef OSTRELA_SHARE_FROM_BIN
#define OSTRELA_SHARE_FROM_BIN "../share/ostrela"
#endif

namespace ostrela {

QString installedDataFolder(const QString &dataHome)
{
    return QDir(dataHome).filePath(QStringLiteral("ostrela"));
}

ProgramPlaces programPlaces(const QString &executableFolder, const QString &folderOption, const QString &dataHome,
                            const QString &relativeShare)
{
    ProgramPlaces places;
    const QString share = QDir::cleanPath(QDir(executableFolder).filePath(relativeShare));
    places.installed = !relativeShare.isEmpty() && QFileInfo(QDir(share).filePath(QStringLiteral("Skins"))).isDir();
    if (places.installed) {
        places.deliveredFolder = share;
        places.programFolder = installedDataFolder(dataHome);
    } else {
        places.deliveredFolder = QDir::cleanPath(executableFolder);
        places.programFolder = places.deliveredFolder;
    }
    if (!folderOption.isEmpty())
        places.programFolder = folderOption;
    places.programFolder = QDir(places.programFolder).absolutePath();
    return places;
}

ProgramPlaces programPlaces(const QString &folderOption)
{
    return programPlaces(QCoreApplication::applicationDirPath(), folderOption,
                         QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                         QStringLiteral(OSTRELA_SHARE_FROM_BIN));
}

} // namespace ostrela
