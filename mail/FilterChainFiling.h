#pragma once

#include "mail/MailDatabase.h"
#include "mail/MessageFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace ostrela {


// Filing a filtered message: its file leaves incoming for the program folder and gets exactly one
// row, or the file is deleted. The steps are ordered so that a crash of the program, or of the
// machine, at any point leaves the message either in incoming (filtered again at the next start) or
// filed with exactly one row; never lost, never with two rows:
//
//   1. moveOutOfIncoming: the file gets a second name, its target in the program folder (a hard
//      link, so the bytes are never copied or rewritten); incoming still holds it.
//   2. The row, with the target as its URI, is inserted in one transaction.
//   3. The incoming name is released later, in batches (releasePending): the database and the
//      program folder are synced first, then the incoming names are removed. Until then the message
//      sits in both folders with its one row.
//
// earlierFiling() is the other half: run before a message is filtered, it recognises what an
// interrupted filing left behind. A target holding this same message with a row means step 2 was
// done: the message is filed and only its incoming name is released. A target holding this same
// message without a row is a leftover of step 1 and is removed; the message is then filtered anew.
// A message left in incoming by an earlier run whose row exists but whose target is gone (a power
// failure before step 3's sync) gets its target back and is filed, not filtered again.
//
// Targets: the file's own name directly in the program folder. A file of that name that holds a
// different message is never touched; the message then takes the first free name of the form
// "<name>_2.txt", "<name>_3.txt", ... (at most targetAttempts names).
class MessageFiling {
public:
    // Files into `programFolder`, with the rows in `db`.
    MessageFiling(MailDatabase &db, QString programFolder);
    ~MessageFiling(); // releases what is pending

    static constexpr int targetAttempts = 1000;

    // The names a message file from incoming may take in the program folder, in the order tried.
    static QString targetCandidate(const QString &programFolder, const QString &fileName, int attempt);

    enum class Earlier {
        None,    // not filed: filter it (leftover targets of an interrupted filing are gone)
        Filed,   // filed with its row: its incoming name is queued for release; not to be filtered
        Unknown, // the rows could not be read: leave the message in incoming for now
    };
    // What an earlier filing of the message at `path` left behind.
    Earlier earlierFiling(const QString &path);

    // Step 1 on its own: gives the message file its target in the program folder and returns the
    // target; the file stays in incoming. Nothing on failure (reason in `error`).
    std::optional<QString> moveOutOfIncoming(const QString &path, QString *error);

    // Steps 1 and 2: the row (its URI set to the target) goes into `table`. Returns the URI, or
    // nothing (reason in `error`) with the message left in incoming alone.
    std::optional<QString> store(Table table, MailRow row, const QString &path, QString *error);

    // The discard: the message file is deleted. False when it is still there.
    bool discard(const QString &path);

    // Step 3 for every message filed since the last call. Returns false when the sync failed: the
    // incoming names then stay (and are filed, not filtered, at the next start).
    bool releasePending();
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    struct FileId {
        quint64 dev = 0;
        quint64 ino = 0;
        bool operator==(const FileId &) const = default;
    };
    struct Pending {
        QString incomingPath;
        FileId id;
    };

    // The row whose URI is `uri` in any mail table; failed when the tables cannot be read.
    struct RowLookup {
        bool failed = false;
        std::optional<MailRow> row;
    };

    static std::optional<FileId> idOf(const QString &path);
    RowLookup rowOf(const QString &uri);
    void queueRelease(const QString &incomingPath, FileId id);
    bool isPending(const QString &incomingPath) const;
    bool syncStoredState();
    bool fromEarlierRun(const QString &path) const;
    bool loadUriHashes();

    MailDatabase &m_db;
    QString m_programFolder;
    std::chrono::system_clock::time_point m_started;
    // Hashes of every URI in the mail tables, read once when a message from an earlier run needs
    // them and kept up with this object's own rows; a hit is confirmed in the tables.
    std::optional<QSet<size_t>> m_uriHashes;
    QList<Pending> m_pending;
};

} // namespace ostrela
