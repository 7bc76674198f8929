#include "app/ReviewCommands.h"

#include "base/Cp1252.h"
#include "base/Prompts.h"
#include "app/ReviewTable.h"
#include "mail/Dnsbl.h"
#include "mail/FilterChain.h"
#include "mail/MailDatabase.h"
#include "mail/MailSchema.h"
#include "mail/Resolver.h"
#include "manager/FieldText.h"
#include "manager/MessageText.h"
#include "manager/RecordOperations.h"
#include "settings/Context.h"
#include "settings/Settings.h"
#include "settings/Statistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <memory>
#include <optional>

namespace ostrela {

namespace {

struct CommandSpec {
    const char *name;
    bool needsTable;
    bool takesIds;
    bool changes;
};

const CommandSpec commands[] = {
    {"list", true, false, false},    {"show", true, true, false},     {"validate", true, true, true},
    {"trust", true, true, true},     {"delete", true, true, true},    {"block", true, true, true},
    {"retest", true, true, true},    {"archive", true, true, true},   {"compact", false, false, true},
};

const CommandSpec *findCommand(const QString &word)
{
    for (const CommandSpec &c : commands)
        if (word == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// The review's name of a table, and the table names themselves.
std::optional<Table> reviewTable(const QString &word)
{
    static const QHash<QString, Table> names{
        {QStringLiteral("pending"), Table::PendingEmail}, {QStringLiteral("rejected"), Table::RejectedEmail},
        {QStringLiteral("accepted"), Table::ValidEmail},  {QStringLiteral("whitelist"), Table::WhiteList},
        {QStringLiteral("blacklist"), Table::BlackList},  {QStringLiteral("topics"), Table::Topics},
    };
    const auto found = names.constFind(word.toLower());
    if (found != names.cend())
        return *found;
    const std::optional<Table> table = tableFromName(word);
    if (table && (isMailTable(*table) || *table == Table::WhiteList || *table == Table::BlackList || *table == Table::Topics))
        return table;
    return std::nullopt;
}

QString reviewName(Table table)
{
    switch (table) {
    case Table::PendingEmail:
        return QStringLiteral("pending");
    case Table::RejectedEmail:
        return QStringLiteral("rejected");
    case Table::ValidEmail:
        return QStringLiteral("accepted");
    case Table::WhiteList:
        return QStringLiteral("whitelist");
    case Table::BlackList:
        return QStringLiteral("blacklist");
    case Table::Topics:
        return QStringLiteral("topics");
    default:
        return tableName(table);
    }
}

// The engine's refusal in the user's words where a running program is the likely cause.
QString databaseError(const QString &engineText)
{
    if (engineText.contains(QLatin1String("locked"), Qt::CaseInsensitive)
        || engineText.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return QStringLiteral("the mail database is busy (Ostrela is writing to it right now); try again in a moment");
    return engineText;
}

// One run of a command: the context, the database and the operations on one program folder.
class Review {
public:
    Review(ReviewRequest request, QTextStream &out, QTextStream &err)
        : m_request(std::move(request)), m_out(out), m_err(err), m_ctx(m_request.folder, &m_prompts), m_db(m_ctx.programFolder()),
          m_operations(m_ctx, m_db)
    {
        keepDailyCounts(m_ctx, m_db);
    }

    QCoro::Task<int> run();

private:
    int usage(const QString &text)
    {
        m_err << "ostrela: " << text << "\n" << "ostrela: see ostrela --help for the review commands.\n";
        m_err.flush();
        return 2;
    }
    void fail(const QString &text)
    {
        m_err << "ostrela: " << text << "\n";
        m_err.flush();
        m_failed = true;
    }
    void say(const QString &text)
    {
        m_out << text << "\n";
        m_out.flush();
    }

    std::optional<QList<RecordKey>> keysFor(Table table, const QStringList &ids);
    QString describe(Table table, const RecordKey &key);
    int list(Table table);
    int show(Table table, const RecordKey &key);
    QCoro::Task<> act(const QString &command, Table table, const QList<RecordKey> &keys);
    void archive(Table table, const QString &zipPath, const QList<RecordKey> &keys);
    int compact();
    bool loadSettingsFor(const QString &command);

    ReviewRequest m_request;
    QTextStream &m_out;
    QTextStream &m_err;
    HeadlessPrompts m_prompts;
    Context m_ctx;
    MailDatabase m_db;
    RecordOperations m_operations;
    bool m_failed = false;
};

std::optional<QList<RecordKey>> Review::keysFor(Table table, const QStringList &ids)
{
    const std::optional<QList<RecordKey>> all = m_db.recordKeys(table);
    if (!all) {
        fail(QStringLiteral("cannot read %1: %2").arg(tableName(table), databaseError(m_db.lastError())));
        return std::nullopt;
    }
    if (m_request.all)
        return all;
    QHash<qint64, RecordKey> byRowid;
    for (const RecordKey &key : *all)
        byRowid.insert(key.rowid, key);
    QList<RecordKey> keys;
    for (const QString &id : ids) {
        bool ok = false;
        const qint64 rowid = id.toLongLong(&ok);
        if (!ok || rowid <= 0) {
            fail(QStringLiteral("\"%1\" is not a record number; `ostrela list %2` shows them.").arg(id, reviewName(table)));
            continue;
        }
        const auto found = byRowid.constFind(rowid);
        if (found == byRowid.cend()) {
            fail(QStringLiteral("%1 has no record %2.").arg(reviewName(table)).arg(rowid));
            continue;
        }
        keys.append(*found);
    }
    return keys;
}

// "pending 12 (alice@example.com: Subject)" for the lines that say what was done.
QString Review::describe(Table table, const RecordKey &key)
{
    QString text = reviewName(table) + u' ' + QString::number(key.rowid);
    const std::optional<QVariantList> values = m_operations.record(table, key);
    if (!values)
        return text;
    const QString first = values->value(0).toString();
    if (isMailTable(table))
        return text + QStringLiteral(" (%1: %2)").arg(first, values->value(2).toString());
    return text + QStringLiteral(" (%1)").arg(first);
}

int Review::list(Table table)
{
    std::optional<QSqlQuery> query = m_db.openManagerTable(table, true);
    if (!query) {
        fail(QStringLiteral("cannot read %1: %2").arg(tableName(table), databaseError(m_db.lastError())));
        return 1;
    }
    ReviewTable rows(table);
    while (query->next()) {
        QVariantList values;
        for (int i = 1; i <= fieldNames(table).size(); ++i)
            values.append(query->value(i));
        rows.add(query->value(0).toLongLong(), values);
    }
    switch (m_request.format) {
    case ReviewRequest::Format::Table:
        m_out << rows.text();
        break;
    case ReviewRequest::Format::Tsv:
        m_out << rows.tabSeparated();
        break;
    case ReviewRequest::Format::Json:
        m_out << rows.json();
        break;
    }
    m_out.flush();
    return 0;
}

int Review::show(Table table, const RecordKey &key)
{
    const std::optional<QVariantList> values = m_operations.record(table, key);
    if (!values) {
        fail(QStringLiteral("%1 has no record %2.").arg(reviewName(table)).arg(key.rowid));
        return 1;
    }
    const QString file = m_operations.messageFile(table, key);
    QByteArray message;
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            message = storedMessageText(f.readAll());
        else
            fail(QStringLiteral("cannot read %1: %2").arg(file, f.errorString()));
    } else if (isMailTable(table)) {
        fail(QStringLiteral("the message file of %1 %2 is gone: %3")
                 .arg(reviewName(table))
                 .arg(key.rowid)
                 .arg(values->value(5).toString()));
    }
    ReviewTable one(table);
    one.add(key.rowid, *values);
    if (m_request.format == ReviewRequest::Format::Json) {
        m_out << one.jsonRecord(0, fromCp1252(message));
        m_out.flush();
    } else {
        m_out << one.fieldLines(0) << "\n";
        m_out.flush();
        // The message goes out as its bytes, exactly as the mail program would receive them.
        if (QIODevice *device = m_out.device())
            device->write(message);
        else
            m_out << fromCp1252(message);
    }
    return m_failed ? 1 : 0;
}

QCoro::Task<> Review::act(const QString &command, Table table, const QList<RecordKey> &keys)
{
    const bool mailOnly = command != QLatin1String("delete");
    if (mailOnly && !isMailTable(table)) {
        fail(QStringLiteral("%1 works on mail (pending, rejected, accepted), not on %2.").arg(command, reviewName(table)));
        co_return;
    }
    if ((command == QLatin1String("validate") || command == QLatin1String("trust")) && table == Table::ValidEmail) {
        fail(QStringLiteral("accepted mail is validated already."));
        co_return;
    }
    std::unique_ptr<SystemResolver> resolver;
    std::unique_ptr<Dnsbl> dnsbl;
    std::unique_ptr<FilterChain> chain;
    if (command == QLatin1String("retest")) {
        resolver = std::make_unique<SystemResolver>();
        dnsbl = std::make_unique<Dnsbl>(m_ctx, *resolver);
        chain = std::make_unique<FilterChain>(m_ctx, m_db, *dnsbl);
    }
    for (const RecordKey &key : keys) {
        const QString what = describe(table, key);
        OperationResult result;
        QString done;
        if (command == QLatin1String("validate") || command == QLatin1String("trust")) {
            const bool trust = command == QLatin1String("trust");
            result = m_operations.validate(table, key, trust);
            done = trust ? QStringLiteral("validated, sender trusted: ") : QStringLiteral("validated: ");
        } else if (command == QLatin1String("delete")) {
            result = m_operations.deleteRecords(table, {key});
            done = QStringLiteral("deleted: ");
        } else if (command == QLatin1String("block")) {
            result = m_operations.deleteAndBlacklist(table, key);
            done = QStringLiteral("deleted, sender blocked: ");
        } else {
            auto retesting = m_operations.retest(table, key, *chain);
            result = co_await std::move(retesting);
            done = QStringLiteral("retested: ");
            if (result.done())
                done = result.filedIn ? QStringLiteral("retested, now %1: ").arg(reviewName(*result.filedIn))
                                      : QStringLiteral("retested, deleted by the filters: ");
        }
        if (result.failed())
            fail(QStringLiteral("%1: %2").arg(what, databaseError(result.error)));
        else if (!result.done())
            fail(QStringLiteral("%1: nothing to do (the record changed meanwhile, or it has no message file).").arg(what));
        else
            say(done + what);
    }
    if (chain)
        chain->releaseFiled();
}

void Review::archive(Table table, const QString &zipPath, const QList<RecordKey> &keys)
{
    if (!isMailTable(table)) {
        fail(QStringLiteral("archive works on mail (pending, rejected, accepted), not on %1.").arg(reviewName(table)));
        return;
    }
    const QString zip = QFileInfo(zipPath).absoluteFilePath();
    ArchiveResult archived;
    OperationResult deletion;
    if (m_request.andDelete) {
        const RecordOperations::ArchiveAndDelete outcome = m_operations.archiveAndDelete(table, keys, zip);
        archived = outcome.archive;
        deletion = outcome.deletion;
    } else {
        archived = m_operations.archive(table, keys, zip);
    }
    for (const QString &missing : std::as_const(archived.missing))
        fail(QStringLiteral("not archived, the file is gone: %1").arg(missing));
    if (!archived.failedFile.isEmpty()) {
        fail(QStringLiteral("the archive %1 was not written: %2: %3%4")
                 .arg(zip, archived.failedFile, archived.reason,
                      m_request.andDelete ? QStringLiteral(" Nothing was deleted.") : QString()));
        return;
    }
    say(QStringLiteral("archived %1 message(s) into %2").arg(archived.added).arg(zip));
    if (deletion.failed())
        fail(QStringLiteral("the records were archived but not deleted: %1").arg(databaseError(deletion.error)));
    else if (m_request.andDelete)
        say(QStringLiteral("deleted %1 record(s) of %2").arg(deletion.records).arg(reviewName(table)));
}

int Review::compact()
{
    const PurgeReport report = m_operations.compact(false);
    say(QStringLiteral("compacted: %1 record(s) marked deleted removed with their files, %2 record(s) without a "
                       "file dropped, %3 path(s) mended")
            .arg(report.markedRemoved)
            .arg(report.orphansDropped)
            .arg(report.urisMended));
    return 0;
}

bool Review::loadSettingsFor(const QString &command)
{
    const bool firstRun = !QFileInfo::exists(m_ctx.path(QStringLiteral("config.dat")));
    if (firstRun) {
        if (command == QLatin1String("retest")) {
            fail(QStringLiteral("%1 holds no settings (config.dat), which the filters need.").arg(m_request.folder));
            return false;
        }
        readStats(m_ctx);
        return true;
    }
    loadSettings(m_ctx);
    return true;
}

QCoro::Task<int> Review::run()
{
    const QStringList &words = m_request.words;
    const CommandSpec *spec = words.isEmpty() ? nullptr : findCommand(words.first());
    if (!spec)
        co_return usage(QStringLiteral("unknown command \"%1\".").arg(words.value(0)));
    const QString command = words.first();
    if (!QFileInfo::exists(m_db.filePath()))
        co_return usage(QStringLiteral("%1 holds no mail database (Ostrela.mdb).").arg(m_request.folder));

    std::optional<Table> table;
    QStringList rest = words.mid(1);
    if (spec->needsTable) {
        if (rest.isEmpty())
            co_return usage(QStringLiteral("%1 needs a table: pending, rejected, accepted, whitelist, blacklist or topics.").arg(command));
        table = reviewTable(rest.takeFirst());
        if (!table)
            co_return usage(QStringLiteral("\"%1\" is not a table: pending, rejected, accepted, whitelist, blacklist or topics.")
                                .arg(words.at(1)));
    }
    QString zipPath;
    if (command == QLatin1String("archive")) {
        if (rest.isEmpty())
            co_return usage(QStringLiteral("archive needs the zip file to write."));
        zipPath = rest.takeFirst();
    }
    if (spec->takesIds && rest.isEmpty() && !m_request.all)
        co_return usage(QStringLiteral("%1 needs the number of a record (or --all).").arg(command));
    if (!spec->takesIds && !rest.isEmpty())
        co_return usage(QStringLiteral("%1 takes no more arguments; \"%2\" is one too many.").arg(command, rest.first()));
    if (command == QLatin1String("show") && (rest.size() != 1 || m_request.all))
        co_return usage(QStringLiteral("show takes exactly one record number."));

    if (spec->changes && !loadSettingsFor(command))
        co_return 1;
    if (command == QLatin1String("compact"))
        co_return compact();
    if (command == QLatin1String("list"))
        co_return list(*table);

    const std::optional<QList<RecordKey>> keys = keysFor(*table, rest);
    if (!keys)
        co_return 1;
    if (command == QLatin1String("show")) {
        if (keys->isEmpty())
            co_return 1;
        co_return show(*table, keys->first());
    }
    if (command == QLatin1String("archive"))
        archive(*table, zipPath, *keys);
    else {
        auto acting = act(command, *table, *keys);
        co_await std::move(acting);
    }
    co_return m_failed ? 1 : 0;
}

} // namespace

bool isReviewCommand(const QString &word)
{
    return findCommand(word) != nullptr;
}

QString reviewHelpText()
{
    return QStringLiteral(
        "Review commands (work on the program folder, whether Ostrela runs on it or not):\n"
        "  list TABLE               the records of TABLE: pending, rejected, accepted,\n"
        "                           whitelist, blacklist or topics\n"
        "  show TABLE ID            one record and its message\n"
        "  validate TABLE ID...     deliver pending or rejected mail to the mail program\n"
        "  trust TABLE ID...        validate, and add the sender to the white list\n"
        "  delete TABLE ID...       delete records (and their message files)\n"
        "  block TABLE ID...        delete, and add the sender to the black list\n"
        "  retest TABLE ID...       run messages through the filters again\n"
        "  archive TABLE ZIP ID...  copy the message files into the zip archive ZIP\n"
        "                           (with --delete: then delete the records)\n"
        "  compact                  remove records marked deleted or whose file is gone\n"
        "IDs are the numbers in the first column of `list`; --all means every record of TABLE.\n"
        "Exit status: 0 done, 1 something could not be done (said on stderr), 2 wrong command line.\n");
}

QCoro::Task<int> runReview(ReviewRequest request, QTextStream &out, QTextStream &err)
{
    Review review(std::move(request), out, err);
    auto running = review.run();
    co_return co_await std::move(running);
}

namespace {

QCoro::Task<> reviewThenQuit(ReviewRequest request, QTextStream &out, QTextStream &err)
{
    auto running = runReview(std::move(request), out, err);
    const int status = co_await std::move(running);
    out.flush();
    err.flush();
    QCoreApplication::exit(status);
}

} // namespace

int execReview(ReviewRequest request)
{
    QFile stdOut;
    QFile stdErr;
    stdOut.open(stdout, QIODevice::WriteOnly);
    stdErr.open(stderr, QIODevice::WriteOnly);
    QTextStream out(&stdOut);
    QTextStream err(&stdErr);
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [&request, &out, &err] { reviewThenQuit(std::move(request), out, err); });
    return QCoreApplication::exec();
}

} // namespace ostrela
