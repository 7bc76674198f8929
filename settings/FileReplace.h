#pragma once

#include <QByteArray>
#include <QString>

namespace ostrela {

// Writes `bytes` as the whole new content of `path`: into a temporary file beside it, then renamed over
// the old one, so a crash leaves either the old file or the new one, never a mix. Synced: the new
// content is on disk before the rename (a power cut cannot leave an empty file either). Unsynced
// skips that wait (some milliseconds) for files rewritten per message whose last change may be lost.
// On failure returns false and sets `error` (the old file is then untouched).
enum class FileSync { Synced, Unsynced };
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, FileSync sync = FileSync::Synced);

// The packed records are written from the file's first byte without shortening the file: a file
// left longer by an earlier record keeps its surplus bytes. This gives that result by a whole
// replacement: `record` followed by whatever the old file holds beyond record's length.
bool replaceRecordFile(const QString &path, const QByteArray &record, QString *error,
                       FileSync sync = FileSync::Synced);

// Reads a whole file. Returns false and sets `error` when it exists but cannot be read.
bool readWholeFile(const QString &path, QByteArray *bytes, QString *error);

} // namespace ostrela
