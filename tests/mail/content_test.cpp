/*
 * Tests for the mail content filters. They check that Ctrl-Z is turned into a space in the header
 * only, and how the two body texts are built. BodyText puts CR LF before each stored body line;
 * FlatBodyText joins the lines with no separator. A Base64 block is decoded only when the marker
 * is seen and every decoded line is text. Both texts are capped at kBodyTextLimit. The same
 * extraction is run on files, where a header error raises a prompt, and on the mail corpus, along
 * with the case-insensitive searches for scripts and off-site content.
 */
#include "mail/ContentFilters.h"
#include "tests/mail/FilterTestData.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace ostrela;
using namespace ostrela::test::filters;

namespace {

// The marker is matched in any letter case. It counts in any header line, or on one of the first
// five body lines.
const QByteArray kMarker = "Content-Transfer-Encoding: base64";

// --- Ctrl-Z in the header ------------------------------------------------------------------

struct CtrlZCase {
    const char *name;
    // The message before clearHeaderCtrlZ runs. Each case is copied so the function can change it
    // in place.
    QByteArray before;
    QByteArray after;
    // What clearHeaderCtrlZ must return: true only when at least one Ctrl-Z was replaced.
    bool changed;
};

void PrintTo(const CtrlZCase &c, std::ostream *os) { *os << c.name; }

class HeaderCtrlZ : public ::testing::TestWithParam<CtrlZCase> {};

TEST_P(HeaderCtrlZ, BecomesASpaceBeforeTheFirstEmptyLineOnly)
{
    QByteArray message = GetParam().before;
    // The call rewrites message in place, so the return value is checked first and the rewritten
    // bytes after it.
    EXPECT_EQ(clearHeaderCtrlZ(message), GetParam().changed);
    EXPECT_EQ(message, GetParam().after);
}

// Only bytes before the first CR LF CR LF are touched. With no CR LF CR LF, as with bare line
// feeds or an empty input, nothing changes and the result is false.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderCtrlZ,
    ::testing::Values(
        CtrlZCase{"InHeaderNotInBody", "Subject: a\x1a" "b\r\n\r\nbody\x1a\r\n", "Subject: a b\r\n\r\nbody\x1a\r\n", true},
        CtrlZCase{"Several", "\x1a\x1a\r\nX: \x1a\r\n\r\n", "  \r\nX:  \r\n\r\n", true},
        CtrlZCase{"NoneToClear", "Subject: a\r\n\r\nb\r\n", "Subject: a\r\n\r\nb\r\n", false},
        CtrlZCase{"NoCrLfCrLfLeavesAll", "Subject: \x1a\r\nno end", "Subject: \x1a\r\nno end", false},
        CtrlZCase{"BareLineFeedsHaveNoCrLfCrLf", "Subject: \x1a\n\nbody", "Subject: \x1a\n\nbody", false},
        CtrlZCase{"Empty", "", "", false}));

// --- Body texts ----------------------------------------------------------------------------

struct BodyCase {
    const char *name;
    QByteArray message;
    // Each stored body line with CR LF in front of it. For a plain body the stored final "." line
    // is kept, so "one","two" gives "\r\none\r\ntwo\r\n.".
    QByteArray bodyText;
    // The same lines with no separators, so "one","two" gives "onetwo.".
    QByteArray flatBodyText;
    // True when a Base64 block was found and no decoded line counted as binary. Any binary line
    // clears it, and then only the decoded text from before that line is kept.
    bool wholeBase64;
};

void PrintTo(const BodyCase &c, std::ostream *os) { *os << c.name; }

