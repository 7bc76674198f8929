// Lumora's region cache (trans.dat) and region data over arbitrary bytes: a file that is accepted
// is written back byte for byte and gives shapes inside their pieces; anything else is refused.
//
// Input: sixteen bytes giving the eight pieces' bitmap sizes (width and height, 1 to 256 each),
// then the file.
#include "lumora/modRegion.h"
#include "lumora/RegionCache.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lumora;

namespace {

const QString &cachePath()
{
    static QTemporaryDir dir;
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("trans.dat"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2 * kPieceCount)
        return 0;
    PieceSizes sizes;
    for (int i = 0; i < kPieceCount; ++i)
        sizes[i] = QSize(int(data[2 * i]) + 1, int(data[2 * i + 1]) + 1);
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2 * kPieceCount,
                           qsizetype(size) - 2 * kPieceCount);

    // The region data rule on its own, the whole rest of the input as one record.
    if (const auto rects = rectsFromRegionData(bytes, std::int32_t(bytes.size()), sizes[0])) {
        for (const QRect &r : *rects)
            FUZZ_CHECK(QRect(QPoint(0, 0), sizes[0]).contains(r));
    }

    const std::optional<RegionRecords> parsed = parseRegionCache(bytes, sizes);
    if (parsed) {
        FUZZ_CHECK(serializeRegionCache(*parsed) == bytes);
        for (int i = 0; i < kPieceCount; ++i) {
            const QRegion shape = regionFromRecord((*parsed)[i]);
            FUZZ_CHECK(!shape.isEmpty());
            FUZZ_CHECK(QRect(QPoint(0, 0), sizes[i]).contains(shape.boundingRect()));
        }
    }

    QFile file(cachePath());
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();
    RegionRecords records;
    const CacheState state = LoadRegionCache(records, cachePath(), sizes);
    FUZZ_CHECK(state == (parsed ? CacheState::Loaded : CacheState::Damaged));
    return 0;
}
