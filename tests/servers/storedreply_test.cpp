/*
 * Drives StoredReply, which replays a stored POP3 reply file into an output buffer, and
 * StoredOctets, which counts a stored message's size, against tables of valid and damaged files.
 * Each table case is fed whole and then in pieces of 1, 2, 3 and 7 bytes, so splits fall inside CR
 * LF pairs, lone dots and stuffing dots, and neither the output nor the repaired flag may depend
 * on where a piece ends. Whole mode reproduces the file up to its lone dot and completes a file
 * cut short; Top mode gives the header, the empty line and the asked number of body lines, with no
 * status line or terminator. The last test checks that the counted octets equal what a mail
 * program keeps of the Whole replay.
 */
#include "servers/StoredReply.h"

#include <QList>

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// Feeds the file in pieces of `step` bytes (the whole file when step is 0), then ends it.
QByteArray replay(const QByteArray &file, StoredReply::Mode mode, qint64 lines, qsizetype step, bool *repaired = nullptr)
{
    StoredReply reply(mode, lines);
    QByteArray out;
    // A step of 0 turns into the file's whole size, so the file goes in as one piece; the max with
    // 1 keeps n at least 1. For example, a 7-byte file with step 3 is fed as pieces of 3, 3 and 1
    // bytes.
    const qsizetype n = step == 0 ? std::max<qsizetype>(file.size(), 1) : step;
    // Feeding stops as soon as done() is true, as Top is once its lines are out, so the rest of
    // the file is never handed over.
    for (qsizetype i = 0; i < file.size() && !reply.done(); i += n)
        reply.feed(QByteArrayView(file).sliced(i, std::min(n, file.size() - i)), out);
    // finish runs even when the reply is already done. After a cut file it is the only place left
    // to add the missing line end and lone dot that the damaged cases expect.
    reply.finish(out);
    if (repaired)
        *repaired = reply.repaired();
    return out;
}

// Status line, a two-field header, the empty line, four body lines (one stuffed with a second dot,
// one empty), then the lone dot.
const QByteArray kStored = "+OK 120 octets\r\n"
                           "From: a@example.com\r\n"
                           "Subject: hi\r\n"
                           "\r\n"
                           "line one\r\n"
                           "..dot-stuffed\r\n"
                           "\r\n"
                           "line four\r\n"
                           ".\r\n";

struct Case {
    const char *name;
    QByteArray file;
    StoredReply::Mode mode;
    qint64 lines;
    QByteArray expected;
    bool repaired;
};

// Whole mode passes every byte through unchanged, bare CR and 8-bit bytes included. Top drops the
// status line and the lone dot, keeps stuffing dots as stored, counts empty body lines, and keeps
// bare LF endings as LF.
const Case kValid[] = {
    {"retr replays every byte", kStored, StoredReply::Mode::Whole, 0, kStored, false},
    {"retr keeps bare CR and 8-bit bytes", "+OK\r\nA\rB\xE9\r\n\r\n\x1A\r\n.\r\n", StoredReply::Mode::Whole, 0,
     "+OK\r\nA\rB\xE9\r\n\r\n\x1A\r\n.\r\n", false},
    {"retr of an empty message", "+OK 0 octets\r\n.\r\n", StoredReply::Mode::Whole, 0, "+OK 0 octets\r\n.\r\n", false},
    {"top 0 sends the header and the empty line", kStored, StoredReply::Mode::Top, 0,
     "From: a@example.com\r\nSubject: hi\r\n\r\n", false},
    {"top 1", kStored, StoredReply::Mode::Top, 1, "From: a@example.com\r\nSubject: hi\r\n\r\nline one\r\n", false},
    {"top counts empty body lines and keeps dot-stuffing", kStored, StoredReply::Mode::Top, 3,
     "From: a@example.com\r\nSubject: hi\r\n\r\nline one\r\n..dot-stuffed\r\n\r\n", false},
    {"top beyond the body sends the whole body", kStored, StoredReply::Mode::Top, 99999999,
     "From: a@example.com\r\nSubject: hi\r\n\r\nline one\r\n..dot-stuffed\r\n\r\nline four\r\n", false},
    {"top of a message without body", "+OK\r\nSubject: x\r\nX: y\r\n.\r\n", StoredReply::Mode::Top, 5,
     "Subject: x\r\nX: y\r\n", false},
    {"top with bare LF line ends", "+OK\nS: x\n\nbody\nmore\n.\n", StoredReply::Mode::Top, 1, "S: x\n\nbody\n", false},
};