class BodyTextsOf : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyTextsOf, AreGatheredAsDocumented)
{
    const BodyCase &c = GetParam();
    const BodyExtraction r = extractBodyFrom(c.message);
    // None of these cases is a header error, so the texts must hold what each case lists.
    EXPECT_FALSE(r.headerError);
    EXPECT_EQ(r.texts.BodyText, c.bodyText);
    EXPECT_EQ(r.texts.FlatBodyText, c.flatBodyText);
    EXPECT_EQ(r.texts.WholeBase64, c.wholeBase64);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BodyTextsOf,
    ::testing::Values(
        BodyCase{"PlainLinesWithTheFinalDot", storedFromLines({"Subject: s", "", "one", "two"}),
                 "\r\none\r\ntwo\r\n.", "onetwo.", false},
        BodyCase{"DotStuffedLinesStayAsStored", storedFromLines({"S: s", "", "..x", "a"}), "\r\n..x\r\na\r\n.",
                 "..xa.", false},
        BodyCase{"MarkerInSixthBodyLineIsPlainText",
                 storedFromLines({"S: s", "", "1", "2", "3", "4", "5", kMarker, "Zm9v"}),
                 "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n" + kMarker + "\r\nZm9v\r\n.", "12345" + kMarker + "Zm9v.", false},
        BodyCase{"MarkerInFifthBodyLineStartsABlock",
                 storedFromLines({"S: s", "", "1", "2", "3", "4", kMarker, "", "Zm9v", "YmFy"}), "foobar", "foobar",
                 true},
        BodyCase{"PartHeaderLinesAfterTheMarkerAreSkipped",
                 storedFromLines({"S: s", "", kMarker, "X-Extra: Zm9v", "", "YmFy"}), "bar", "bar", true},
        BodyCase{"MarkerInHeaderAnyCase",
                 storedFromLines({"Content-transfer-encoding: BASE64", "", "SGVsbG8gd29ybGQ="}), "Hello world",
                 "Hello world", true},
        BodyCase{"MarkerAnywhereInAHeaderLine",
                 storedFromLines({"X-Note: was " + kMarker + " once", "", "Zm9v"}), "foo", "foo", true},
        BodyCase{"BlockEndingAtEmptyLineThenTrailingLinesUnseparated",
                 storedFromLines({kMarker, "", "Zm9v", "", "tail one", "tail two"}), "foo\r\ntail onetail two.",
                 "footail onetail two.", true},
        BodyCase{"PreambleAndPartHeaderVanish",
                 storedFromLines({"S: s", "", "preamble", "--b", "Content-Type: text/plain", kMarker, "", "Zm9v", "",
                                  "--b--"}),
                 "foo\r\n--b--.", "foo--b--.", true},
        BodyCase{"SecondEmptyLineEndsAnEmptyBlock",
                 storedFromLines({"S: s", "", "--b", kMarker, "", "", "Zm9v"}), "\r\nZm9v.", "Zm9v.", true},
        BodyCase{"BinaryFirstLineLeavesTextsEmpty", storedFromLines({kMarker, "", "/9j/4AAQ", "Zm9v"}), "", "",
                 false},
        BodyCase{"BinaryLaterLineKeepsWhatCameBefore", storedFromLines({kMarker, "", "Zm9v", "6Q==", "YmFy"}), "foo",
                 "foo", false},
        BodyCase{"Byte133IsStillText", storedFromLines({kMarker, "", "hQ=="}), "\x85", "\x85", true},
        BodyCase{"Byte134IsBinary", storedFromLines({kMarker, "", "hg=="}), "", "", false},
        BodyCase{"AccentedLatin1TextCountsAsBinary", storedFromLines({kMarker, "", "Y2Fm6Q=="}), "", "", false},
        BodyCase{"GarbledBlockDecodesToWrongBytesNotAnError", storedFromLines({kMarker, "", "Zm9v!!!!", "Zm9v"}),
                 "foofoo", "foofoo", true},
        BodyCase{"HeaderMarkerWithoutBodyIsAnEmptyBlock", "Subject: s\r\n" + kMarker + "\r\n", "", "", true},
        // A line ends at CR LF only: bare LFs stay inside the lines of the texts.
        BodyCase{"BareLineFeedsStayInTheirLines", "Subject: s\r\n\r\nline one\nline two\n\r\nthree\r\n",
                 "\r\nline one\nline two\n\r\nthree", "line one\nline two\nthree", false},
        BodyCase{"CtrlZInBodyStays", storedFromLines({"S: s", "", "a\x1a" "b"}), "\r\na\x1a" "b\r\n.", "a\x1a" "b.",
                 false}));

// A header that runs to the end of the file is a header error: no body texts at all.
class HeaderErrors : public ::testing::TestWithParam<std::pair<const char *, QByteArray>> {};

