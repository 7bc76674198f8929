// Archives every message of the corpus and prints how long it took and how well the calling thread
// kept running meanwhile: once written aside (as the database manager does it) with a 10 ms timer
// on the calling thread, once in one blocking call for comparison, and once stopped halfway.
//
//   archive_eval [corpus folder]
#include "base/WorkProgress.h"
#include "manager/MessageArchive.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace ostrela;

namespace {

struct Run {
    qint64 ms = 0;
    qint64 longestGapMs = 0;
    int ticks = 0;
    int reports = 0;
    ArchiveResult result;
};

QCoro::Task<Run> aside(QString zip, QStringList files, bool stopHalfway, qint64 *stopToEndMs)
{
    WorkProgress progress;
    Run run;
    QElapsedTimer stopClock;
    QObject::connect(&progress, &WorkProgress::changed, [&] {
        ++run.reports;
        if (stopHalfway && progress.done() >= 500 && !progress.stopRequested()) {
            stopClock.start();
            progress.requestStop();
        }
    });
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        run.longestGapMs = std::max(run.longestGapMs, sinceTick.elapsed());
        sinceTick.restart();
        ++run.ticks;
    });
    progress.begin(QStringLiteral("Archiving"), 1000, true, WorkProgress::Measure::Thousandths);
    clock.start();
    sinceTick.start();
    tick.start();
    run.result = co_await writeMessageArchiveAside(zip, files, progress.channel());
    run.ms = clock.elapsed();
    if (stopToEndMs && stopClock.isValid())
        *stopToEndMs = stopClock.elapsed();
    progress.finish();
    co_return run;
}

// A whole archive aside, then one stopped halfway; the application quits at the end.
QCoro::Task<> bothAside(QString folder, QStringList files, Run *whole, Run *stopped, qint64 *stopToEnd)
{
    *whole = co_await aside(folder + QStringLiteral("/aside.zip"), files, false, nullptr);
    *stopped = co_await aside(folder + QStringLiteral("/stopped.zip"), files, true, stopToEnd);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString corpus = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(OSTRELA_CORPUS);
    QStringList files;
    qint64 bytes = 0;
    for (QDirIterator it(corpus, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".tsv")) || file.endsWith(QLatin1String(".md")))
            continue;
        files.append(file);
        bytes += QFileInfo(file).size();
    }
    // Entries are named by their file names: keep one file per name.
    QStringList seen;
    QStringList unique;
    for (const QString &f : std::as_const(files)) {
        const QString name = QFileInfo(f).fileName();
        if (!seen.contains(name)) {
            seen.append(name);
            unique.append(f);
        }
    }
    QTemporaryDir dir;
    std::printf("messages: %lld, %.1f MB\n", qint64(unique.size()), double(bytes) / 1e6);

    QElapsedTimer clock;
    clock.start();
    const ArchiveResult blocking = writeMessageArchive(dir.filePath(QStringLiteral("blocking.zip")), unique);
    std::printf("one blocking call: %lld ms (the calling thread does nothing else meanwhile), written %d, entries %d\n",
                clock.elapsed(), int(blocking.written), blocking.added);

    Run whole;
    Run stopped;
    qint64 stopToEnd = -1;
    QTimer::singleShot(0, [&] { bothAside(dir.path(), unique, &whole, &stopped, &stopToEnd); });
    app.exec();
    std::printf("written aside: %lld ms, written %d, entries %d; calling thread: %d ticks of 10 ms, longest gap %lld ms, "
                "%d progress updates\n",
                whole.ms, int(whole.result.written), whole.result.added, whole.ticks, whole.longestGapMs, whole.reports);
    std::printf("stopped halfway: stopped %d, archive left %d, %lld ms from Stop to the end, longest gap %lld ms\n",
                int(stopped.result.stopped), int(QFileInfo::exists(dir.filePath(QStringLiteral("stopped.zip")))),
                stopToEnd, stopped.longestGapMs);
    return 0;
}
