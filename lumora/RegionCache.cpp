/*
 * Stores the region data of a skin's edge pieces in a "trans.dat" file and decides where that data
 * comes from on load. Serializing and parsing work in the fixed piece order, and parsing also
 * rejects rectangles that do not fit the current bitmaps. LoadRegionCache bounds the read by a
 * limit computed from the piece sizes, and SaveRegionCache replaces the file atomically.
 * loadSkinRegions tries the skin folder's cache first, then a per-user cache named from a hash.
 * Failing both, it builds the data from the bitmaps and stores it in the first place that accepts
 * it.
 */
#include "lumora/RegionCache.h"

#include "lumora/modPrefs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

namespace lumora {
namespace {

// Each entry adds its 4-byte size and the padding to its region bytes.
constexpr qint64 kEntryOverhead = 4 + kRgnPadding;

// The longest region data a piece can have: one rectangle per pixel.
qint64 largestRegionData(QSize size)
{
    // qMax(1, ...) lets even an empty piece hold one rectangle; a 10×4 piece allows the header
    // plus 40 rectangles.
    return kRgnHeaderSize + qint64(kRgnRectSize) * qMax(1, size.width()) * qMax(1, size.height());
}

} // namespace

QByteArray serializeRegionCache(const RegionRecords &records)
{
    QByteArray out;
    for (const RegionRecord &r : records) {
        char size[4];
        qToLittleEndian<std::int32_t>(r.RgnSize, size);
        out.append(size, 4);
        // The data is cut or zero-filled to exactly RgnSize + kRgnPadding bytes, so each entry's
        // length always matches the size written before it.
        QByteArray data = r.RgnData.left(r.RgnSize + kRgnPadding);
        data.append(QByteArray(r.RgnSize + kRgnPadding - data.size(), '\0'));
        out.append(data);
    }
    return out;
}

std::optional<RegionRecords> parseRegionCache(const QByteArray &bytes, const PieceSizes &sizes)
{
    RegionRecords records;
    qsizetype at = 0;
    for (int i = 0; i < kPieceCount; ++i) {
        // Fewer than 4 bytes left for the next size means the file is truncated.
        if (bytes.size() - at < 4)
            return std::nullopt;
        const std::int32_t size = qFromLittleEndian<std::int32_t>(bytes.constData() + at);
        at += 4;
        // Compared in 64 bits so a huge size cannot overflow; the entry and its padding must fit
        // in the bytes that remain.
        if (size < kRgnHeaderSize || qint64(size) + kRgnPadding > bytes.size() - at)
            return std::nullopt;
        RegionRecord &r = records[i];
        r.RgnSize = size;
        r.RgnData = bytes.mid(at, size + kRgnPadding);
        at += size + kRgnPadding;
        // The rectangles are checked against this piece's bitmap size, so a cache made for other
        // bitmaps with the same layout is refused.
        if (!rectsFromRegionData(r.RgnData, r.RgnSize, sizes[i]))
            return std::nullopt;
    }
    // Bytes left after the last entry make the whole file untrusted.
    if (at != bytes.size())
        return std::nullopt;
    return records;
}

CacheState LoadRegionCache(RegionRecords &records, const QString &path, const PieceSizes &sizes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return CacheState::Missing;
    qint64 limit = 0;
    for (const QSize &s : sizes)
        limit += kEntryOverhead + largestRegionData(s);
    QFile file(path);
    if (!info.isFile() || info.size() > limit || !file.open(QIODevice::ReadOnly))
        return CacheState::Damaged;
    // At most limit + 1 bytes are read, so a file that grows after the size check still cannot be
    // read whole.
    const QByteArray bytes = file.read(limit + 1);
    const auto parsed = parseRegionCache(bytes, sizes);
    if (!parsed)
        return CacheState::Damaged;
    records = *parsed;
    return CacheState::Loaded;
}

bool SaveRegionCache(const RegionRecords &records, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = serializeRegionCache(records);
    // A short write returns before commit, so QSaveFile discards its temporary file and any
    // earlier cache stays in place.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QString userRegionCachePath(const QString &skinPath)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The absolute path and each piece's size and modification time (in ms) go into the hash, so
    // replacing a bitmap or moving the skin gives a new cache name.
    hash.addData(QFileInfo(skinPath).absoluteFilePath().toUtf8());
    for (int i = 0; i < kPieceCount; ++i) {
        const QFileInfo piece(findNoCase(skinPath, pieceFileName(i)));
        hash.addData(QByteArray::number(piece.size()) + ':'
                     + QByteArray::number(piece.lastModified().toMSecsSinceEpoch()) + ';');
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Only the first 16 hex digits of the hash follow the folder name.
    const QString name = QDir(skinPath).dirName() + QLatin1Char('-')
                         + QString::fromLatin1(hash.result().toHex().left(16));
    return base + QStringLiteral("/lumora/") + name + QStringLiteral("/trans.dat");
}

RegionLoad loadSkinRegions(RegionRecords &records, const QString &skinPath, const PieceBitmaps &pieces)
{
    const PieceSizes sizes = pieceSizes(pieces);
    const QString skinCache = findNoCase(skinPath, QStringLiteral("trans.dat"));
    // Missing and Damaged both fall through; a damaged skin-folder cache is then overwritten by
    // the rebuilt data below.
    if (LoadRegionCache(records, skinCache, sizes) == CacheState::Loaded)
        return {RegionLoad::SkinFolderCache, {}};
    const QString userCache = userRegionCachePath(skinPath);
    if (LoadRegionCache(records, userCache, sizes) == CacheState::Loaded)
        return {RegionLoad::UserCache, {}};

    // The caller's records are replaced only after all pieces are built, so an error raised for
    // one piece leaves them unchanged.
    RegionRecords built;
    for (int i = 0; i < kPieceCount; ++i)
        GetBitmapRegionData(pieces[i], built[i]);
    records = built;
    // A skin installed read-only still loads; its cache then lives with the user, or nowhere.
    if (SaveRegionCache(records, skinCache))
        return {RegionLoad::Built, skinCache};
    // The per-skin folder under the user cache is created first; writtenTo reports which file
    // received the data.
    if (QDir().mkpath(QFileInfo(userCache).absolutePath()) && SaveRegionCache(records, userCache))
        return {RegionLoad::Built, userCache};
    return {RegionLoad::Built, {}};
}

} // namespace lumora
