/*
 * Checks the word filter from its list files to its verdict. parseNearList and parseSingleList
 * turn near.txt and single.txt into WordLists, and normaliseBody reduces a body in place.
 * nearDistance measures how close two words stand, wordScore adds up the lengths of what matched,
 * and reachesWordThreshold compares that score with the text length; scoreWords runs the same path
 * on the context's files. Randomised checks hold nearDistance and EntryMatcher against plain
 * searches, and the delivered lists are measured against the ham and spam of the message corpus.
 */
#include "mail/ContentFilters.h"
#include "mail/EntryMatcher.h"
#include "mail/WordScoring.h"
#include "tests/mail/FilterTestData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <cstdlib>

using namespace ostrela;
using namespace ostrela::test::filters;

namespace {

// normaliseBody works in place, so the text is taken by value and the changed copy is returned.
QByteArray normalised(QByteArray text)
{
    normaliseBody(text);
    return text;
}

// --- The list files ------------------------------------------------------------------------

TEST(NearList, TakesTheTextAroundTheFirstTabVerbatim)
{
    // A line is split at its first tab, and both sides, including any later tabs, are kept as they
    // are, with the CR of a CR LF dropped. Lines without a tab are skipped, and so is any line
    // holding "//", which removes the http line as well as the comment. The last line counts even
    // without a line end.
    const QList<NearPair> pairs = parseNearList("free\tviagra\r\n"
                                                "// a comment\twith a tab\r\n"
                                                "http://x.example\tlink\n"
                                                "no tab here\n"
                                                " Spaced \t Words \r\n"
                                                "one\ttwo\tthree\n"
                                                "\n"
                                                "last\tline");
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0].first, QByteArray("free"));
    EXPECT_EQ(pairs[0].second, QByteArray("viagra"));
    EXPECT_EQ(pairs[1].first, QByteArray(" Spaced "));
    EXPECT_EQ(pairs[1].second, QByteArray(" Words "));
    EXPECT_EQ(pairs[2].second, QByteArray("two\tthree"));
    EXPECT_EQ(pairs[3].second, QByteArray("line"));
}

TEST(NearList, EmptyWordsAreKeptButNeverScore)
{
    // The lines "free" tab, tab "free" and a lone tab each give a pair with an empty side. None of
    // them adds to the score, even on a text that holds "free".
    const QList<NearPair> pairs = parseNearList("free\t\n\tfree\n\t\n");
    ASSERT_EQ(pairs.size(), 3);
    WordLists lists;
    lists.near = pairs;
    EXPECT_EQ(wordScore("free free free", lists), 0);
}

TEST(NearList, FoldedFormsAreSmallLetters)
{
    // The folded forms lower the Latin-1 capital byte 0xC9 to 0xE9, as they do ASCII letters.
    const QList<NearPair> pairs = parseNearList("FREE\tCaf\xc9\n");
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs[0].foldedFirst, QByteArray("free"));
    EXPECT_EQ(pairs[0].foldedSecond, QByteArray("caf\xe9"));
}

TEST(SingleList, EveryNonEmptyLineWithoutCommentIsAnEntry)
{
    // Empty lines and any line holding "//" are dropped. Every other line, a lone space included,
    // is kept verbatim without its CR.
    const QList<QByteArray> entries = parseSingleList("Act now\r\n"
                                                      "\r\n"
                                                      "// comment\n"
                                                      "see http://spam.example\n"
                                                      "  spaced  \n"
                                                      " \n"
                                                      "last");
    EXPECT_EQ(entries, (QList<QByteArray>{"Act now", "  spaced  ", " ", "last"}));
}

// --- Normalisation -------------------------------------------------------------------------

struct NormaliseCase {
    const char *name;
    QByteArray before;
    QByteArray after;
};

// gtest calls this to print a parameter, so a failing case is shown by its name.
void PrintTo(const NormaliseCase &c, std::ostream *os) { *os << c.name; }

class Normalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(Normalise, GivesTheText)
{
    EXPECT_EQ(normalised(GetParam().before), GetParam().after);
}

