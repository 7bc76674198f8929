// Filter throughput over the mail corpus: every corpus message is put into incoming as the retrieval
// client stores it, then one sweep of the filter chain files them all ("Choice #1", every action
// sequestering, script and off-site tests on, the delivered word lists, 1,000 entries in each list
// that match no corpus message). Stores, file moves, the log and the statistics are all included;
// putting the files into incoming is not. Prints messages per second and the peak memory.
//
//   filter_bench [--zones a.test,b.test,c.test] [--threshold 60] [--entries 1000] [--folder DIR]
//                [--resolver cares|system] [--limit N]
//
// With zones, the look-ups go to the program's DNSBL resolver (c-ares, reading resolv.conf), or with
// --resolver system to getaddrinfo: run it inside a network namespace whose DNS server answers them
// (bench/filter_bench.sh and bench/dnsbl_delay_bench.sh do). --limit takes the first N corpus files.

#include "mail/CaresResolver.h"
#include "mail/Dnsbl.h"
#include "tests/support/TestDatabase.h"
#include "mail/FilterChain.h"
#include "mail/ListFilters.h"
#include "mail/MailDatabase.h"
#include "mail/Resolver.h"
#include "settings/Statistics.h"
#include "settings/Context.h"
#include "base/Prompts.h"
#include "tests/support/RetrReply.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace ostrela;

namespace {

// Answers every message box with Ok at once, so the sweep never waits on a user, and keeps a count
// of the boxes shown for the report at the end.
class CountingPrompts : public Prompts {
public:
    QCoro::Task<Answer> ask(Box box) override
    {
        // Boxes are keyed by the first 24 characters of their text, so boxes whose texts share
        // that start are counted together; the report prints that start followed by "...".
        ++boxes[box.text.left(24)];
        co_return Answer::Ok;
    }
    // Windows are ignored, so nothing opens during the run.
    void showWindow(Window) override {}
    QHash<QString, int> boxes;
};

// Walks the corpus tree recursively and takes every file except .md and .tsv files. Sorting makes
// the order fixed, so --limit N takes the same N files on each run and m00000.txt is always the
// same message.
QStringList corpusFiles()
{
    QStringList files;
    for (QDirIterator it(QStringLiteral(OSTRELA_CORPUS), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".md")) && !path.endsWith(QLatin1String(".tsv")))
            files.append(path);
    }
    files.sort();
    return files;
}

// Reads VmHWM, the peak resident size in kB, from /proc/self/status and converts it to MiB. For
// example, "VmHWM:   204800 kB" becomes "204800" after mid(6), trimmed() and split(' ').first(),
// which gives 200.0. It returns 0 if the file cannot be opened or has no such line.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Inserts `entries` rows into each of WhiteList, BlackList and Topics on the List connection. One
// transaction holds all the rows, so 3 × entries inserts make a single commit. The result of each
// query is not checked.
void fillLists(Context &ctx, int entries)
{
    MailDatabase &db = test::databaseOf(ctx);
    QSqlDatabase connection = db.connection(Slot::List);
    connection.transaction();
    QSqlQuery q(connection);
    for (int i = 0; i < entries; ++i) {
        for (const char *insert : {"INSERT INTO WhiteList (EmailAddress) VALUES (?)",
                                   "INSERT INTO BlackList (EmailAddress) VALUES (?)",
                                   "INSERT INTO Topics (Subject) VALUES (?)"}) {
            q.prepare(QLatin1String(insert));
            q.addBindValue(QStringLiteral("bench-entry-%1@nowhere%2.invalid").arg(i).arg(insert[12]));
            q.exec();
        }
    }
    connection.commit();
}

// Adds the user and system processor time of the process, in seconds, with the microsecond parts.
// main takes the difference around the sweep to set processor time beside wall time.
double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The statistics are written whole at every count; timed alone, as the sweep counts most messages.
double countMilliseconds(Context &ctx, int counts)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < counts; ++i)
        countSpam(ctx, QStringLiteral("1000"));
    // Gives the average per call in milliseconds: total nanoseconds / 1e6 / counts. For example,
    // 200 calls in 50,000,000 ns give 0.25 ms. counts must be above zero; main passes 200.
    return timer.nsecsElapsed() / 1e6 / counts;
}

