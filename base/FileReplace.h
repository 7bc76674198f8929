#pragma once

#include <QByteArray>
#include <QString>

namespace ostrela {

// Writes `bytes` as the whole new content of `path`: into a temporary file beside it, synced, then
// renamed over the old one, so a crash or a power cut leaves either the old file or the new one,
// never a mix or an empty file. On failure returns false and sets `error` (the old file is then
// untouched).
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error);

// The packed records are written from the file's first byte without shortening the file: a file
// left longer by an earlier record keeps its surplus bytes. This gives that result by a whole
// replacement: `record` followed by whatever the old file holds beyond record's length.
bool replaceRecordFile(const QString &path, const QByteArray &record, QString *error);

// Writes `record` over the first bytes of `path` with one write, without shortening the file (the
// file is made, private to its owner, when missing), and without waiting for the disk. For small
// records rewritten per message: a write of a few hundred bytes from offset 0 is never seen half
// done by a crash of the program, and it costs no new file, rename or flush as a replacement does.
bool overwriteRecordInPlace(const QString &path, const QByteArray &record, QString *error);

// Flushes a file or a folder (its entries: names made, renamed or removed) to the disk. False when
// it cannot be opened or flushed.
bool syncPath(const QString &path);

// Reads a whole file. Returns false and sets `error` when it exists but cannot be read.
bool readWholeFile(const QString &path, QByteArray *bytes, QString *error);

} // namespace ostrela