// Only lower-case &gt;, &lt; and &nbsp; become a space, and so does the exact "=20". CR LF becomes
// a space while a lone CR or LF stays. A lower-case <br> becomes a space, while every other tag,
// <BR> included, is removed from its '<' to the first '>' after it; a '<' with no '>' after it
// stays. Runs of spaces then fold to one, also across removed tags, and tabs stay.
INSTANTIATE_TEST_SUITE_P(
    Table, Normalise,
    ::testing::Values(NormaliseCase{"Empty", "", ""},
                      NormaliseCase{"GreaterThanEntity", "a&gt;b", "a b"},
                      NormaliseCase{"EntitiesRespectCase", "a&GT;b&Lt;c", "a&GT;b&Lt;c"},
                      NormaliseCase{"EscapedTagIsNoTag", "&lt;b&gt;bold&lt;/b&gt;", " b bold /b "},
                      NormaliseCase{"QuotedPrintableSpace", "one=20two=2=20", "one two=2 "},
                      NormaliseCase{"BreakTag", "a<br>b", "a b"},
                      NormaliseCase{"CapitalBreakIsRemovedAsATag", "a<BR>b", "ab"},
                      NormaliseCase{"CrLf", "a\r\nb\r\n", "a b "},
                      NormaliseCase{"BareLineFeedStays", "a\nb\rc", "a\nb\rc"},
                      NormaliseCase{"Tags", "<p class=x>Hello</p> <b>you</b>", "Hello you"},
                      NormaliseCase{"OpenBracketWithoutCloseStays", "a < b and c", "a < b and c"},
                      NormaliseCase{"LastOpenBracketStays", "x<y>z<w", "xz<w"},
                      NormaliseCase{"FirstCloseEndsTheTag", "<a<b>c>", "c>"},
                      NormaliseCase{"CommentIsATag", "<!-- hidden -->text", "text"},
                      NormaliseCase{"OnlyTags", "<html><body></body></html>", ""},
                      NormaliseCase{"TagAcrossLines", "a<font\r\nsize=2>b", "ab"},
                      NormaliseCase{"NonBreakingSpace", "&nbsp;&nbsp;x&nbsp;", " x "},
                      NormaliseCase{"CapitalNonBreakingSpaceStays", "a&NBSP;b", "a&NBSP;b"},
                      NormaliseCase{"SpacesCollapse", "a    b  c", "a b c"},
                      NormaliseCase{"TabsStay", "a\t\tb", "a\t\tb"},
                      NormaliseCase{"TagRemovalJoinsSpaces", "a <x> <y> b", "a b"}));

// --- Proximity search ----------------------------------------------------------------------

struct NearCase {
    const char *name;
    QByteArray text;
    QByteArray a;
    QByteArray b;
    // No value means the two words are not near.
    std::optional<int> distance;
};

void PrintTo(const NearCase &c, std::ostream *os) { *os << c.name; }

class NearMatches : public ::testing::TestWithParam<NearCase> {};

TEST_P(NearMatches, GiveTheDistance)
{
    EXPECT_EQ(nearDistance(GetParam().text, GetParam().a, GetParam().b), GetParam().distance);
}

// Runs of dots that give a gap of exactly 15 or 20 characters between two words.
const QByteArray k15(15, '.');
const QByteArray k20(20, '.');

