/*
 * Splits a string at a literal delimiter, left to right, with an optional limit on the number of
 * parts.
 */
#include "lumora/Strings.h"

namespace lumora {

QStringList SplitString(const QString &text, const QString &delimiter, int limit)
{
    if (delimiter.isEmpty())
        return {text};
    QStringList parts;
    qsizetype pos = 0;
    // Each pass takes the text up to the next delimiter, and the tail becomes the last part;
    // "a,b,c" with limit 2 gives "a" and "b", and "c" is dropped.
    while (limit == -1 || parts.size() < limit) {
        const qsizetype next = text.indexOf(delimiter, pos);
        if (next < 0) {
            parts << text.mid(pos);
            break;
        }
        parts << text.mid(pos, next - pos);
        pos = next + delimiter.size();
    }
    return parts;
}

} // namespace lumora
