// The mail database's share of filtering one message: the list look-ups of the chain and the store,
// with 1,000 entries in each list; and the local POP3 server's listing and the purge over many rows.
#include "mail/ListFilters.h"
#include "tests/support/TestDatabase.h"
#include "mail/MailDatabase.h"
#include "settings/Context.h"
#include "base/Prompts.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace ostrela;

namespace {

struct Folder {
    QTemporaryDir dir;
    HeadlessPrompts prompts;
    std::unique_ptr<Context> ctx;
    explicit Folder(int listEntries)
    {
        ctx = std::make_unique<Context>(dir.path(), &prompts);
        MailDatabase &db = test::databaseOf(*ctx);
        db.ensureDatabase();
        for (int i = 0; i < listEntries; ++i) {
            addToWhiteList(test::databaseOf(*ctx), QStringLiteral("friend%1@company%1.example").arg(i), QStringLiteral("Friend %1").arg(i));
            addToBlackList(test::databaseOf(*ctx), QStringLiteral("spammer%1.example").arg(i), QString());
            db.addEmptyRecord(Table::Topics);
            db.updateField(Table::Topics, i + 1, QStringLiteral("Subject"), QStringLiteral("[list-%1]").arg(i));
        }
    }
};

MailRow messageRow(const QString &uri)
{
    MailRow row;
    row.FromAddress = QStringLiteral("stranger@nowhere.example");
    row.FromAlias = QStringLiteral("A Stranger");
    row.Topic = QStringLiteral("An ordinary subject line of moderate length");
    row.TimeDate = QStringLiteral("12/14/2003 12:34:56 PM");
    row.Size = 4321;
    row.URI = uri;
    return row;
}

// A message that passes every list test and is stored pending: the worst case of the list work.
void BM_ListTestsAndStore(benchmark::State &state)
{
    Folder f(1000);
    const QString uri = f.ctx->path(QStringLiteral("12_14_200345296.52.txt"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(isWhiteListed(test::databaseOf(*f.ctx), QStringLiteral("stranger@nowhere.example")));
        benchmark::DoNotOptimize(isWhiteListed(test::databaseOf(*f.ctx), QStringLiteral("bounce@nowhere.example")));
        benchmark::DoNotOptimize(isBlackListed(test::databaseOf(*f.ctx), QStringLiteral("stranger@nowhere.example")));
        benchmark::DoNotOptimize(isTrustedTopic(test::databaseOf(*f.ctx), QStringLiteral("An ordinary subject line of moderate length")));
        benchmark::DoNotOptimize(test::databaseOf(*f.ctx).insertMail(Table::PendingEmail, messageRow(uri)));
    }
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListTestsAndStore)->Unit(benchmark::kMicrosecond);

void BM_Store(benchmark::State &state)
{
    Folder f(0);
    const QString uri = f.ctx->path(QStringLiteral("12_14_200345296.52.txt"));
    for (auto _ : state)
        benchmark::DoNotOptimize(test::databaseOf(*f.ctx).insertMail(Table::ValidEmail, messageRow(uri)));
    state.counters["stores/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Store)->Unit(benchmark::kMicrosecond);

void BM_BlackListScan(benchmark::State &state)
{
    Folder f(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(isBlackListed(test::databaseOf(*f.ctx), QStringLiteral("stranger@nowhere.example")));
}
BENCHMARK(BM_BlackListScan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The local POP3 server fixes its message list once per session.
void BM_ListValidEmail(benchmark::State &state)
{
    Folder f(0);
    for (int i = 0; i < state.range(0); ++i)
        test::databaseOf(*f.ctx).insertMail(Table::ValidEmail, messageRow(f.ctx->path(QStringLiteral("m%1.txt").arg(i))));
    for (auto _ : state)
        benchmark::DoNotOptimize(test::databaseOf(*f.ctx).listMail(Table::ValidEmail));
}
BENCHMARK(BM_ListValidEmail)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A purge that finds every file in place: one look at the disk per row.
void BM_PurgeNothingToDo(benchmark::State &state)
{
    Folder f(0);
    for (int i = 0; i < state.range(0); ++i) {
        const QString uri = f.ctx->path(QStringLiteral("m%1.txt").arg(i));
        QFile file(uri);
        file.open(QIODevice::WriteOnly);
        test::databaseOf(*f.ctx).insertMail(Table::PendingEmail, messageRow(uri));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(test::databaseOf(*f.ctx).purgeMailTables());
}
BENCHMARK(BM_PurgeNothingToDo)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
