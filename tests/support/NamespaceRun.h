#pragma once

// Tests that need a network of their own run twice: outside, as root, they build network namespaces
// (tools/netns-dns.sh, tools/netns-route.sh) and run this test program again inside one of them with
// an environment variable set; inside, the tests that look for that variable run.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace ostrela::test {

inline const QString &netnsDnsScript()
{
    static const QString script = QStringLiteral(OSTRELA_SOURCE_DIR "/tools/netns-dns.sh");
    return script;
}

// Runs this program inside the namespace `ns` with `variable` set to `value`, on the tests `filter`
// names; their output goes to this program's. Reports a failure (and returns false) when they do not
// finish within `timeoutMs` or fail.
inline bool runTestsInNamespace(const QString &ns, const QString &filter, const char *variable,
                                const QString &value = QStringLiteral("1"), int timeoutMs = 120000)
{
    QProcess inside;
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    // A query that is never answered gives up after one second instead of glibc's ten, so that
    // Qt's look-up threads do not hold the program at exit.
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:1 attempts:1"));
    inside.setProcessEnvironment(env);
    inside.start(netnsDnsScript(), {QStringLiteral("run"), ns, QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--gtest_filter=") + filter});
    if (!inside.waitForStarted(10000)) {
        ADD_FAILURE() << "the tests inside the namespace did not start";
        return false;
    }
    if (!inside.waitForFinished(timeoutMs)) {
        inside.kill();
        inside.waitForFinished(5000);
        ADD_FAILURE() << "the tests inside the namespace did not finish";
        return false;
    }
    const bool passed = inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0;
    EXPECT_TRUE(passed) << "tests inside the namespace failed (output above)";
    return passed;
}

} // namespace ostrela::test