// A pair counts when the starts of its two words are less than 16 apart, giving that difference.
// Otherwise it counts when the gap from the end of the earlier word to the start of the later one
// is at most 15. "extraordinarily!" is 16 long, so "cheap" right after it starts 16 away and
// scores the gap, 0. Pairs are tried in text order, so in "cheap buy cheap" the first "cheap", 6
// before "buy", wins over the one 4 after it.
INSTANTIATE_TEST_SUITE_P(
    Table, NearMatches,
    ::testing::Values(
        NearCase{"StartsApart", "buy cheap pills", "buy", "cheap", 4},
        NearCase{"LetterCaseIgnored", "BUY Cheap", "buy", "cHEAP", 4},
        NearCase{"AccentedCapitalsFold", "caf\xc9 cr\xc8me", "CAF\xe9", "cr\xe8me", 5},
        NearCase{"FifteenAfterTheEndOfA", "alpha" + k15 + "omega", "alpha", "omega", 15},
        NearCase{"FifteenAfterTheEndOfB", "omega" + k15 + "alpha", "alpha", "omega", 15},
        NearCase{"BBeforeALongA", "omega" + QByteArray(12, '.') + "alphabetical", "alphabetical", "omega", 12},
        // Touching words: B right after a first word of 16 characters, A right after B.
        NearCase{"BTouchesTheEndOfALongA", "extraordinarily!cheap", "extraordinarily!", "cheap", 0},
        NearCase{"ATouchesTheEndOfALongB", "unbelievablydealbuy", "buy", "unbelievablydeal", 0},
        NearCase{"LaterOccurrenceQualifies", "buy" + QByteArray(100, 'x') + "buy cheap", "buy", "cheap", 4},
        NearCase{"EarlierBOccurrenceWins", "cheap buy cheap", "buy", "cheap", 6},
        NearCase{"OverlappingWords", "freedom", "free", "dom", 4}));

class NearMisses : public ::testing::TestWithParam<NearCase> {};

TEST_P(NearMisses, NeverScore)
{
    EXPECT_EQ(nearDistance(GetParam().text, GetParam().a, GetParam().b), std::nullopt);
}

// A pair starting at the same place ends the search with no match. So "free" with itself, or
// "free" with "freedom" in a text that opens with "freedom", never scores, even where a later pair
// would. Empty words and words longer than the text never match either.
INSTANTIATE_TEST_SUITE_P(
    Table, NearMisses,
    ::testing::Values(NearCase{"TwentyApart", "alpha" + k20 + "omega", "alpha", "omega", {}},
                      NearCase{"TwentyApartTheOtherWay", "omega" + k20 + "alpha", "alpha", "omega", {}},
                      NearCase{"SameWordTwice", "free free free", "free", "free", {}},
                      NearCase{"SameStartEndsTheSearch", "freedom, free freedom", "free", "freedom", {}},
                      NearCase{"FirstWordMissing", "cheap pills", "buy", "cheap", {}},
                      NearCase{"SecondWordMissing", "buy pills", "buy", "cheap", {}},
                      NearCase{"EmptyFirstWord", "buy cheap", "", "cheap", {}},
                      NearCase{"EmptySecondWord", "buy cheap", "buy", "", {}},
                      NearCase{"BothEmpty", "buy cheap", "", "", {}},
                      NearCase{"EmptyText", "", "buy", "cheap", {}},
                      NearCase{"WordsLongerThanText", "buy", "buying", "cheaply", {}}));

// The search answers exactly as trying every occurrence pair in order would.
std::optional<int> pairByPair(const QByteArray &text, const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    // Each occurrence of a is tried against every occurrence of b, both taken from the start of
    // the text. The first pair that qualifies decides, which is why a same-start pair returns no
    // match at once.
    for (qsizetype i = text.indexOf(a); i >= 0; i = text.indexOf(a, i + 1)) {
        for (qsizetype j = text.indexOf(b); j >= 0; j = text.indexOf(b, j + 1)) {
            // When the starts are less than 16 apart, their difference is the distance, and equal
            // starts mean no match.
            if (std::abs(i - j) < 16)
                return i == j ? std::nullopt : std::optional<int>(int(std::abs(i - j)));
            // Otherwise, with b starting after a, i - j + a.size() is minus the gap from the end
            // of a to the start of b. For example, "alpha" at 0 and "omega" at 20 give -15, so the
            // distance is 15.
            if (std::abs(i - j + a.size()) <= 15)
                return int(std::abs(i - j + a.size()));
            // With b ending before a, i - j - b.size() is the gap from the end of b to the start
            // of a.
            if (std::abs(i - j - b.size()) <= 15)
                return int(std::abs(i - j - b.size()));
        }
    }
    return std::nullopt;
}

QByteArray randomText(QRandomGenerator &rng, int maxLength)
{
    QByteArray t;
    // The length runs from 0 to maxLength inclusive. The characters are the first four of the
    // literal, so words drawn from the same few characters recur often and overlap.
    const int n = int(rng.bounded(maxLength + 1));
    for (int k = 0; k < n; ++k)
        t.append("ab. "[rng.bounded(4)]);
    return t;
}