// Every case here has no body lines after the header. The test also requires WholeBase64 to stay
// false and both texts to stay empty.
TEST_P(HeaderErrors, LeaveTheTextsEmpty)
{
    const BodyExtraction r = extractBodyFrom(GetParam().second);
    EXPECT_TRUE(r.headerError);
    EXPECT_TRUE(r.texts.BodyText.isEmpty());
    EXPECT_TRUE(r.texts.FlatBodyText.isEmpty());
    EXPECT_FALSE(r.texts.WholeBase64);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderErrors,
                         ::testing::Values(std::pair<const char *, QByteArray>{"EmptyFile", ""},
                                           std::pair<const char *, QByteArray>{"HeaderOnly", "Subject: s\r\n"},
                                           std::pair<const char *, QByteArray>{"NoLineEndAtAll", "Subject: s"},
                                           std::pair<const char *, QByteArray>{"NothingAfterEmptyLine",
                                                                               "Subject: s\r\n\r\n"}),
                         [](const auto &info) { return std::string(info.param.first); });

TEST(BodyHeader, IsEveryHeaderLineWithCrLfAndTheEmptyLine)
{
    // A bare LF stays inside its line; every line of the header gets its CR LF back.
    const BodyExtraction r = extractBodyFrom("+OK\nFrom: a\r\nSubject: s\r\n\r\nbody\r\n.\r\n");
    // The header keeps every line up to and including the empty line. The "+OK\n" stays one line
    // with From, because only CR LF splits lines.
    EXPECT_EQ(r.header, QByteArray("+OK\nFrom: a\r\nSubject: s\r\n\r\n"));
}

// --- The 28000-character cap ---------------------------------------------------------------

TEST(BodyCap, PlainBodyStopsAtTheLimit)
{
    QByteArray body;
    QByteArray expectedFlat;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray line = QByteArray::number(i).rightJustified(20, 'x');
        body += line + "\r\n";
        expectedFlat += line;
    }
    const BodyExtraction r = extractBodyFrom("S: s\r\n\r\n" + body);
    // ASSERT, because the checks below only make sense when BodyText is exactly at the cap.
    ASSERT_EQ(r.texts.BodyText.size(), kBodyTextLimit);
    // 22 characters a line in BodyText: 1273 lines reach the limit, the flat text holds them whole.
    EXPECT_EQ(r.texts.FlatBodyText, expectedFlat.left(1273 * 20));
    // BodyText still starts with the CR LF that goes in front of the first line.
    EXPECT_TRUE(r.texts.BodyText.startsWith("\r\n" + QByteArray::number(0).rightJustified(20, 'x')));
}

TEST(BodyCap, OneLongLineIsCutInBothTexts)
{
    // One line longer than the cap. BodyText spends 2 of its 28000 characters on the leading CR
    // LF, so it holds 27998 y's. FlatBodyText has no separator and holds all 28000.
    const BodyExtraction r = extractBodyFrom("S: s\r\n\r\n" + QByteArray(48677, 'y') + "\r\n");
    EXPECT_EQ(r.texts.BodyText, "\r\n" + QByteArray(kBodyTextLimit - 2, 'y'));
    EXPECT_EQ(r.texts.FlatBodyText, QByteArray(kBodyTextLimit, 'y'));
}

TEST(BodyCap, DecodedTextStopsAtTheLimitAndLaterLinesAreNotTested)
{
    QByteArray message = kMarker + "\r\n\r\n";
    const QByteArray encodedLine = QByteArray(57, 'a').toBase64(); // 76 characters, 57 bytes
    for (int i = 0; i < 700; ++i)
        message += encodedLine + "\r\n";
    message += "6Q==\r\n.\r\n"; // binary, but past the limit
    const BodyExtraction r = extractBodyFrom(message);
    EXPECT_TRUE(r.texts.WholeBase64);
    // No CR LF appears between decoded lines, so both texts are the same 28000 'a' bytes.
    EXPECT_EQ(r.texts.BodyText, QByteArray(kBodyTextLimit, 'a'));
    EXPECT_EQ(r.texts.FlatBodyText, QByteArray(kBodyTextLimit, 'a'));
}

TEST(BodyCap, TrailingLinesStopAtTheLimit)
{
    QByteArray message = kMarker + "\r\n\r\nZm9v\r\n\r\n";
    for (int i = 0; i < 1000; ++i)
        message += QByteArray(50, 't') + "\r\n";
    const BodyExtraction r = extractBodyFrom(message);
    EXPECT_TRUE(r.texts.WholeBase64);
    // "foo" plus the CR LF after the block takes 5 characters, leaving 27995 't' in BodyText.
    // FlatBodyText has no CR LF, so after "foo" there is room for 27997.
    EXPECT_EQ(r.texts.BodyText, "foo\r\n" + QByteArray(kBodyTextLimit - 5, 't'));
    EXPECT_EQ(r.texts.FlatBodyText, "foo" + QByteArray(kBodyTextLimit - 3, 't'));
}

