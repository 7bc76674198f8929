#pragma once

#include "mail/ContentFilters.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace ostrela {

class Context;

// Two words that count when they stand near each other. Both are taken verbatim from near.txt;
// the folded forms (small letters) serve the case-blind search.
struct NearPair {
    QByteArray first;
    QByteArray second;
    QByteArray foldedFirst;
    QByteArray foldedSecond;
};

struct WordLists {
    QList<NearPair> near;     // near.txt, in file order
    QList<QByteArray> single; // single.txt, in file order
};

// The word lists as read for one message. `complete` is false when near.txt or single.txt could
// not be read: then `near` is empty when near.txt is missing (single.txt is not read either), and
// `single` is empty when only single.txt is missing.
struct LoadedWordLists {
    WordLists lists;
    bool complete = true;
};

// near.txt: one pair a line. A line holding "//" is a comment, a line without TAB is skipped;
// otherwise the text before the first TAB is the first word and everything after it the second,
// neither trimmed. Lines end at LF (a CR before it belongs to the line end).
QList<NearPair> parseNearList(QByteArrayView file);

// single.txt: every line that is not empty and holds no "//" is one entry, spaces included.
QList<QByteArray> parseSingleList(QByteArrayView file);

// Reads near.txt and single.txt from the program folder, anew for every message.
LoadedWordLists loadWordLists(const QString &programFolder);

// Normalises a body text in place, each step over the whole text and respecting letter case:
// "&gt;", "&lt;", "=20", "<br>" and CR LF become spaces of the same length; every "<" that has a
// ">" after it is removed through the first such ">"; "&nbsp;" becomes one space; runs of spaces
// become one space. The text never grows.
void normaliseBody(QByteArray &bodyText);

// Whether the words a and b stand near each other in `text`, ignoring letter case. Occurrences of
// a (at i) are tried from the start, for each the occurrences of b (at j) from the start; the
// first pair that qualifies gives the distance:
//   |i - j| when the words start less than 16 characters apart;
//   else the gap from the end of a to the start of b, when that is at most 15 (either sign);
//   else the gap from the end of b to the start of a, when that is at most 15 (either sign).
// A gap of 0 (the words touch) is a match. The words of a qualifying pair that start at the same
// place (a pair of one word twice) end the search without a match, as does an empty word.
// No match: nullopt. Runs in time linear in the text, whatever the number of occurrences.
std::optional<int> nearDistance(QByteArrayView text, QByteArrayView a, QByteArrayView b);

// The score of a normalised body: the lengths of both words of every near pair that matches,
// plus the length of every single entry found in the body with its letter case as written.
// Each pair and entry counts once.
qint64 wordScore(QByteArrayView normalisedBody, const WordLists &lists);

// Rejection rule: 100 * score / length >= wordThreshold / 10, in single precision; a body of
// length 0, and a score of 0, is never rejected. wordThreshold is the dialog's percentage
// (10 ... 100).
bool reachesWordThreshold(qint64 score, qsizetype normalisedLength, int wordThreshold);

// The word test of the chain: loads the lists (a missing file shows "Error: near.txt or
// single.txt not found!" and the scoring goes on with what was read), normalises
// texts.BodyText in place, scores it and applies ctx.config.WordThreshold. True: reject.
QCoro::Task<bool> scoreWords(Context &ctx, BodyTexts &texts);

} // namespace ostrela
