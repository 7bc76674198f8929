// The program killed with SIGKILL at random moments of a download of 100 messages from Dovecot,
// restarted, and killed again, a bounded number of times (batch after batch of 100). After every
// kill, every message is either still on the server or stored whole (in incoming, or filed into the
// program folder by the filter chain): none lost, none cut short. A last run without a kill then
// brings every message home.

#include "headless_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

using namespace ostrela;
using namespace ostrela::test;

namespace {

constexpr int Messages = 100;
constexpr int Kills = 16;
constexpr qint64 TimeBudgetMs = 150000;

struct Crashes {
    Dovecot dovecot;
    QTemporaryDir folder;
    QList<QByteArray> expected; // sorted raw RETR replies of all messages
    qint64 downloadMs = 300;    // how long a whole download took, from the program's start

    QStringList incomingNames(const QString &pattern) const
    {
        return QDir(QDir(folder.path()).filePath(QStringLiteral("incoming"))).entryList({pattern}, QDir::Files);
    }

    // The raw replies of the messages still on the server.
    QList<QByteArray> onServer() const
    {
        const int left = mailboxCount(dovecot);
        return left > 0 ? rawReplies(dovecot, left) : QList<QByteArray>{};
    }

    // Every stored file is one whole message, and every message is stored or still on the server.
    void expectNothingLostOrCut(const char *when) const
    {
        const QList<QByteArray> stored = storedMessages(folder.path());
        for (const QByteArray &file : stored)
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), file))
                << when << ": a stored file is no whole message (" << file.size() << " bytes)";
        const QList<QByteArray> server = onServer();
        for (const QByteArray &message : expected) {
            const bool kept = std::binary_search(stored.begin(), stored.end(), message)
                              || server.contains(message);
            EXPECT_TRUE(kept) << when << ": a message of " << message.size() << " bytes was lost";
        }
    }

    // Starts the program and kills it at a random moment: either after a random delay from its start
    // within the time a whole download took (start-up, log-on, any message, QUIT), or once a random
    // number of new messages has been stored. Round 0 waits for all messages, to time a download.
    // Returns whether the kill came before the program ended on its own.
    bool runAndKill(QRandomGenerator &random, int round)
    {
        QProcess process;
        process.setProgram(ostrelaExecutable());
        process.setArguments({QStringLiteral("--headless"), QStringLiteral("--check-once"), QStringLiteral("--folder"),
                              folder.path()});
        process.setStandardInputFile(QProcess::nullDevice());
        const qsizetype before = storedCount(folder.path());
        process.start();
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "ostrela did not start";
            return false;
        }
        const bool byTime = round % 4 == 1;
        const int delayMs = random.bounded(0, int(downloadMs) + 50);
        const int newFiles = round == 0 ? Messages : random.bounded(1, Messages + 1);
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
            if (byTime ? clock.elapsed() >= delayMs
                       : storedCount(folder.path()) - before >= newFiles)
                break;
            process.waitForFinished(1);
        }
        const bool killed = process.state() != QProcess::NotRunning;
        process.kill();
        if (round == 0)
            downloadMs = clock.elapsed();
        process.waitForFinished(10000);
        std::cout << "round " << round << (byTime ? ": after " : ": after new files ")
                  << (byTime ? delayMs : newFiles) << (killed ? ", killed" : ", ended by itself") << "; stored "
                  << storedCount(folder.path()) << ", on server " << mailboxCount(dovecot)
                  << std::endl;
        return killed;
    }
};

} // namespace

TEST(Crash, KilledDownloadsLoseNoMessageAndCutNone)
{
    Crashes c;
    ASSERT_TRUE(c.dovecot.start()) << c.dovecot.error().toStdString();
    writeDovecotConfig(c.folder.path(), c.dovecot);

    QRandomGenerator random(20031214);
    QElapsedTimer budget;
    budget.start();
    int kills = 0;
    int round = 0;
    // Each batch of 100 messages is downloaded under kills until a run gets through; then the next
    // batch comes, until enough kills have happened.
    for (int batch = 0; batch < 6 && kills < Kills && budget.elapsed() < TimeBudgetMs; ++batch) {
        for (const QByteArray &m : corpusMessages(Messages, 300 + batch * Messages))
            ASSERT_TRUE(c.dovecot.deliver(m));
        QList<QByteArray> replies = rawReplies(c.dovecot, Messages);
        ASSERT_EQ(replies.size(), Messages);
        c.expected += replies;
        std::sort(c.expected.begin(), c.expected.end());
        while (mailboxCount(c.dovecot) > 0 && kills < Kills && budget.elapsed() < TimeBudgetMs) {
            kills += c.runAndKill(random, round++) ? 1 : 0;
            c.expectNothingLostOrCut("after a kill");
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GE(kills, 3) << "too few kills landed in a download";

    // A run to its end brings home everything still on the server.
    QProcess last;
    last.setProgram(ostrelaExecutable());
    last.setArguments({QStringLiteral("--headless"), QStringLiteral("--check-once"), QStringLiteral("--folder"),
                       c.folder.path()});
    last.setStandardInputFile(QProcess::nullDevice());
    last.start();
    ASSERT_TRUE(last.waitForFinished(60000));
    EXPECT_EQ(last.exitCode(), 0);
    EXPECT_EQ(mailboxCount(c.dovecot), 0);
    c.expectNothingLostOrCut("after the last run");

    const QList<QByteArray> stored = storedMessages(c.folder.path());
    std::cout << kills << " kills; " << stored.size() << " files for " << c.expected.size() << " messages ("
              << stored.size() - c.expected.size() << " fetched again after a kill before their deletion took effect); "
              << c.incomingNames(QStringLiteral("*.part")).size() << " part files left" << std::endl;
}
