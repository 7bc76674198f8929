#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace ostrela {

// What the mail check remembers between checks about the messages of one mailbox, by the unique
// ids its server gives them (UIDL), in one small file of the program folder:
// - stored: messages written to incoming and synced whose deletion on the server no QUIT has
//   confirmed yet. A session that ends without QUIT (connection lost, time-out, the program's end)
//   leaves them on the server; the next check deletes them there without fetching them again.
// - too large: messages left on the server for their size, of which the user has been told.
// A mailbox is named by its user, server and port; ids of other mailboxes in the file are kept as
// they are. Every change is written whole (replaced and synced) before it is relied on.
class UidlMemory {
public:
    enum class Kind { Stored, TooLarge };

    UidlMemory(QString path, QString mailbox);

    // Reads the file; a missing file is an empty memory. False (with the reason) when it cannot be
    // read or is not a memory file; the memory is then empty and the file is left alone until the
    // next save.
    bool load(QString *error);
    bool save(QString *error) const;

    const QSet<QByteArray> &ids(Kind kind) const { return kind == Kind::Stored ? m_stored : m_tooLarge; }
    bool contains(Kind kind, const QByteArray &id) const { return ids(kind).contains(id); }
    // Each returns true when the memory changed.
    bool add(Kind kind, const QByteArray &id);
    bool remove(Kind kind, const QByteArray &id);
    bool clear(Kind kind);
    // Forgets the ids of this mailbox that are not in `present` (messages no longer on the server).
    bool keepOnly(const QSet<QByteArray> &present);

    // Files larger than this are not memory files.
    static constexpr qint64 MaxFileBytes = qint64(16) << 20;

private:
    QSet<QByteArray> &set(Kind kind) { return kind == Kind::Stored ? m_stored : m_tooLarge; }

    QString m_path;
    QByteArray m_mailbox; // percent-encoded: no space, no line end
    QSet<QByteArray> m_stored;
    QSet<QByteArray> m_tooLarge;
    QByteArray m_otherLines; // entries of other mailboxes, kept as read
};

} // namespace ostrela