// Bytes after the lone dot are dropped without counting as a repair. Repaired is true only when
// Whole mode had to add the ending. A trailing bare CR stays a byte of its line, so "\r" becomes
// "\r\r\n.\r\n". Top cases never report a repair, even when "bod" gets its CR LF.
const Case kDamaged[] = {
    {"retr stops at the lone dot", "+OK\r\nA\r\n.\r\nleft over\r\n", StoredReply::Mode::Whole, 0, "+OK\r\nA\r\n.\r\n",
     false},
    {"retr of a file cut after a line", "+OK\r\nA\r\n", StoredReply::Mode::Whole, 0, "+OK\r\nA\r\n.\r\n", true},
    {"retr of a file cut inside a line", "+OK\r\nA", StoredReply::Mode::Whole, 0, "+OK\r\nA\r\n.\r\n", true},
    {"retr of a file cut inside the lone dot", "+OK\r\nA\r\n.", StoredReply::Mode::Whole, 0, "+OK\r\nA\r\n.\r\n",
     true},
    {"retr of a file cut after the lone dot's CR", "+OK\r\nA\r\n.\r", StoredReply::Mode::Whole, 0,
     "+OK\r\nA\r\n.\r\n", true},
    {"retr of a file cut after a CR", "+OK\r\nA\r\n\r", StoredReply::Mode::Whole, 0, "+OK\r\nA\r\n\r\r\n.\r\n", true},
    {"top of a file cut inside a body line", "+OK\r\nS: x\r\n\r\nbod", StoredReply::Mode::Top, 5,
     "S: x\r\n\r\nbod\r\n", false},
    {"top of a file cut in the header", "+OK\r\nS: x", StoredReply::Mode::Top, 5, "S: x\r\n", false},
    {"top of a file that is only a status line", "+OK\r\n", StoredReply::Mode::Top, 5, "", false},
};

class Replay : public testing::TestWithParam<Case> {};

