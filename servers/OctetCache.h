#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrela {

// The RFC 1939 sizes (StoredOctets) of stored message files, kept between sessions so that a
// mailbox is read whole only once: an entry counts while its file keeps the size and time of last
// change it had when it was measured.
class OctetCache {
public:
    // The message's size; nothing when its file cannot be read.
    std::optional<qint64> octetsOf(const QString &path);
    // Forgets every file not in `paths` (the messages of the session that asked last).
    void keepOnly(const QSet<QString> &paths);
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        qint64 fileSize = 0;
        QDateTime modified;
        qint64 octets = 0;
    };
    QHash<QString, Entry> m_entries;
};

} // namespace ostrela
