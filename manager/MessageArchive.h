#pragma once

#include "base/WorkProgress.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ostrela {

// What writing a zip archive of message files did.
struct ArchiveResult {
    bool written = false;   // the archive was closed without error and holds every file added
    int added = 0;          // entries added or replaced
    QStringList missing;    // files that did not exist when the archive began: skipped
    QString failedFile;     // on failure: the file the failure concerns (a message file or the archive)
    QString reason;         // on failure: why, in words
    bool stopped = false;   // stopped on request before it was whole: nothing was written
};

// What the caller sees of an archive being written, and how it stops it. Both are called on the
// thread that writes the archive.
struct ArchiveControl {
    // How far the writing has come, from 0 to 1.
    std::function<void(double fraction)> progress;
    // Asked again and again while the archive is written; true drops it.
    std::function<bool()> stopRequested;
};

// Adds each file to the zip archive at `zipPath` under its bare file name (no folders, no directory
// entries), byte for byte, compressed. An archive that exists keeps its other entries; an entry of
// the same name is replaced. A new archive is created.
//
// All or nothing: the archive is written to a temporary file beside it and renamed over it only when
// every file was read whole, so a failure (a file that cannot be read, a folder that cannot be
// written, a full disk) leaves the old archive, or no archive, exactly as it was. An existing file
// that is not a zip archive is refused and never touched. Files that do not exist when the archive
// begins are skipped and listed in `missing`; when no file is left, nothing is written.
//
// A stop asked through `control` before the archive is whole drops it the same way (`stopped`, no
// failure named). A written archive has been synced to the disk, with its folder, before this
// returns, so what is deleted after it can always be found again in the archive.
ArchiveResult writeMessageArchive(const QString &zipPath, const QStringList &files, const ArchiveControl &control = {});

// writeMessageArchive on a worker thread, awaited: the caller's thread goes on while the archive is
// written. The channel gets the writing's progress in thousandths and its stop wish drops the
// archive. The worker holds only its own copies and the channel, so it may outlive the caller.
QCoro::Task<ArchiveResult> writeMessageArchiveAside(QString zipPath, QStringList files,
                                                    std::shared_ptr<WorkProgress::Channel> channel);

} // namespace ostrela