// --- The file operations -------------------------------------------------------------------

TEST(BodyFile, EncodedMessageStaysByteForByteAsReceived)
{
    test::ProgramFixture fx;
    // The encoded data decodes to lines that start with or hold only dots. They must come through
    // as decoded, not dot-unstuffed, and the stored file must not be rewritten.
    const QByteArray stored = storedFromLines({"From: a@x.example", kMarker, "", QByteArray("..hidden.\r\n").toBase64(),
                                               QByteArray(".\r\n").toBase64(), "", "after"});
    fx.writeFile(QStringLiteral("incoming/b64.txt"), stored);
    const BodyExtraction r = test::runTask(extractBody(*fx.ctx, fx.path(QStringLiteral("incoming/b64.txt"))));
    EXPECT_TRUE(r.texts.WholeBase64);
    // The decoded block, then the trailing "after" line and the stored final "." line with no
    // separator.
    EXPECT_EQ(r.texts.FlatBodyText, QByteArray("..hidden.\r\n.\r\nafter."));
    EXPECT_EQ(fx.readFile(QStringLiteral("incoming/b64.txt")), stored);
    // A good message must raise no prompt at all.
    EXPECT_TRUE(fx.prompts.asked.isEmpty());
}

TEST(BodyFile, HeaderCtrlZIsCleanedInTheFileAndNothingElse)
{
    test::ProgramFixture fx;
    const QByteArray stored = storedFromLines({"Subject: a\x1a" "b", "", "body\x1a", "end"});
    fx.writeFile(QStringLiteral("incoming/z.txt"), stored);
    const BodyExtraction r = test::runTask(extractBody(*fx.ctx, fx.path(QStringLiteral("incoming/z.txt"))));
    QByteArray expected = stored;
    // Only the header's Ctrl-Z becomes a space. The body's "body\x1a" must stay in the file.
    expected.replace("a\x1a" "b", "a b");
    EXPECT_EQ(fx.readFile(QStringLiteral("incoming/z.txt")), expected);
    EXPECT_TRUE(r.header.contains("Subject: a b\r\n"));
    // The Ctrl-Z in the body also stays in the flat text.
    EXPECT_EQ(r.texts.FlatBodyText, QByteArray("body\x1a" "end."));
}

TEST(BodyFile, ClearHeaderCtrlZOnAFile)
{
    test::ProgramFixture fx;
    fx.writeFile(QStringLiteral("m.txt"), "A\x1a\r\n\r\nB\x1a");
    // The path overload rewrites the file and returns true when something changed.
    EXPECT_TRUE(clearHeaderCtrlZ(fx.path(QStringLiteral("m.txt"))));
    EXPECT_EQ(fx.readFile(QStringLiteral("m.txt")), QByteArray("A \r\n\r\nB\x1a"));
    // A file that can't be read gives false rather than a failure.
    EXPECT_FALSE(clearHeaderCtrlZ(fx.path(QStringLiteral("missing.txt"))));
}

TEST(BodyFile, HeaderErrorShowsTheBox)
{
    test::ProgramFixture fx;
    const QString path = fx.path(QStringLiteral("incoming/h.txt"));
    fx.writeFile(QStringLiteral("incoming/h.txt"), "+OK\r\nSubject: only a header\r\n");
    // The prompt must be declared before the run. verifyAllAsked then checks that it was really
    // shown, and exactly once.
    fx.prompts.expect(QStringLiteral("Message header error in ") + path);
    const BodyExtraction r = test::runTask(extractBody(*fx.ctx, path));
    EXPECT_TRUE(r.headerError);
    ASSERT_EQ(fx.prompts.asked.size(), 1);
    EXPECT_EQ(fx.prompts.asked[0].box.title, QStringLiteral("Error"));
    EXPECT_EQ(fx.prompts.asked[0].box.text, QStringLiteral("Message header error in ") + path);
    fx.prompts.verifyAllAsked();
}