TEST(NearSearch, AgreesWithTryingEveryPairOfOccurrences)
{
    // A fixed seed makes every run try the same 20000 cases, so a failure repeats.
    QRandomGenerator rng(20021010);
    for (int round = 0; round < 20000; ++round) {
        const QByteArray text = randomText(rng, 120);
        // Spaces are removed from the words, which can leave them empty, so the empty-word rule is
        // covered too.
        const QByteArray a = randomText(rng, 20).replace(' ', "");
        const QByteArray b = randomText(rng, 20).replace(' ', "");
        ASSERT_EQ(nearDistance(text, a, b), pairByPair(text, a, b))
            << "text '" << text.constData() << "' a '" << a.constData() << "' b '" << b.constData() << "'";
    }
}

TEST(NearSearch, AgreesOnLongTextsWithManyOccurrences)
{
    // Runs of one word far from the other, then a near pair at the very end.
    QByteArray text;
    // Each "e" is followed by 30 spaces, so the occurrences of "e" stand 31 apart and none is near
    // a "z" before the end of the text. The text is 13304 bytes and must stay within
    // kBodyTextLimit.
    for (int i = 0; i < 300; ++i)
        text += "e" + QByteArray(30, ' ');
    text += QByteArray(4000, 'z') + " e.z";
    ASSERT_LE(text.size(), kBodyTextLimit);
    // The pairs cover both orders, a word with a trailing space, and "ee", which never occurs, so
    // its answer must be no match.
    for (const auto &[a, b] : {std::pair<QByteArray, QByteArray>{"e", "z"}, {"z", "e"}, {"e ", "zz"}, {"ee", "z"}})
        EXPECT_EQ(nearDistance(text, a, b), pairByPair(text, a, b)) << a.constData() << " " << b.constData();
}

// --- Scoring -------------------------------------------------------------------------------

TEST(WordScore, EachPairAndEntryCountsOnceWithItsLength)
{
    WordLists lists;
    lists.near = parseNearList("buy\tcheap\nlose\tweight\n");
    // "Act now" and "act now" are separate entries, and only the first occurs in the text.
    lists.single = parseSingleList("Act now\nact now\nFREE\n");
    // "buy cheap" twice (3 + 5 once), "Act now" twice (7 once); "FREE" is case sensitive.
    EXPECT_EQ(wordScore("BUY cheap, Act now! buy CHEAP. Act now. free", lists), 8 + 7);
}

// match fills found with one flag per entry, in entries order, set exactly when the entry is not
// empty and occurs in the text. Random entries of up to seven characters from the same four
// characters bring empty ones, duplicates and entries contained in others.
TEST(EntryMatcher, FindsExactlyTheEntriesASearchPerEntryFinds)
{
    QRandomGenerator rng(1618);
    for (int round = 0; round < 2000; ++round) {
        QList<QByteArray> entries;
        const int count = int(rng.bounded(12));
        for (int k = 0; k < count; ++k)
            entries.append(randomText(rng, 7)); // empty, short and keyed entries, duplicates
        const QByteArray text = randomText(rng, 200);
        std::vector<char> found;
        // found is passed empty, so match itself gives it one element per entry.
        EntryMatcher(entries).match(text, found);
        ASSERT_EQ(found.size(), std::size_t(entries.size()));
        for (int k = 0; k < entries.size(); ++k) {
            const bool expected = !entries[k].isEmpty() && text.contains(entries[k]);
            ASSERT_EQ(bool(found[std::size_t(k)]), expected) << "entry '" << entries[k].constData() << "' text '"
                                                              << text.constData() << "'";
        }
    }
}

TEST(EntryMatcher, EntryAtTheVeryEndAndLongerThanTheText)
{
    std::vector<char> found;
    // "tail" ends at the last byte of the text, "the tail!" runs one past it, and the longest
    // entry is longer than the whole text. The single "l" is found too.
    EntryMatcher({"tail", "the tail!", "longer than the text itself", "l"}).match("at the tail", found);
    EXPECT_EQ(found, (std::vector<char>{1, 0, 0, 1}));
}

