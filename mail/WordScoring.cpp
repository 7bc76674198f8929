#include "mail/WordScoring.h"

#include "mail/EntryMatcher.h"
#include "mail/MessageLines.h"
#include "mail/TextSearch.h"
#include "settings/Context.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ostrela {

namespace {

constexpr qsizetype kNearWindow = 15;

bool isComment(QByteArrayView line)
{
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '/' && line[i + 1] == '/')
            return true;
    }
    return false;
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

// The case-blind search on text and words that are already folded.
std::optional<int> nearDistanceFolded(QByteArrayView text, QByteArrayView a, QByteArrayView b)
{
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    qsizetype i = text::find(text, a);
    if (i < 0)
        return std::nullopt;
    // Every start of b, in order; each start of a then looks for the first of them inside one
    // of the three windows where a rule holds, which is the first j the occurrence-by-occurrence
    // search would accept.
    thread_local std::vector<qsizetype> starts;
    starts.clear();
    for (qsizetype j = text::find(text, b); j >= 0; j = text::find(text, b, j + 1))
        starts.push_back(j);
    if (starts.empty())
        return std::nullopt;
    const qsizetype lenA = a.size();
    const qsizetype lenB = b.size();
    auto firstIn = [](qsizetype lo, qsizetype hi) -> qsizetype {
        const auto it = std::lower_bound(starts.begin(), starts.end(), lo);
        return (it != starts.end() && *it <= hi) ? *it : -1;
    };
    for (; i >= 0; i = text::find(text, a, i + 1)) {
        qsizetype j = -1;
        for (qsizetype c : {firstIn(i - kNearWindow, i + kNearWindow),
                            firstIn(i + lenA - kNearWindow, i + lenA + kNearWindow),
                            firstIn(i - lenB - kNearWindow, i - lenB + kNearWindow)}) {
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
    MessageLines lines(file, MessageLines::LineEnd::Lf);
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
    MessageLines lines(file, MessageLines::LineEnd::Lf);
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
    // The files are read for every message; parsing them again is only needed when they changed.
    struct Parsed {
        QByteArray bytes;
        bool valid = false;
    };
    thread_local Parsed nearSeen, singleSeen;
    thread_local WordLists parsed;

    LoadedWordLists loaded;
    const QDir folder(programFolder);
    const auto nearFile = readWhole(folder.filePath(QStringLiteral("near.txt")));
    if (!nearFile) {
        loaded.complete = false;
        return loaded;
    }
    if (!nearSeen.valid || nearSeen.bytes != *nearFile) {
        parsed.near = parseNearList(*nearFile);
        nearSeen = {*nearFile, true};
    }
    loaded.lists.near = parsed.near;
    const auto singleFile = readWhole(folder.filePath(QStringLiteral("single.txt")));
    if (!singleFile) {
        loaded.complete = false;
        return loaded;
    }
    if (!singleSeen.valid || singleSeen.bytes != *singleFile) {
        parsed.single = parseSingleList(*singleFile);
        singleSeen = {*singleFile, true};
    }
    loaded.lists.single = parsed.single;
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
    // Most pairs hold a word with two letters side by side that the body lacks: the filter rules
    // them out without a search, which keeps the cost per message low with long lists.
    thread_local QByteArray folded;
    thread_local text::PairFilter foldedPairs;
    qint64 score = 0;
    if (!lists.near.isEmpty()) {
        text::foldCase(normalisedBody, folded);
        foldedPairs.build(folded);
        for (const NearPair &p : lists.near) {
            if (foldedPairs.mayContain(p.foldedFirst) && foldedPairs.mayContain(p.foldedSecond)
                && nearDistanceFolded(folded, p.foldedFirst, p.foldedSecond))
                score += p.first.size() + p.second.size();
        }
    }
    if (!lists.single.isEmpty()) {
        // The matcher holds its own copy of the entries, so an unchanged list (shared data,
        // compared in constant time) keeps its matcher and no other list can pass for it.
        thread_local EntryMatcher matcher;
        thread_local QList<QByteArray> matcherEntries;
        thread_local std::vector<char> found;
        if (matcherEntries != lists.single) {
            matcher = EntryMatcher(lists.single);
            matcherEntries = lists.single;
        }
        matcher.match(normalisedBody, found);
        for (qsizetype k = 0; k < lists.single.size(); ++k) {
            if (found[static_cast<std::size_t>(k)])
                score += lists.single[k].size();
        }
    }
    return score;
}

bool reachesWordThreshold(qint64 score, qsizetype normalisedLength, int wordThreshold)
{
    // Without a single match nothing is rejected, whatever the setting: a threshold of 0 (a
    // damaged settings file) would otherwise reject every message that has a body.
    if (normalisedLength <= 0 || score <= 0)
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
