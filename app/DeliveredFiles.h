#pragma once

#include <QString>
#include <QStringList>

namespace ostrela {

// The files that come with the program and belong in the program folder: every *.txt file of the
// delivered folder (the word lists, whoisList.txt, readme.txt), which the user may change. Skins and
// help pages are not copied: they are read from the delivered folder when the program folder has
// none of its own, so an upgrade of an installed copy brings its new pages and skins.
//
// Copies each delivered file that `programFolder` lacks; a file already there is never overwritten.
// Nothing happens when both folders are the same. Returns the names (relative to the folders) that
// could not be copied.
QStringList copyDeliveredFiles(const QString &deliveredFolder, const QString &programFolder);

} // namespace ostrela