struct ThresholdCase {
    const char *name;
    qint64 score;
    qsizetype length;
    int threshold;
    bool rejected;
};

void PrintTo(const ThresholdCase &c, std::ostream *os) { *os << c.name; }

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Threshold, RejectsAtATenthOfTheChoice)
{
    const ThresholdCase &c = GetParam();
    EXPECT_EQ(reachesWordThreshold(c.score, c.length, c.threshold), c.rejected);
}

// Every row agrees with rejecting when score × 1000 ≥ length × threshold, except that an empty
// text or a zero score never rejects. For example, 10 of 1000 at threshold 10 gives 10000 ≥ 10000
// and is rejected, while 9 gives 9000 and is kept. With a zero threshold, a zero score is kept and
// a score of 1 rejects.
INSTANTIATE_TEST_SUITE_P(
    Table, Threshold,
    ::testing::Values(ThresholdCase{"TenPercentChoiceIsOnePercent", 10, 1000, 10, true},
                      ThresholdCase{"JustBelowOnePercent", 9, 1000, 10, false},
                      ThresholdCase{"HundredPercentChoiceIsTenPercent", 100, 1000, 100, true},
                      ThresholdCase{"JustBelowTenPercent", 99, 1000, 100, false},
                      ThresholdCase{"ThirtyPercentChoiceOnThree", 3, 100, 30, true},
                      ThresholdCase{"ShortTextOneMatch", 5, 7, 100, true},
                      ThresholdCase{"EmptyTextNeverRejected", 5, 0, 10, false},
                      ThresholdCase{"NothingFound", 0, 1000, 10, false},
                      ThresholdCase{"NothingFoundWithADamagedZeroSetting", 0, 1000, 0, false},
                      ThresholdCase{"ZeroSettingWithAMatch", 1, 1000, 0, true},
                      ThresholdCase{"LongestBody", 280, 28000, 10, true},
                      ThresholdCase{"LongestBodyOneShort", 279, 28000, 10, false}));

// --- The chain's word test -----------------------------------------------------------------

struct WordFixture : test::ProgramFixture {
    // The fixture writes near.txt and single.txt where scoreWords reads them, and the threshold of
    // 10 rejects at 1 % of the text.
    WordFixture()
    {
        ctx->config.WordThreshold = 10;
        writeFile(QStringLiteral("near.txt"), "buy\tcheap\n");
        writeFile(QStringLiteral("single.txt"), "Act now\n");
    }
    // score stores the body in texts, which scoreWords normalises in place, and returns its
    // verdict: true means rejected.
    bool score(const QByteArray &body)
    {
        texts.BodyText = body;
        return test::runTask(scoreWords(*ctx, texts));
    }
    BodyTexts texts;
};

TEST(ScoreWords, NormalisesTheBodyAndAppliesTheThreshold)
{
    WordFixture fx;
    // Normalised to 700 characters: "Act now" (7) covers exactly 1 %; one more character and it does not.
    EXPECT_TRUE(fx.score("<p>" + QByteArray(692, 'x') + "</p>\r\nAct now"));
    EXPECT_EQ(fx.texts.BodyText, QByteArray(692, 'x') + " Act now");
    // Here 693 x's give 701 characters, and 7 × 1000 < 701 × 10, so the message stays.
    EXPECT_FALSE(fx.score(QByteArray(693, 'x') + "\r\nAct now"));
    fx.prompts.verifyAllAsked();
}

TEST(ScoreWords, OnlyTagsIsNeverRejected)
{
    WordFixture fx;
    // The tags vanish and leave an empty text, which is never rejected. "Act now" alone scores 7
    // on 7 characters and is rejected.
    EXPECT_FALSE(fx.score("<html><body><b></b></body></html>"));
    EXPECT_TRUE(fx.texts.BodyText.isEmpty());
    EXPECT_TRUE(fx.score("<p>Act now</p>"));
}

