#include "manager/MessageArchive.h"

#include "base/FileReplace.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace ostrela {

namespace {

// One message file as a libzip source. libzip reads its sources only when the archive is closed;
// this source keeps the reason a read failed, so the failure can name its file.
struct FileSource {
    QString path;
    qint64 size = 0;
    time_t mtime = 0;
    QFile file;
    zip_error_t error;
    QString failure; // in words, for the user

    explicit FileSource(QString p) : path(std::move(p)), file(path) { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }

    zip_int64_t fail(int zipError, const QString &why)
    {
        failure = why;
        zip_error_set(&error, zipError, 0);
        return -1;
    }

    zip_int64_t handle(void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            if (!file.open(QIODevice::ReadOnly))
                return fail(ZIP_ER_OPEN, file.errorString());
            return 0;
        case ZIP_SOURCE_READ: {
            // The entry holds the file as it was when the archive began: its length then, no more.
            const qint64 wanted = qMin(static_cast<qint64>(length), size - file.pos());
            if (wanted <= 0)
                return 0;
            const qint64 read = file.read(static_cast<char *>(data), wanted);
            if (read < 0)
                return fail(ZIP_ER_READ, file.errorString());
            if (read == 0)
                return fail(ZIP_ER_READ, QStringLiteral("The file became shorter while it was being archived."));
            return read;
        }
        case ZIP_SOURCE_CLOSE:
            file.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(size);
            st->mtime = mtime;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<FileSource *>(userdata)->handle(data, length, command);
    }
};

QString zipErrorText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

ArchiveResult failure(ArchiveResult result, const QString &file, const QString &reason)
{
    result.written = false;
    result.added = 0;
    result.failedFile = file;
    result.reason = reason;
    return result;
}

// The archive's own name was refused: say why in the user's words where libzip's are terse.
QString openFailureText(int code, zip_error_t *error)
{
    if (code == ZIP_ER_NOZIP)
        return QStringLiteral("The file exists and is not a zip archive; it was left as it is.");
    if (code == ZIP_ER_INCONS)
        return QStringLiteral("The zip archive is damaged; it was left as it is.");
    return zipErrorText(error);
}

ArchiveResult stoppedResult(ArchiveResult result)
{
    result.written = false;
    result.added = 0;
    result.stopped = true;
    return result;
}

// libzip asks these while zip_close writes; `control` outlives the close.
void reportProgress(zip_t *, double fraction, void *control)
{
    static_cast<const ArchiveControl *>(control)->progress(fraction);
}

int askStop(zip_t *, void *control)
{
    return static_cast<const ArchiveControl *>(control)->stopRequested() ? 1 : 0;
}

// Each source added to the archive is kept past zip_close (libzip reads it there), so that a failed
// close can tell which file it could not read; released at the end.
using AddedSources = QList<std::pair<zip_source_t *, FileSource *>>;

void releaseAdded(AddedSources &added)
{
    for (const auto &[zs, source] : std::as_const(added))
        zip_source_free(zs); // the last reference: frees the FileSource too
    added.clear();
}

// Read and checked before the archive is touched: a file that cannot be read stops everything, a
// missing one is noted in `result`.
std::optional<ArchiveResult> collectSources(const QStringList &files, ArchiveResult &result,
                                            QList<FileSource *> &sources)
{
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (!info.exists()) {
            result.missing.append(path);
            continue;
        }
        QFile probe(path);
        if (!info.isFile())
            return failure(result, path, QStringLiteral("It is not a file."));
        if (!probe.open(QIODevice::ReadOnly))
            return failure(result, path, probe.errorString());
        auto *source = new FileSource(path);
        source->size = info.size();
        source->mtime = info.lastModified().toSecsSinceEpoch();
        sources.append(source);
    }
    return std::nullopt;
}

// The archive opened, created where it does not exist yet; the failure where its name is refused.
std::optional<ArchiveResult> openArchive(const QString &zipPath, const ArchiveResult &result, zip_t *&archive)
{
    if (QFileInfo(zipPath).isDir())
        return failure(result, zipPath, QStringLiteral("It is a folder."));
    int code = 0;
    archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = openFailureText(code, &error);
        zip_error_fini(&error);
        return failure(result, zipPath, why);
    }
    return std::nullopt;
}

