/*
 * Measures a message file once with storedOctetsOfFile and reuses the result while the file's size
 * and last-modified time stay the same; keepOnly drops entries for files no longer listed.
 */
#include "servers/OctetCache.h"

#include "servers/StoredReply.h"

#include <QFileInfo>

namespace ostrela {

std::optional<qint64> OctetCache::octetsOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const auto known = m_entries.constFind(path);
    // A cached value counts only if both size and time match; a change in either forces a new
    // measurement.
    if (known != m_entries.constEnd() && known->fileSize == info.size() && known->modified == info.lastModified())
        return known->octets;
    const std::optional<qint64> octets = storedOctetsOfFile(path);
    // A file that cannot be measured loses its entry, so an old size is not returned for it later.
    if (!octets) {
        m_entries.remove(path);
        return std::nullopt;
    }
    m_entries.insert(path, Entry{info.size(), info.lastModified(), *octets});
    return octets;
}

void OctetCache::keepOnly(const QSet<QString> &paths)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (paths.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

} // namespace ostrela
