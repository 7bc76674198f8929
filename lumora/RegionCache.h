#pragma once

#include "lumora/modEdges.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora {

// "trans.dat" caches the region data of the eight edge pieces: eight entries in piece order with no
// header, each a signed 32-bit little-endian RgnSize followed by RgnSize bytes of region data and
// kRgnPadding zero bytes. The file's length is exactly 8 x 37 plus the eight sizes.

QByteArray serializeRegionCache(const RegionRecords &records);

// The records of a cache file, or nothing when the file cannot be trusted: a size that does not fit
// its contents or the rest of the file, bytes left over, or a shape that does not fit its piece
// (`sizes`, the pieces' bitmap sizes: a cache made for other bitmaps).
std::optional<RegionRecords> parseRegionCache(const QByteArray &bytes, const PieceSizes &sizes);

enum class CacheState { Missing, Loaded, Damaged };

// Reads a cache file into records. Missing when there is no file; Damaged when it cannot be read or
// trusted (records are then unchanged). Never reads more than the largest sound cache for `sizes`.
CacheState LoadRegionCache(RegionRecords &records, const QString &path, const PieceSizes &sizes);

// Writes the cache file whole or not at all (through a temporary file renamed into place). False when
// it cannot be written, for instance in a read-only skin folder.
bool SaveRegionCache(const RegionRecords &records, const QString &path);

// Where a skin's cache goes when its own folder cannot be written: the user's cache folder, under a
// name that changes with the skin's folder and with the size and time of each of its edge bitmaps.
QString userRegionCachePath(const QString &skinPath);

struct RegionLoad
{
    enum Source { SkinFolderCache, UserCache, Built } source = Built;
    QString writtenTo; // empty when a built cache could not be written anywhere
};

// The region rule of a skin load. A sound "trans.dat" in the skin folder is used unchanged; else a
// sound copy in the user's cache folder; else the shapes are built from the bitmaps (raising
// "Could not create region data" for a piece without opaque pixels) and written to the skin folder,
// or, when that fails, to the user's cache folder, or nowhere.
RegionLoad loadSkinRegions(RegionRecords &records, const QString &skinPath, const PieceBitmaps &pieces);

} // namespace lumora
