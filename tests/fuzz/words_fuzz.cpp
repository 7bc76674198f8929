// Word and phrase scoring with an arbitrary body and arbitrary word lists.
//
// Input: near.txt, a line "%%%%", single.txt, a line "%%%%", the body. An input without the two
// separator lines is a body scored against the delivered word lists. The fast paths (one-pass
// entry matcher, pair prefilter, windowed near search, in-place normalisation, lists reused while
// the files are unchanged) are checked against plain searches written from their contracts.
#include "mail/TextSearch.h"
#include "mail/WordScoring.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace ostrela;

namespace {

constexpr qsizetype kPlainLimit = 2048; // plain searches run on inputs up to this size

QByteArray readSource(const char *relative)
{
    QFile file(QStringLiteral(OSTRELA_SOURCE_DIR "/") + QLatin1String(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes.data(), bytes.size()) == bytes.size());
}

QByteArray plainNormalised(QByteArray t)
{
    for (const char *p : {"&gt;", "&lt;", "=20", "<br>", "\r\n"})
        t.replace(p, QByteArray(qsizetype(qstrlen(p)), ' '));
    for (;;) {
        const qsizetype lt = t.indexOf('<');
        const qsizetype gt = lt < 0 ? -1 : t.indexOf('>', lt + 1);
        if (gt < 0)
            break;
        t.remove(lt, gt - lt + 1);
    }
    t.replace("&nbsp;", " ");
    while (t.contains("  "))
        t.replace("  ", " ");
    return t;
}

QList<qsizetype> occurrences(QByteArrayView text, QByteArrayView word)
{
    QList<qsizetype> at;
    if (word.isEmpty())
        return at;
    for (qsizetype i = 0; i + word.size() <= text.size(); ++i) {
        if (text.sliced(i, word.size()) == word)
            at.append(i);
    }
    return at;
}

std::optional<int> plainNearDistance(QByteArrayView text, QByteArrayView a, QByteArrayView b)
{
    const QByteArray ft = text::foldCase(text);
    const QByteArray fa = text::foldCase(a);
    const QByteArray fb = text::foldCase(b);
    if (fa.isEmpty() || fb.isEmpty())
        return std::nullopt;
    const QList<qsizetype> js = occurrences(ft, fb);
    for (qsizetype i : occurrences(ft, fa)) {
        for (qsizetype j : js) {
            qsizetype d = -1;
            if (std::abs(i - j) < 16)
                d = std::abs(i - j);
            else if (std::abs(j - (i + fa.size())) <= 15)
                d = std::abs(j - (i + fa.size()));
            else if (std::abs(i - (j + fb.size())) <= 15)
                d = std::abs(i - (j + fb.size()));
            if (d < 0)
                continue;
            if (i == j)
                return std::nullopt;
            return int(d);
        }
    }
    return std::nullopt;
}

qint64 plainScore(QByteArrayView body, const WordLists &lists)
{
    qint64 score = 0;
    for (const NearPair &p : lists.near) {
        if (plainNearDistance(body, p.first, p.second))
            score += p.first.size() + p.second.size();
    }
    for (const QByteArray &s : lists.single) {
        if (!s.isEmpty() && body.indexOf(s) >= 0)
            score += s.size();
    }
    return score;
}

const QString &programFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

// The lists as loadWordLists reads them from the program folder must be the lists of the files'
// current bytes, also when the same bytes or other bytes come again.
void checkLoaded(QByteArrayView nearFile, QByteArrayView singleFile, const WordLists &parsed)
{
    writeFile(QDir(programFolder()).filePath(QStringLiteral("near.txt")), nearFile);
    writeFile(QDir(programFolder()).filePath(QStringLiteral("single.txt")), singleFile);
    const LoadedWordLists loaded = loadWordLists(programFolder());
    FUZZ_CHECK(loaded.complete);
    FUZZ_CHECK(loaded.lists.single == parsed.single);
    FUZZ_CHECK(loaded.lists.near.size() == parsed.near.size());
    for (qsizetype k = 0; k < parsed.near.size(); ++k) {
        FUZZ_CHECK(loaded.lists.near[k].first == parsed.near[k].first);
        FUZZ_CHECK(loaded.lists.near[k].second == parsed.near[k].second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray deliveredNear = readSource("data/near.txt");
    static const QByteArray deliveredSingle = readSource("data/single.txt");

    const QList<QByteArrayView> parts = fuzz::splitParts(fuzz::inputView(data, size), "\n%%%%\n", 2);
    const bool delivered = parts.size() < 3;
    const QByteArrayView nearFile = delivered ? QByteArrayView(deliveredNear) : parts[0];
    const QByteArrayView singleFile = delivered ? QByteArrayView(deliveredSingle) : parts[1];
    const QByteArrayView rawBody = parts.last();

    WordLists lists;
    lists.near = parseNearList(nearFile);
    lists.single = parseSingleList(singleFile);
    for (const NearPair &p : lists.near) {
        FUZZ_CHECK(!p.first.contains('\t') && !p.first.contains('\n') && !p.second.contains('\n'));
        FUZZ_CHECK(p.foldedFirst == text::foldCase(p.first) && p.foldedSecond == text::foldCase(p.second));
    }
    for (const QByteArray &s : lists.single)
        FUZZ_CHECK(!s.isEmpty() && !s.contains('\n') && !s.contains("//"));
    if (!delivered || size % 16 == 0)
        checkLoaded(nearFile, singleFile, lists);

    QByteArray body = rawBody.toByteArray();
    normaliseBody(body);
    FUZZ_CHECK(body.size() <= rawBody.size());
    const bool small = rawBody.size() <= kPlainLimit && (!delivered || rawBody.size() <= kPlainLimit / 4);
    if (small)
        FUZZ_CHECK(body == plainNormalised(rawBody.toByteArray()));

    const qint64 score = wordScore(body, lists);
    FUZZ_CHECK(score >= 0);
    if (small && (lists.near.size() + lists.single.size() <= 64 || delivered))
        FUZZ_CHECK(score == plainScore(body, lists));

    if (small && !delivered) {
        for (const NearPair &p : lists.near)
            FUZZ_CHECK(nearDistance(rawBody, p.first, p.second) == plainNearDistance(rawBody, p.first, p.second));
    }
    for (int threshold : {0, 10, 55, 100, int(size % 1000) - 500})
        (void)reachesWordThreshold(score, body.size(), threshold);
    return 0;
}