TEST_P(Replay, WholeAndByteAtATimeAndInPieces)
{
    const Case &c = GetParam();
    // Step 0 means the whole file at once; the other steps cross every kind of boundary in the
    // short files.
    for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)}) {
        bool repaired = false;
        EXPECT_EQ(replay(c.file, c.mode, c.lines, step, &repaired), c.expected) << c.name << " step " << step;
        EXPECT_EQ(repaired, c.repaired) << c.name << " step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Valid, Replay, testing::ValuesIn(kValid));
INSTANTIATE_TEST_SUITE_P(Damaged, Replay, testing::ValuesIn(kDamaged));

// 200 pieces of 64 KiB with no line end. Each feed must put out exactly what it got, so a line is
// never held back until its end arrives.
TEST(StoredReplyStream, AHugeLineStreamsThroughWithoutBeingHeld)
{
    StoredReply reply(StoredReply::Mode::Whole);
    QByteArray out;
    reply.feed("+OK\r\n", out);
    qint64 sent = out.size();
    out.clear();
    const QByteArray piece(65536, 'x');
    for (int i = 0; i < 200; ++i) {
        reply.feed(piece, out);
        ASSERT_EQ(out.size(), piece.size()); // every piece goes out as it comes
        sent += out.size();
        out.clear();
    }
    reply.feed("\r\n.\r\n", out);
    EXPECT_TRUE(reply.done());
    // 5 bytes of "+OK\r\n", then 200 × 65536 = 13,107,200 bytes of line, then 5 bytes of
    // "\r\n.\r\n".
    EXPECT_EQ(sent + out.size(), 5 + 200 * 65536 + 5);
}

// With one body line asked for, done() is true once "first\r\n" is out, although "second" has no
// line end and no lone dot came.
TEST(StoredReplyStream, TopIsDoneWithoutReadingTheRest)
{
    StoredReply reply(StoredReply::Mode::Top, 1);
    QByteArray out;
    reply.feed("+OK\r\nS: x\r\n\r\nfirst\r\nsecond", out);
    EXPECT_TRUE(reply.done());
    EXPECT_EQ(out, "S: x\r\n\r\nfirst\r\n");
}

// ---------------------------------------------------------------------------------------------
// The RFC 1939 size of a stored message

struct OctetCase {
    const char *name;
    QByteArray file;
    qint64 octets;
};

// Worked example for kStored: 21 + 13 + 2 + 10 + 14 (".dot-stuffed" after unstuffing) + 2 + 11 =
// 73. Each line counts its bytes plus 2 for CR LF, whatever its stored ending. So a cut after a CR
// gives 3 for "A" plus 3 for the lone-CR line.
const OctetCase kOctets[] = {
    {"status line, stuffing and the lone dot left out", kStored, 73},
    {"an empty message", "+OK 0 octets\r\n.\r\n", 0},
    {"a stuffed dot line counts as one dot", "+OK\r\n..\r\n.\r\n", 3},
    {"bare LF line ends count as CR LF", "+OK\nS: x\n\nbody\n.\n", 14},
    {"a bare CR inside a line counts", "+OK\r\nA\rB\r\n.\r\n", 5},
    {"a line of a lone CR", "+OK\r\n\r\r\n.\r\n", 3},
    {"a stuffing dot before a CR", "+OK\r\n.\rX\r\n.\r\n", 4},
    {"bytes after the lone dot are not the message's", "+OK\r\nA\r\n.\r\nleft over\r\n", 3},
    {"a file cut inside a line counts the CR LF the replay adds", "+OK\r\nAB", 4},
    {"a file cut after a CR", "+OK\r\nA\r\n\r", 3 + 3},
    {"a file cut inside the lone dot", "+OK\r\nA\r\n.", 3},
    {"a file cut after the lone dot's CR", "+OK\r\nA\r\n.\r", 3},
    {"only a status line", "+OK\r\n", 0},
    {"not even a status line", "+OK", 0},
};

class Octets : public testing::TestWithParam<OctetCase> {};

// The same piece sizes as the replay cases, so the count cannot depend on how the file is split.
TEST_P(Octets, WholeAndByteAtATimeAndInPieces)
{
    const OctetCase &c = GetParam();
    for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)}) {
        StoredOctets octets;
        const qsizetype n = step == 0 ? std::max<qsizetype>(c.file.size(), 1) : step;
        for (qsizetype i = 0; i < c.file.size(); i += n)
            octets.feed(QByteArrayView(c.file).sliced(i, std::min(n, c.file.size() - i)));
        EXPECT_EQ(octets.count(), c.octets) << c.name << " step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Stored, Octets, testing::ValuesIn(kOctets));

// What a mail program keeps of a replayed reply: its lines after the status line up to the lone
// ".", stuffing dots removed, each ended with CR LF.
qint64 keptOctets(const QByteArray &reply)
{
    qint64 kept = 0;
    const QList<QByteArray> lines = reply.split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == ".")
            break;
        kept += line.size() - (line.startsWith('.') ? 1 : 0) + 2;
    }
    return kept;
}

// Only Whole cases are used, since Top output has no status line or lone dot for keptOctets to
// parse around.
TEST(StoredOctetsMatchTheReplay, ForEveryReplayCase)
{
    for (const auto *table : {&kValid, &kDamaged}) {
        for (const Case &c : *table) {
            if (c.mode != StoredReply::Mode::Whole)
                continue;
            StoredOctets octets;
            octets.feed(c.file);
            EXPECT_EQ(octets.count(), keptOctets(replay(c.file, c.mode, 0, 0))) << c.name;
        }
    }
}

} // namespace
