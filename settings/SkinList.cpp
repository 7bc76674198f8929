#include "settings/SkinList.h"

#include "settings/Settings.h"

#include <QDir>

namespace ostrela {

QStringList skinFolderNames(const QString &skinsFolder)
{
    if (skinsFolder.isEmpty())
        return {};
    QStringList names = QDir(skinsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    sortZoneList(names);
    return names;
}

} // namespace ostrela
