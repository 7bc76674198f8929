// Memory for one message: the filters read a stored message where it lies, so a large message costs
// at most its own size (the pages of the file a scan touches) and a small constant, never a copy of
// it or a text as large as it.

#include "mail/ContentFilters.h"
#include "mail/HeaderExtraction.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace ostrela;

namespace {

constexpr qint64 kMessageBytes = qint64(64) << 20;
constexpr qint64 kSmallConstant = qint64(8) << 20;

// The process's peak resident memory (VmHWM) in bytes.
qint64 peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak over from the memory in use now.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

struct LargeCase {
    const char *name;
    QByteArray header;    // CR LF lines, the empty line included
    QByteArray bodyLine;  // repeated up to the size
    qint64 peakAtMost;    // growth of the peak over the memory in use before
};

class LargeMessage : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeMessage, CostsNoMoreThanItsSizeAndASmallConstant)
{
    const LargeCase &c = GetParam();
    test::ProgramFixture fx;
    const QString path = fx.path(QStringLiteral("large.txt"));
    {
        // Written in pieces, so the test itself holds no copy.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("+OK message follows\r\n" + c.header);
        QByteArray chunk;
        while (chunk.size() < (1 << 20))
            chunk += c.bodyLine;
        while (file.size() < kMessageBytes)
            ASSERT_EQ(file.write(chunk), chunk.size());
        file.write(".\r\n");
    }
    ASSERT_TRUE(resetPeak());
    const qint64 before = peakBytes();

    const std::optional<MessageSummary> summary = extractHeaders(fx.ctx->log(), path);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->FromAddress, QStringLiteral("big@example.org"));
    EXPECT_LE(summary->HeaderText.size(), kHeaderTextLimit);
    const BodyExtraction body = test::runTask(extractBody(*fx.ctx, path), 60000);
    EXPECT_FALSE(body.headerError);
    EXPECT_LE(body.texts.BodyText.size(), kBodyTextLimit);
    EXPECT_FALSE(body.header.contains('\x1a'));

    const qint64 growth = peakBytes() - before;
    std::cout << c.name << ": a message of " << kMessageBytes / 1048576 << " MiB raised the peak by "
              << growth / 1048576.0 << " MiB\n";
    EXPECT_LE(growth, c.peakAtMost) << c.name << ": the peak grew by " << growth / 1048576 << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LargeMessage,
    ::testing::Values(
        // The usual case: the scans stop early, so only the first pages are read.
        LargeCase{"PlainBody", "From: big@example.org\r\nDate: today\r\nSubject: big\r\n\r\n",
                  QByteArray(76, 'x') + "\r\n", kSmallConstant},
        LargeCase{"Base64Body",
                  "From: big@example.org\r\nDate: today\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                  "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n",
                  kSmallConstant},
        // Without a date the header scan runs on to the end of the message: it reads all of it,
        // and holds no more than that.
        LargeCase{"NoDateSoTheScanRunsToTheEnd", "From: big@example.org\r\nSubject: big\r\n\r\n",
                  QByteArray(76, 'y') + "\r\n", kMessageBytes + kSmallConstant},
        // A Ctrl-Z in the header is cleaned in the file and read from there.
        LargeCase{"CtrlZInTheHeader", "From: big@example.org\r\nDate: today\r\nSubject: a\x1a" "b\r\n\r\n",
                  QByteArray(76, 'z') + "\r\n", kSmallConstant}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