TEST(ScoreWords, AnEditCountsForTheNextMessage)
{
    WordFixture fx;
    EXPECT_FALSE(fx.score("Limited offer"));
    // The list is read again for each message, so the edited file already counts on the next call.
    fx.writeFile(QStringLiteral("single.txt"), "Limited offer\n");
    EXPECT_TRUE(fx.score("Limited offer"));
}

TEST(ScoreWords, MissingSingleListShowsTheBoxAndKeepsThePairs)
{
    WordFixture fx;
    QFile::remove(fx.path(QStringLiteral("single.txt")));
    fx.prompts.expect(QStringLiteral("Error: near.txt or single.txt not found!"));
    // Without single.txt the box is shown and the pairs still score: "buy cheap" gives 8 on 9
    // characters.
    EXPECT_TRUE(fx.score("buy cheap"));
    fx.prompts.verifyAllAsked();
}

TEST(ScoreWords, MissingNearListShowsTheBoxAndScoresNothing)
{
    WordFixture fx;
    QFile::remove(fx.path(QStringLiteral("near.txt")));
    fx.prompts.expect(QStringLiteral("Error: near.txt or single.txt not found!"));
    // Without near.txt nothing scores, not even the "Act now" of the single list, which is still
    // there.
    EXPECT_FALSE(fx.score("Act now"));
    fx.prompts.verifyAllAsked();
}

TEST(ScoreWords, EmptyWordsInNearListDoNotHang)
{
    WordFixture fx;
    // The first line is a lone tab, and the other two give pairs with an empty side. The call must
    // return, and with nothing scored the body is kept.
    fx.writeFile(QStringLiteral("near.txt"), "\t\nfree\t\n\tfree\n");
    EXPECT_FALSE(fx.score("free free free " + QByteArray(1000, 'x')));
}

// --- The delivered lists -------------------------------------------------------------------