// Every source added under its file's name; those libzip took leave `sources` for `added`. A failure
// discards the archive and releases what was added.
std::optional<ArchiveResult> addSources(zip_t *archive, QList<FileSource *> &sources, AddedSources &added,
                                        ArchiveResult &result)
{
    auto discard = [&](const QString &file, const QString &why) {
        zip_discard(archive);
        return failure(result, file, why);
    };
    const QList<FileSource *> toAdd = sources;
    for (FileSource *source : toAdd) {
        zip_source_t *zs = zip_source_function(archive, &FileSource::callback, source);
        if (!zs) {
            const ArchiveResult failed = discard(source->path, zipErrorText(zip_get_error(archive)));
            releaseAdded(added);
            return failed;
        }
        // From here the source belongs to libzip, which frees it (and so the FileSource).
        sources.removeOne(source);
        const QByteArray name = QFileInfo(source->path).fileName().toUtf8();
        if (zip_file_add(archive, name.constData(), zs, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            const QString why = zipErrorText(zip_get_error(archive));
            zip_source_free(zs);
            const ArchiveResult failed = discard(source->path, why);
            releaseAdded(added);
            return failed;
        }
        zip_source_keep(zs);
        added.append({zs, source});
        ++result.added;
    }
    return std::nullopt;
}

// zip_close writes everything into a temporary file beside the archive and renames it into place
// only when it is whole; a stop asked meanwhile ends it there and the temporary file goes.
ArchiveResult closeArchive(zip_t *archive, const QString &zipPath, const ArchiveControl &control,
                           AddedSources &added, ArchiveResult &result)
{
    if (control.progress)
        zip_register_progress_callback_with_state(archive, 0.001, &reportProgress, nullptr,
                                                  const_cast<ArchiveControl *>(&control));
    if (control.stopRequested)
        zip_register_cancel_callback_with_state(archive, &askStop, nullptr, const_cast<ArchiveControl *>(&control));
    const bool closed = zip_close(archive) == 0;
    QString readFailure;
    QString readFile;
    for (const auto &[zs, source] : std::as_const(added)) {
        if (readFailure.isEmpty() && !source->failure.isEmpty()) {
            readFile = source->path;
            readFailure = source->failure;
        }
    }
    if (closed) {
        releaseAdded(added);
        // Records are deleted on the strength of this archive: it must be on the disk, not in a cache.
        if (!syncPath(zipPath) || !syncPath(QFileInfo(zipPath).absolutePath()))
            return failure(result, zipPath, QStringLiteral("The archive could not be written through to the disk."));
        result.written = true;
        return result;
    }
    // The archive stays open after a failed close; discarding it removes the temporary file and
    // leaves the old archive as it was.
    const bool cancelled = zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_CANCELLED;
    const QString closeError = zipErrorText(zip_get_error(archive));
    zip_discard(archive);
    releaseAdded(added);
    if (cancelled)
        return stoppedResult(result);
    if (!readFailure.isEmpty())
        return failure(result, readFile, readFailure);
    return failure(result, zipPath, closeError);
}

} // namespace

ArchiveResult writeMessageArchive(const QString &zipPath, const QStringList &files, const ArchiveControl &control)
{
    ArchiveResult result;
    const auto stopAsked = [&control] { return control.stopRequested && control.stopRequested(); };
    QList<FileSource *> sources;
    struct Owned {
        QList<FileSource *> &list;
        ~Owned()
        {
            for (FileSource *s : list)
                delete s;
        }
    } owned{sources};
    if (const std::optional<ArchiveResult> failed = collectSources(files, result, sources))
        return *failed;
    if (sources.isEmpty())
        return result;
    if (stopAsked())
        return stoppedResult(result);

    zip_t *archive = nullptr;
    if (const std::optional<ArchiveResult> failed = openArchive(zipPath, result, archive))
        return *failed;
    AddedSources added;
    if (const std::optional<ArchiveResult> failed = addSources(archive, sources, added, result))
        return *failed;
    return closeArchive(archive, zipPath, control, added, result);
}

QCoro::Task<ArchiveResult> writeMessageArchiveAside(QString zipPath, QStringList files,
                                                    std::shared_ptr<WorkProgress::Channel> channel)
{
    auto promise = std::make_shared<QPromise<ArchiveResult>>();
    QFuture<ArchiveResult> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, zipPath, files, channel] {
        ArchiveControl control;
        control.progress = [&channel](double fraction) { channel->report(qRound64(fraction * 1000)); };
        control.stopRequested = [&channel] { return channel->stopRequested(); };
        promise->addResult(writeMessageArchive(zipPath, files, control));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace ostrela
