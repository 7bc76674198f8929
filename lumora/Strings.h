#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// Splits text at every delimiter, left to right. An empty delimiter gives the whole text as one part;
// an empty text gives one empty part; a trailing delimiter gives a last empty part ("1,2,3," is four
// parts). With a limit other than -1, splitting stops once that many parts are made and the rest of
// the text is dropped.
QStringList SplitString(const QString &text, const QString &delimiter, int limit = -1);

} // namespace lumora