TEST(BodyFile, MissingFileIsTreatedAsAHeaderError)
{
    test::ProgramFixture fx;
    const QString path = fx.path(QStringLiteral("incoming/gone.txt"));
    fx.prompts.expect(QStringLiteral("Message header error in ") + path);
    // A file that can't be opened takes the same path as a header error, with the same prompt
    // text.
    const BodyExtraction r = test::runTask(extractBody(*fx.ctx, path));
    EXPECT_TRUE(r.headerError);
    fx.prompts.verifyAllAsked();
}

// --- Scripts and off-site content ----------------------------------------------------------

struct SearchCase {
    const char *name;
    QByteArray body;
    bool found;
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

class ScriptTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ScriptTest, FindsScriptsIgnoringCase)
{
    // Each case only says whether the search finds something. The NotFound table shows that a
    // space inside a word or tag, or a cut-off tag, prevents a match.
    EXPECT_EQ(hasScripts(GetParam().body), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Found, ScriptTest,
                         ::testing::Values(SearchCase{"OpeningTag", "x<SCRIPT>y", true},
                                           SearchCase{"ClosingTag", "</Script>", true},
                                           SearchCase{"VbScript", "language=VBScript", true},
                                           SearchCase{"JScript", "jscript.encode", true},
                                           SearchCase{"JavaScriptLink", "href=\"JavaScript:go()\"", true},
                                           SearchCase{"Frame", "<IFrame src=x>", true}));

INSTANTIATE_TEST_SUITE_P(NotFound, ScriptTest,
                         ::testing::Values(SearchCase{"Empty", "", false},
                                           SearchCase{"SplitWord", "java script", false},
                                           SearchCase{"SpaceInTag", "< script>", false},
                                           SearchCase{"WordAlone", "a script for the play", false},
                                           SearchCase{"SpacedFrame", "<i frame>", false},
                                           SearchCase{"CutShort", "<scrip", false}));

class OffsiteTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(OffsiteTest, FindsRemoteContentIgnoringCase)
{
    EXPECT_EQ(hasOffsiteContent(GetParam().body), GetParam().found);
}

// "3D" before the quote is the quoted-printable form of "=". The space around "=" must be on both
// sides or neither.
INSTANTIATE_TEST_SUITE_P(
    Found, OffsiteTest,
    ::testing::Values(SearchCase{"QuotedPrintableSrc", "<IMG SRC=3D\"HTTP://1.2.3.4/a.gif\">", true},
                      SearchCase{"Src", "<img src=\"http://x/a.gif\">", true},
                      SearchCase{"SpacedQuotedPrintableSrc", "src = 3D\"https://x\"", true},
                      SearchCase{"SpacedSrc", "src = \"http://x\"", true},
                      SearchCase{"ClassAttribute", "<p Class=note>", true},
                      SearchCase{"QuotedPrintableBackground", "background=3D\"http://x/bg.jpg\"", true},
                      SearchCase{"Background", "<body BACKGROUND=\"http://x/bg.jpg\">", true},
                      SearchCase{"SpacedQuotedPrintableBackground", "background = 3D\"http://x\"", true},
                      SearchCase{"SpacedBackground", "background = \"http://x\"", true},
                      SearchCase{"Frame", "<iframe>", true}));

// A src or background value needs a double quote followed by a web address. A "cid:" reference, a
// colour or a bare word does not count.
INSTANTIATE_TEST_SUITE_P(NotFound, OffsiteTest,
                         ::testing::Values(SearchCase{"Empty", "", false},
                                           SearchCase{"SingleQuotes", "<img src='http://x/a.gif'>", false},
                                           SearchCase{"NoQuotes", "<img src=http://x/a.gif>", false},
                                           SearchCase{"SpaceOnOneSide", "src =\"http://x\"", false},
                                           SearchCase{"LocalPart", "<img src=\"cid:part1\">", false},
                                           SearchCase{"SpacedClass", "class = x", false},
                                           SearchCase{"ColourBackground", "background=#ffffff", false},
                                           SearchCase{"PlainText", "visit http://example.com today", false}));

// --- The corpus ----------------------------------------------------------------------------

TEST(BodyCorpus, EveryMessageGivesBoundedTexts)
{
    int encoded = 0;
    int headerErrors = 0;
    for (const QString &f : allCorpusFiles()) {
        // Each message goes through storedFromRaw first, so the extraction sees it as stored.
        const BodyExtraction r = extractBodyFrom(storedFromRaw(test::corpusMessage(f)));
        EXPECT_LE(r.texts.BodyText.size(), kBodyTextLimit) << f.toStdString();
        // A plain body's flat text is its body text without the CR LF put before each line.
        const bool base64Part = storedFromRaw(test::corpusMessage(f)).toLower().contains("content-transfer-encoding: base64");
        // Bodies at the cap are left out too, because the cap cuts BodyText and FlatBodyText at
        // different points.
        if (!base64Part && r.texts.BodyText.size() < kBodyTextLimit) {
            EXPECT_EQ(QByteArray(r.texts.BodyText).replace("\r\n", ""), r.texts.FlatBodyText) << f.toStdString();
        }
        // Every header, even from the one header-error message, must end with a line end.
        EXPECT_TRUE(r.header.endsWith("\r\n")) << f.toStdString();
        encoded += r.texts.WholeBase64 ? 1 : 0;
        headerErrors += r.headerError ? 1 : 0;
    }
    EXPECT_EQ(headerErrors, 1); // tricky/37, the one message without a body
    EXPECT_GT(encoded, 0);
}

struct TrickyBody {
    int number;
    bool headerError;
    bool wholeBase64;
    bool scripts;
    bool offsite;
    QByteArray flatStart; // start of FlatBodyText; empty: the texts are empty
};

void PrintTo(const TrickyBody &c, std::ostream *os) { *os << "tricky " << c.number; }

class TrickyBodies : public ::testing::TestWithParam<TrickyBody> {};

TEST_P(TrickyBodies, GiveTheDocumentedTexts)
{
    const TrickyBody &c = GetParam();
    // storedTricky gives the numbered message from the tricky set already in stored form.
    const BodyExtraction r = extractBodyFrom(storedTricky(c.number));
    EXPECT_EQ(r.headerError, c.headerError);
    EXPECT_EQ(r.texts.WholeBase64, c.wholeBase64);
    // Both searches run on FlatBodyText, the same text the extraction produced.
    EXPECT_EQ(hasScripts(r.texts.FlatBodyText), c.scripts);
    EXPECT_EQ(hasOffsiteContent(r.texts.FlatBodyText), c.offsite);
    // An empty flatStart means the case expects no text at all, as for binary or header-error
    // messages.
    if (c.flatStart.isEmpty()) {
        EXPECT_TRUE(r.texts.FlatBodyText.isEmpty());
    } else {
        EXPECT_TRUE(r.texts.FlatBodyText.startsWith(c.flatStart)) << r.texts.FlatBodyText.left(80).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, TrickyBodies,
    ::testing::Values(
        TrickyBody{2, false, true, false, false, "<html><body bgcolor=#FFFFFF"},
        TrickyBody{3, false, false, false, false, "<html>"},           // windows-1254 bytes: binary
        TrickyBody{4, false, false, false, false, ""},                 // GB2312 from the first line
        TrickyBody{7, false, true, false, false, "Help wanted."},      // marker on body line 3
        TrickyBody{8, false, false, false, false, "Note:If this eamil"}, // marker on line 5, later 8-bit
        TrickyBody{9, false, true, false, false, "PGh0bWw+"},          // empty block, data follows raw
        TrickyBody{10, false, false, false, false, ""},
        TrickyBody{11, false, false, false, false, "On Wed, 11 Sep 2002"}, // marker on line 20: plain
        TrickyBody{12, false, false, false, true, "<!-- saved from url=3D"},
        TrickyBody{13, false, false, true, true, "<html>"},
        TrickyBody{14, false, false, false, true, "This is a multi-part message"},
        TrickyBody{35, false, false, false, false, ""},                // audio: binary
        TrickyBody{37, true, false, false, false, ""},                 // no body
        TrickyBody{45, false, false, false, false, ""}));              // gzip: binary

TEST(TrickyBodies, CtrlZInTheBodyStays)
{
    // Message 1 holds a Ctrl-Z in its body. That Ctrl-Z must still be in the flat text.
    const BodyExtraction r = extractBodyFrom(storedTricky(1));
    EXPECT_FALSE(r.headerError);
    EXPECT_TRUE(r.texts.FlatBodyText.contains('\x1a'));
}

} // namespace
