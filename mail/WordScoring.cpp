#include "mail/WordScoring.h"

#include "mail/MessageLines.h"
#include "mail/TextSearch.h"
#include "shell/Context.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <cstdlib>

namespace ostrela {

namespace {

constexpr qsizetype kNearWindow = 15;

bool isComment(QByteArrayView line)
{
    return text::find(line, "//") >= 0;
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Replaces every occurrence by spaces of the same length. None of the patterns holds a space, so
// the spaces can never form a new occurrence: one pass equals repeating until none is left.
void blankOut(QByteArray &t, QByteArrayView pattern)
{
    qsizetype p = 0;
    while ((p = text::find(t, pattern, p)) >= 0) {
        std::memset(t.data() + p, ' ', static_cast<size_t>(pattern.size()));
        p += pattern.size();
    }
}

// "&nbsp;" to one space, in place.
void collapseNbsp(QByteArray &t)
{
    constexpr QByteArrayView nbsp = "&nbsp;";
    qsizetype hit = text::find(t, nbsp);
    if (hit < 0)
        return;
    char *d = t.data();
    qsizetype w = hit;
    qsizetype r = hit;
    while (hit >= 0) {
        std::memmove(d + w, d + r, static_cast<size_t>(hit - r));
        w += hit - r;
        d[w++] = ' ';
        r = hit + nbsp.size();
        hit = text::find(t, nbsp, r);
    }
    std::memmove(d + w, d + r, static_cast<size_t>(t.size() - r));
    w += t.size() - r;
    t.truncate(w);
}

// Removes each "<" through the first ">" after it. Every "<" before the point reached has been
// removed with its tag, so a single pass equals searching again from the start; once a "<" has
// no ">" after it, no later one has either.
void removeTags(QByteArray &t)
{
    char *d = t.data();
    const qsizetype n = t.size();
    qsizetype w = 0;
    qsizetype r = 0;
    while (r < n) {
        if (d[r] == '<') {
            const void *gt = std::memchr(d + r + 1, '>', static_cast<size_t>(n - r - 1));
            if (!gt) {
                std::memmove(d + w, d + r, static_cast<size_t>(n - r));
                w += n - r;
                break;
            }
            r = static_cast<const char *>(gt) - d + 1;
            continue;
        }
        d[w++] = d[r++];
    }
    t.truncate(w);
}

void collapseSpaces(QByteArray &t)
{
    char *d = t.data();
    const qsizetype n = t.size();
    qsizetype w = 0;
    for (qsizetype r = 0; r < n; ++r) {
        if (d[r] == ' ' && w > 0 && d[w - 1] == ' ')
            continue;
        d[w++] = d[r];
    }
    t.truncate(w);
}

// The first occurrence of a word at or after a moving lower bound. The bounds passed only ever
// grow, so each cursor reads the text once in all.
class OccurrenceCursor {
public:
    OccurrenceCursor(QByteArrayView text, QByteArrayView word) : m_text(text), m_word(word) {}

    // The first occurrence in [lo, hi], or -1.
    qsizetype firstIn(qsizetype lo, qsizetype hi)
    {
        lo = qMax<qsizetype>(lo, 0);
        if (m_pos != kNone && m_pos < lo)
            m_pos = text::find(m_text, m_word, lo);
        return (m_pos >= 0 && m_pos <= hi) ? m_pos : -1;
    }

private:
    static constexpr qsizetype kNone = -1;
    QByteArrayView m_text;
    QByteArrayView m_word;
    qsizetype m_pos = -2; // below every bound: not searched yet
};

// The case-blind search on text and words that are already folded.
std::optional<int> nearDistanceFolded(QByteArrayView text, QByteArrayView a, QByteArrayView b)
{
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    const qsizetype lenA = a.size();
    const qsizetype lenB = b.size();
    // Three windows of j in which one of the three rules holds; the first occurrence of b in any
    // of them is the first j that the occurrence-by-occurrence search would accept.
    OccurrenceCursor near(text, b), afterA(text, b), beforeA(text, b);
    for (qsizetype i = text::find(text, a); i >= 0; i = text::find(text, a, i + 1)) {
        qsizetype j = -1;
        for (qsizetype c : {near.firstIn(i - kNearWindow, i + kNearWindow),
                            afterA.firstIn(i + lenA - kNearWindow, i + lenA + kNearWindow),
                            beforeA.firstIn(i - lenB - kNearWindow, i - lenB + kNearWindow)}) {
            if (c >= 0 && (j < 0 || c < j))
                j = c;
        }
        if (j < 0)
            continue;
        const qsizetype apart = std::abs(i - j);
        if (apart <= kNearWindow) {
            if (apart == 0)
                return std::nullopt;
            return static_cast<int>(apart);
        }
        const qsizetype gapAfterA = std::abs(i - j + lenA);
        if (gapAfterA <= kNearWindow)
            return static_cast<int>(gapAfterA);
        return static_cast<int>(std::abs(i - j - lenB));
    }
    return std::nullopt;
}

} // namespace

QList<NearPair> parseNearList(QByteArrayView file)
{
    QList<NearPair> pairs;
    MessageLines lines(file);
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0 || isComment(line))
            continue;
        NearPair p;
        p.first = line.first(tab).toByteArray();
        p.second = line.sliced(tab + 1).toByteArray();
        p.foldedFirst = text::foldCase(p.first);
        p.foldedSecond = text::foldCase(p.second);
        pairs.append(std::move(p));
    }
    return pairs;
}

