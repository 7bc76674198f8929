#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

namespace ostrela::test {

void ScriptedPrompts::expect(const QString &textPart, Answer answer)
{
    m_expected.append({textPart, answer});
}

QCoro::Task<Prompts::Answer> ScriptedPrompts::ask(Box box)
{
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        if (box.text.contains(m_expected[i].textPart) || box.title.contains(m_expected[i].textPart)) {
            const Answer a = m_expected.takeAt(i).answer;
            asked.append({box, a});
            co_return a;
        }
    }
    if (!allowUnexpected)
        ADD_FAILURE() << "unexpected message box: " << box.title.toStdString() << ": " << box.text.toStdString();
    const Answer a = box.buttons == Buttons::YesNo ? box.defaultAnswer : Answer::Ok;
    asked.append({box, a});
    co_return a;
}

void ScriptedPrompts::verifyAllAsked() const
{
    for (const auto &e : m_expected)
        ADD_FAILURE() << "expected message box was not shown: " << e.textPart.toStdString();
}

ProgramFixture::ProgramFixture()
{
    ctx = std::make_unique<Context>(dir.path(), &prompts);
}

QByteArray ProgramFixture::readFile(const QString &name) const
{
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void ProgramFixture::writeFile(const QString &name, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(path(name)).absolutePath());
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << name.toStdString();
    f.write(bytes);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void runTask(QCoro::Task<> task, int timeoutMs)
{
    bool finished = false;
    auto wrapper = [](QCoro::Task<> t, bool &done) -> QCoro::Task<> {
        co_await std::move(t);
        done = true;
    };
    auto running = wrapper(std::move(task), finished);
    const bool ok = waitUntil([&] { return finished; }, timeoutMs);
    EXPECT_TRUE(ok) << "coroutine did not finish within " << timeoutMs << " ms";
    if (!ok)
        std::abort();
}

QString corpusDir()
{
    return QString::fromUtf8(OSTRELA_CORPUS);
}

QByteArray corpusMessage(const QString &relativePath)
{
    QFile f(QDir(corpusDir()).filePath(relativePath));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "corpus file missing: " << relativePath.toStdString();
    return f.readAll();
}

QStringList corpusFiles(const QString &subfolder)
{
    QDir d(QDir(corpusDir()).filePath(subfolder));
    QStringList out;
    for (const QString &name : d.entryList(QDir::Files, QDir::Name))
        out.append(subfolder + QLatin1Char('/') + name);
    // A test over no mail would pass without testing anything.
    if (out.isEmpty())
        ADD_FAILURE() << "no corpus messages in " << d.path().toStdString() << " (set OSTRELA_CORPUS)";
    return out;
}

quint16 freeTcpPort()
{
    static QList<quint16> given;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        if (!given.contains(probe.serverPort())) {
            given.append(probe.serverPort());
            return probe.serverPort();
        }
    }
    return 0;
}

} // namespace ostrela::test