// Tallies the messageFiltered signals by outcome. Their sum is the filtered count, which main
// compares with the number of corpus files.
struct Outcomes {
    int accepted = 0, pending = 0, rejected = 0, discarded = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("zones"), QStringLiteral("DNSBL zones, comma-separated"), QStringLiteral("list")},
                       {QStringLiteral("threshold"), QStringLiteral("DnsblThreshold"), QStringLiteral("n"), QStringLiteral("60")},
                       {QStringLiteral("entries"), QStringLiteral("entries in each list"), QStringLiteral("n"), QStringLiteral("1000")},
                       {QStringLiteral("folder"), QStringLiteral("parent of the program folder"), QStringLiteral("dir")},
                       {QStringLiteral("resolver"), QStringLiteral("cares or system"), QStringLiteral("name"), QStringLiteral("cares")},
                       {QStringLiteral("limit"), QStringLiteral("corpus files taken"), QStringLiteral("n"), QStringLiteral("0")}});
    parser.process(app);

    // The XXXXXX template gives a fresh folder name under --folder, or else under the system temp
    // path. QTemporaryDir removes the folder and its contents when main returns.
    QTemporaryDir folder(parser.isSet(QStringLiteral("folder"))
                             ? parser.value(QStringLiteral("folder")) + QStringLiteral("/filter-bench-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/filter-bench-XXXXXX"));
    CountingPrompts prompts;
    Context ctx(folder.path(), &prompts);
    ConfigRecord &config = ctx.config;
    // These assignments set the filter configuration that the header describes: filter order, the
    // sequestering actions, the script and off-site tests, and the two thresholds.
    config.FilterOrder = 0;
    config.BlacklistAction = config.DnsblAction = config.WordAction = 1;
    config.FilterScripts = config.FilterOffsite = -1;
    config.WordThreshold = 20;
    // A --threshold that is not a number becomes 0 through toInt(), and the value is narrowed to
    // qint16.
    config.DnsblThreshold = static_cast<qint16>(parser.value(QStringLiteral("threshold")).toInt());
    config.Pop3Server = QStringLiteral("pop.example.test");
    // Without --zones the zone list stays as Context set it; the report prints "none" when it is
    // empty.
    if (parser.isSet(QStringLiteral("zones")))
        ctx.dialog.dnsblInUse = parser.value(QStringLiteral("zones")).split(u',', Qt::SkipEmptyParts);

    // Port 0 lets the system pick a free loopback port, which then becomes SmtpServerPort. Each
    // connection is accepted and scheduled for deletion without a byte being read, so the SMTP
    // work the chain does costs only a connection.
    QTcpServer smtp;
    if (!smtp.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "filter_bench: cannot listen on loopback\n");
        return 1;
    }
    QObject::connect(&smtp, &QTcpServer::newConnection, [&smtp] {
        while (QTcpSocket *peer = smtp.nextPendingConnection())
            peer->deleteLater();
    });
    config.SmtpServer = QStringLiteral("127.0.0.1");
    config.SmtpServerPort = QString::number(smtp.serverPort());

    // The database must exist before fillLists writes into its tables.
    if (!test::databaseOf(ctx).ensureDatabase()) {
        std::fprintf(stderr, "filter_bench: %s\n", qPrintable(test::databaseOf(ctx).lastError()));
        return 1;
    }
    fillLists(ctx, parser.value(QStringLiteral("entries")).toInt());
    // The word lists come from the build folder into the program folder, where the chain reads
    // them. The copy results are not checked.
    for (const char *list : {"single.txt", "near.txt"})
        QFile::copy(QStringLiteral(OSTRELA_BIN_DIR "/") + QLatin1String(list), ctx.path(QLatin1String(list)));

    // Incoming files are named by a five-digit, zero-padded index, for example i = 42 gives
    // m00042.txt, so their names sort in corpus order. This copying happens before the timer
    // starts.
    QDir().mkpath(ctx.incomingFolder());
    QStringList files = corpusFiles();
    // A limit of 0, the default, or a negative limit keeps every file.
    if (const int limit = parser.value(QStringLiteral("limit")).toInt(); limit > 0)
        files = files.mid(0, limit);
    qint64 bytes = 0;
    for (int i = 0; i < files.size(); ++i) {
        QFile in(files[i]);
        QFile out(ctx.incomingFolder() + QStringLiteral("/m%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "filter_bench: cannot copy %s\n", qPrintable(files[i]));
            return 1;
        }
        // bytes counts the stored form as written, not the raw corpus size.
        bytes += out.write(test::storedFromRaw(in.readAll()));
    }
    // This is the peak memory with the corpus loaded but before the sweep, printed beside the
    // final peak.
    const double loadedMiB = peakMiB();

    CaresResolver cares;
    SystemResolver system;
    // The system resolver is used when --resolver system is given, or when c-ares reports an error
    // at start-up.
    const bool useSystem = parser.value(QStringLiteral("resolver")) == u"system" || !cares.initError().isEmpty();
    // The static_cast gives both branches of the conditional the common type Resolver &.
    Resolver &resolver = useSystem ? static_cast<Resolver &>(system) : cares;
    Dnsbl dnsbl(ctx, resolver);
    FilterChain chain(ctx, test::databaseOf(ctx), dnsbl);
    Outcomes outcomes;
    QObject::connect(&chain, &FilterChain::messageFiltered, [&outcomes](const QString &, FilterOutcome o, const QString &) {
        switch (o) {
        case FilterOutcome::Accepted: ++outcomes.accepted; break;
        case FilterOutcome::Pending: ++outcomes.pending; break;
        case FilterOutcome::Rejected: ++outcomes.rejected; break;
        case FilterOutcome::Discarded: ++outcomes.discarded; break;
        }
    });

    // The wall timer and the processor reading start just before the sweep coroutine is created.
    // The coroutine runs until its first suspension, and loop.exec() then drives it until
    // loop.quit().
    QEventLoop loop;
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds();
    timer.start();
    // The lambda is called at once. Its task is held in `sweep` until main ends, so the coroutine
    // stays alive while the loop runs.
    auto sweep = [&]() -> QCoro::Task<> {
        co_await chain.processIncoming();
        loop.quit();
    }();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    const int filtered = outcomes.accepted + outcomes.pending + outcomes.rejected + outcomes.discarded;
    // Any *.txt still in incoming means a message was not filed. The exit status requires this
    // count to be 0.
    const int left = QDir(ctx.incomingFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files).size();
    std::printf("zones: %s\n", ctx.dialog.dnsblInUse.isEmpty() ? "none" : qPrintable(ctx.dialog.dnsblInUse.join(u' ')));
    std::printf("messages: %d (%.1f MiB), filtered %d, left in incoming %d\n", int(files.size()), bytes / 1048576.0,
                filtered, left);
    std::printf("outcomes: accepted %d, pending %d, rejected %d, discarded %d\n", outcomes.accepted, outcomes.pending,
                outcomes.rejected, outcomes.discarded);
    for (auto it = prompts.boxes.cbegin(); it != prompts.boxes.cend(); ++it)
        std::printf("message boxes \"%s...\": %d\n", qPrintable(it.key()), it.value());
    std::printf("resolver: %s, DNS look-ups sent: %lld\n", useSystem ? "system" : "c-ares",
                static_cast<long long>(dnsbl.lookupsAsked()));
    std::printf("seconds: %.3f (processor %.3f)\n", seconds, cpu);
    // Messages per second are filtered messages over wall seconds; for example, 5000 messages in
    // 2.5 s give 2000.
    std::printf("messages/s: %.0f\n", filtered / seconds);
    std::printf("peak MiB: %.1f (before the sweep %.1f)\n", peakMiB(), loadedMiB);
    // 200 statistics counts are timed after the sweep, outside its figures.
    std::printf("one count of a message (stats.dat written): %.2f ms\n", countMilliseconds(ctx, 200));
    // The exit status is 0 only if every corpus file produced exactly one outcome and incoming is
    // empty.
    return filtered == files.size() && left == 0 ? 0 : 1;
}
