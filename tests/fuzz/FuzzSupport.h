#pragma once

// Helpers shared by the fuzz targets: checks that stop the run, and ways to cut one input into the
// parts a parser takes (several texts, a chunking of a byte stream).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ostrela::fuzz {

// A broken promise of the code under test: reported and stopped like a crash, so libFuzzer keeps
// the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline QByteArrayView inputView(const std::uint8_t *data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Cuts `input` at each of the first `maxCuts` occurrences of `separator` (a line of its own in the
// hand-written seeds). Fewer separators give fewer parts; the separator itself belongs to no part.
inline QList<QByteArrayView> splitParts(QByteArrayView input, QByteArrayView separator, int maxCuts)
{
    QList<QByteArrayView> parts;
    qsizetype from = 0;
    for (int cut = 0; cut < maxCuts; ++cut) {
        const qsizetype at = input.indexOf(separator, from);
        if (at < 0)
            break;
        parts.append(input.sliced(from, at - from));
        from = at + separator.size();
    }
    parts.append(input.sliced(from));
    return parts;
}

// Piece sizes for feeding a stream: a fixed pattern chosen by `seed`, cycling through sizes from
// 1 byte up, so a line end or a final "." falls across pieces in every possible way over a run.
class Chunker {
public:
    explicit Chunker(std::uint8_t seed) : m_seed(seed) {}
    qsizetype next(qsizetype left)
    {
        static constexpr qsizetype sizes[] = {1, 2, 3, 5, 7, 11, 64, 1000};
        const qsizetype size = sizes[(m_seed + m_step++ * (1 + m_seed / 8)) % std::size(sizes)];
        return size < left ? size : left;
    }

private:
    std::uint8_t m_seed;
    unsigned m_step = 0;
};

// Calls feed(piece) for consecutive pieces of `data` cut by a Chunker.
template<typename Feed>
void feedInPieces(QByteArrayView data, std::uint8_t seed, Feed &&feed)
{
    Chunker chunker(seed);
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype n = chunker.next(data.size() - pos);
        feed(data.sliced(pos, n));
        pos += n;
    }
}

// Calls feed(piece) for every byte of `data`, one at a time.
template<typename Feed>
void feedBytewise(QByteArrayView data, Feed &&feed)
{
    for (qsizetype i = 0; i < data.size(); ++i)
        feed(data.sliced(i, 1));
}

} // namespace ostrela::fuzz
