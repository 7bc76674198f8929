// Throughput of the per-message filter functions over the whole mail corpus: header extraction,
// body extraction, the script and off-site tests and the word scoring with the delivered lists.
// Each figure is messages per second ("msgs/s"); the corpus is read once, in the stored form the
// retrieval client writes (status line, CR LF lines, dot-stuffed, final ".").

#include "mail/ContentFilters.h"
#include "mail/HeaderExtraction.h"
#include "mail/WordScoring.h"
#include "tests/support/RetrReply.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <vector>

using namespace ostrela;

namespace {

// Built once by corpus(): it holds every readable .eml file in stored form, writes each one as
// m<i>.txt in a temporary folder, and loads the word lists copied beside them. The from-files
// benchmark therefore reads the same bytes the in-memory benchmarks use.
struct Corpus {
    std::vector<QByteArray> messages;
    qint64 bytes = 0;
    QTemporaryDir folder; // the messages as files, and the delivered word lists
    std::vector<QString> paths;
    WordLists lists;

    Corpus()
    {
        QDirIterator it(QStringLiteral(OSTRELA_CORPUS), {QStringLiteral("*.eml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // Unreadable files are skipped without a message, so messages can be fewer than the
            // .eml files found.
            if (f.open(QIODevice::ReadOnly))
                messages.push_back(test::storedFromRaw(f.readAll()));
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            bytes += messages[i].size();
            const QString path = folder.filePath(QStringLiteral("m%1.txt").arg(i));
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(messages[i]);
            paths.push_back(path);
        }
        // The data folder is found from this source file's own path, two levels up, followed by
        // "data". The source tree must therefore still be present when the benchmark runs.
        const auto data = std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
        for (const char *name : {"near.txt", "single.txt"})
            QFile::copy(QString::fromStdString((data / name).string()), folder.filePath(QLatin1String(name)));
        lists = loadWordLists(folder.path()).lists;
    }
};

// A function-local static: the first benchmark to call corpus() builds it before its timed loop
// starts, and every later benchmark reuses it.
Corpus &corpus()
{
    static Corpus c;
    return c;
}

// msgs/s is a rate counter: iterations × messages per iteration, divided by the run time. For
// example, 10 iterations over 3000 messages in 2 s give 15,000. The bytes processed count the
// whole corpus once per iteration.
void finish(benchmark::State &state, std::size_t perIteration)
{
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()) * double(perIteration),
                                                  benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
}

void BM_HeaderScan(benchmark::State &state)
{
    const Corpus &c = corpus();
    // A fixed time string keeps the header scan independent of the clock.
    const QString now = QStringLiteral("12/16/2026 8:36:00 AM");
    for (auto _ : state) {
        for (const QByteArray &m : c.messages)
            benchmark::DoNotOptimize(scanHeaders(m, now));
    }
    finish(state, c.messages.size());
}
BENCHMARK(BM_HeaderScan)->Unit(benchmark::kMillisecond);

void BM_BodyExtraction(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        for (const QByteArray &m : c.messages)
            benchmark::DoNotOptimize(extractBodyFrom(m));
    }
    finish(state, c.messages.size());
}
BENCHMARK(BM_BodyExtraction)->Unit(benchmark::kMillisecond);

void BM_ScriptAndOffsiteTests(benchmark::State &state)
{
    const Corpus &c = corpus();
    // Flat bodies are extracted before the timed loop, so only the two content tests are measured.
    std::vector<QByteArray> flat;
    for (const QByteArray &m : c.messages)
        flat.push_back(extractBodyFrom(m).texts.FlatBodyText);
    for (auto _ : state) {
        for (const QByteArray &f : flat) {
            benchmark::DoNotOptimize(hasScripts(f));
            benchmark::DoNotOptimize(hasOffsiteContent(f));
        }
    }
    finish(state, c.messages.size());
}
BENCHMARK(BM_ScriptAndOffsiteTests)->Unit(benchmark::kMillisecond);

void BM_WordScoring(benchmark::State &state)
{
    const Corpus &c = corpus();
    std::vector<QByteArray> bodies;
    for (const QByteArray &m : c.messages)
        bodies.push_back(extractBodyFrom(m).texts.BodyText);
    for (auto _ : state) {
        for (const QByteArray &b : bodies) {
            // normaliseBody changes its argument in place, so each pass works on a fresh copy. The
            // copy is inside the timed loop.
            QByteArray text = b;
            normaliseBody(text);
            benchmark::DoNotOptimize(reachesWordThreshold(wordScore(text, c.lists), text.size(), 10));
        }
    }
    finish(state, c.messages.size());
}
BENCHMARK(BM_WordScoring)->Unit(benchmark::kMillisecond);

void BM_LoadWordLists(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(loadWordLists(c.folder.path()));
    // Here msgs/s counts list loads per second, one per iteration.
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadWordLists)->Unit(benchmark::kMicrosecond);

// What the chain does per message, from the files on disk: read for the header, read for the
// body, read both word lists, normalise, score and run the two content tests.
void BM_AllFilterFunctionsFromFiles(benchmark::State &state)
{
    const Corpus &c = corpus();
    const QString now = QStringLiteral("12/16/2026 8:36:00 AM");
    std::size_t rejected = 0;
    for (auto _ : state) {
        // Reset each iteration, so the "rejected" counter reports a single pass over the corpus.
        rejected = 0;
        for (const QString &path : c.paths) {
            QFile f(path);
            // The open result is not checked.
            f.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(scanHeaders(f.readAll(), now));
            f.close();
            QFile g(path);
            g.open(QIODevice::ReadOnly);
            BodyExtraction body = extractBodyFrom(g.readAll());
            // The lists are loaded again for every message, as the chain does according to the
            // comment above.
            const LoadedWordLists lists = loadWordLists(c.folder.path());
            normaliseBody(body.texts.BodyText);
            const bool words = reachesWordThreshold(wordScore(body.texts.BodyText, lists.lists),
                                                    body.texts.BodyText.size(), 10);
            const bool scripts = hasScripts(body.texts.FlatBodyText);
            const bool offsite = hasOffsiteContent(body.texts.FlatBodyText);
            rejected += (words || scripts || offsite) ? 1 : 0;
        }
    }
    finish(state, c.paths.size());
    state.counters["rejected"] = double(rejected);
}
BENCHMARK(BM_AllFilterFunctionsFromFiles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
