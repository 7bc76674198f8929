#pragma once

#include <QString>
#include <QStringList>

namespace ostrela {

// The names the configuration dialog offers in its skin list: the sub-folders of `skinsFolder`
// (plain files, hidden folders and the "." and ".." entries left out), sorted without regard to case. Empty when the
// folder is missing or unreadable.
QStringList skinFolderNames(const QString &skinsFolder);

} // namespace ostrela