QByteArray deliveredFile(const char *name)
{
    // OSTRELA_SOURCE_DIR is a string macro joined to "/data/". Because the check is EXPECT_TRUE, a
    // missing file is marked as a failure but the test goes on.
    QFile f(QStringLiteral(OSTRELA_SOURCE_DIR "/data/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

TEST(DeliveredLists, HoldUsefulEntriesInTheFileFormats)
{
    const QByteArray near = deliveredFile("near.txt");
    const QByteArray single = deliveredFile("single.txt");
    for (const QByteArray &file : {near, single}) {
        for (char c : file)
            EXPECT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f)) << int(c);
    }
    const QList<NearPair> pairs = parseNearList(near);
    // There must be at least 90 pairs and 250 single entries, and every pair needs two non-empty
    // words and no second tab.
    EXPECT_GE(pairs.size(), 90);
    for (const NearPair &p : pairs) {
        EXPECT_FALSE(p.first.isEmpty());
        EXPECT_FALSE(p.second.isEmpty());
        EXPECT_FALSE(p.second.contains('\t'));
    }
    EXPECT_GE(parseSingleList(single).size(), 250);
}

// Every corpus message through normalisation and scoring: the text only shrinks, holds no two
// adjacent spaces and no tag, and the score never exceeds what the lists can give.
TEST(WordCorpus, EveryMessageNormalisesAndScores)
{
    WordLists lists;
    lists.near = parseNearList(deliveredFile("near.txt"));
    lists.single = parseSingleList(deliveredFile("single.txt"));
    // Each pair and entry counts at most once, with its length, so the sum of all the lengths
    // bounds any score.
    qint64 most = 0;
    for (const NearPair &p : lists.near)
        most += p.first.size() + p.second.size();
    for (const QByteArray &e : lists.single)
        most += e.size();
    for (const QString &f : allCorpusFiles()) {
        BodyExtraction r = extractBodyFrom(storedFromRaw(test::corpusMessage(f)));
        const qsizetype before = r.texts.BodyText.size();
        normaliseBody(r.texts.BodyText);
        const QByteArray &t = r.texts.BodyText;
        // Normalisation may only shrink the text, and must leave no double space, no CR LF and no
        // '<' with a '>' anywhere after it.
        EXPECT_LE(t.size(), before) << f.toStdString();
        EXPECT_FALSE(t.contains("  ")) << f.toStdString();
        EXPECT_FALSE(t.contains("\r\n")) << f.toStdString();
        const qsizetype lt = t.indexOf('<');
        EXPECT_TRUE(lt < 0 || t.indexOf('>', lt) < 0) << f.toStdString();
        const qint64 score = wordScore(t, lists);
        EXPECT_GE(score, 0);
        EXPECT_LE(score, most);
    }
}

// The delivered lists on the corpus at the first-run threshold ("10%"): most spam goes, ham stays.
TEST(DeliveredLists, SeparateSpamFromHamOnTheCorpus)
{
    WordLists lists;
    lists.near = parseNearList(deliveredFile("near.txt"));
    lists.single = parseSingleList(deliveredFile("single.txt"));
    int rejected[2] = {0, 0};
    int total[2] = {0, 0};
    // k 0 runs the ham folder and k 1 the spam folder. With OSTRELA_SHOW_HAM set in the
    // environment, each rejected ham file is printed.
    for (int k = 0; k < 2; ++k) {
        for (const QString &f : test::corpusFiles(k == 0 ? QStringLiteral("ham") : QStringLiteral("spam"))) {
            BodyExtraction r = extractBodyFrom(storedFromRaw(test::corpusMessage(f)));
            normaliseBody(r.texts.BodyText);
            const bool spam = reachesWordThreshold(wordScore(r.texts.BodyText, lists), r.texts.BodyText.size(), 10);
            rejected[k] += spam ? 1 : 0;
            ++total[k];
            if (spam && k == 0 && std::getenv("OSTRELA_SHOW_HAM"))
                std::printf("ham rejected: %s\n", qPrintable(f));
        }
    }
    const double hamRate = 100.0 * rejected[0] / total[0];
    const double spamRate = 100.0 * rejected[1] / total[1];
    std::printf("word test at 10%%: ham rejected %d of %d (%.1f %%), spam rejected %d of %d (%.1f %%)\n",
                rejected[0], total[0], hamRate, rejected[1], total[1], spamRate);
    // The rates are percentages of each folder: under 4 % of ham and over 60 % of spam must be
    // rejected.
    EXPECT_LT(hamRate, 4.0);
    EXPECT_GT(spamRate, 60.0);
}

// Every message the corpus labels ham (ham/ and the ham among tricky/): at the first-run threshold,
// whose action deletes, at most 0.3 % of it may be rejected by the delivered lists.
TEST(DeliveredLists, RejectAlmostNoHamAtTheFirstRunThreshold)
{
    WordLists lists;
    lists.near = parseNearList(deliveredFile("near.txt"));
    lists.single = parseSingleList(deliveredFile("single.txt"));
    QStringList ham;
    const QByteArray manifest = test::corpusMessage(QStringLiteral("MANIFEST.tsv"));
    // MANIFEST.tsv is read as tab-separated lines, with the file in the first column and the label
    // in the second. Every line labelled ham is taken, whatever its folder.
    for (const QByteArray &line : manifest.split('\n')) {
        const QByteArrayList cols = line.split('\t');
        if (cols.size() > 1 && cols[1] == "ham")
            ham.append(QString::fromUtf8(cols[0]));
    }
    ASSERT_GE(ham.size(), 1250);
    QStringList rejected;
    for (const QString &f : ham) {
        BodyExtraction r = extractBodyFrom(storedFromRaw(test::corpusMessage(f)));
        normaliseBody(r.texts.BodyText);
        if (reachesWordThreshold(wordScore(r.texts.BodyText, lists), r.texts.BodyText.size(), 10))
            rejected.append(f);
    }
    std::printf("delivered lists at 10%%: ham rejected %lld of %lld\n", static_cast<long long>(rejected.size()),
                static_cast<long long>(ham.size()));
    // This states the 0.3 % limit without division. With 1250 ham, 3 rejected gives 3000 ≤ 3750
    // and passes, while 4 gives 4000, one too many.
    EXPECT_LE(rejected.size() * 1000, ham.size() * 3) << qPrintable(rejected.join(QLatin1Char(' ')));
}

} // namespace