QList<QByteArray> parseSingleList(QByteArrayView file)
{
    QList<QByteArray> entries;
    MessageLines lines(file);
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        if (line.isEmpty() || isComment(line))
            continue;
        entries.append(line.toByteArray());
    }
    return entries;
}

LoadedWordLists loadWordLists(const QString &programFolder)
{
    LoadedWordLists loaded;
    const QDir folder(programFolder);
    const auto nearFile = readWhole(folder.filePath(QStringLiteral("near.txt")));
    if (!nearFile) {
        loaded.complete = false;
        return loaded;
    }
    loaded.lists.near = parseNearList(*nearFile);
    const auto singleFile = readWhole(folder.filePath(QStringLiteral("single.txt")));
    if (!singleFile) {
        loaded.complete = false;
        return loaded;
    }
    loaded.lists.single = parseSingleList(*singleFile);
    return loaded;
}

void normaliseBody(QByteArray &bodyText)
{
    blankOut(bodyText, "&gt;");
    blankOut(bodyText, "&lt;");
    blankOut(bodyText, "=20");
    blankOut(bodyText, "<br>");
    blankOut(bodyText, "\r\n");
    removeTags(bodyText);
    collapseNbsp(bodyText);
    collapseSpaces(bodyText);
}

std::optional<int> nearDistance(QByteArrayView text, QByteArrayView a, QByteArrayView b)
{
    return nearDistanceFolded(text::foldCase(text), text::foldCase(a), text::foldCase(b));
}

qint64 wordScore(QByteArrayView normalisedBody, const WordLists &lists)
{
    thread_local QByteArray folded;
    qint64 score = 0;
    if (!lists.near.isEmpty()) {
        text::foldCase(normalisedBody, folded);
        for (const NearPair &p : lists.near) {
            if (nearDistanceFolded(folded, p.foldedFirst, p.foldedSecond))
                score += p.first.size() + p.second.size();
        }
    }
    for (const QByteArray &entry : lists.single) {
        if (text::find(normalisedBody, entry) >= 0)
            score += entry.size();
    }
    return score;
}

bool reachesWordThreshold(qint64 score, qsizetype normalisedLength, int wordThreshold)
{
    if (normalisedLength <= 0)
        return false;
    const float share = 100.0f * static_cast<float>(score) / static_cast<float>(normalisedLength);
    return share >= static_cast<float>(wordThreshold) / 10.0f;
}

QCoro::Task<bool> scoreWords(Context &ctx, BodyTexts &texts)
{
    const LoadedWordLists loaded = loadWordLists(ctx.programFolder());
    if (!loaded.complete) {
        // The box is a named task: g++ 12 mishandles temporaries that live across a co_await.
        auto box = ctx.prompts().message(QString(), QStringLiteral("Error: near.txt or single.txt not found!"));
        co_await std::move(box);
    }
    normaliseBody(texts.BodyText);
    const qint64 score = wordScore(texts.BodyText, loaded.lists);
    co_return reachesWordThreshold(score, texts.BodyText.size(), ctx.config.WordThreshold);
}

} // namespace ostrela
