#include "mail/MailDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ostrela {

namespace {

// The folding of the database's own comparisons (SQLite NOCASE): A-Z only.
QString foldedAscii(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

std::optional<qint64> dataVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

int cacheIndex(Table table)
{
    switch (table) {
    case Table::WhiteList: return 0;
    case Table::BlackList: return 1;
    case Table::Topics: return 2;
    default: return -1;
    }
}

} // namespace

bool MailDatabase::loadListCache(Table table, ListCache &cache)
{
    QSqlDatabase db = connection(Slot::Filter);
    if (!db.isOpen())
        return false;
    const auto version = dataVersion(db);
    if (!version)
        return fail(db.lastError().text());
    // data_version moves when another connection commits; this connection's own commits and a
    // reopened file are caught by changed() and the generation.
    if (cache.loaded && cache.generation == m_filterGeneration && cache.dataVersion == *version)
        return true;
    cache.loaded = false;
    const QString field = table == Table::Topics ? QStringLiteral("Subject") : QStringLiteral("EmailAddress");
    auto rows = runSelect(table, Slot::Filter, QStringLiteral("SELECT %1 FROM %2").arg(field, tableName(table)), true);
    if (!rows)
        return false;
    cache.entries.clear();
    while (rows->next()) {
        const QString entry = rows->value(0).toString();
        // An empty entry would be found in every text and so accept or reject every message.
        if (!entry.isEmpty())
            cache.entries.append(foldedAscii(entry));
    }
    cache.loaded = true;
    cache.generation = m_filterGeneration;
    cache.dataVersion = *version;
    return true;
}

std::optional<bool> MailDatabase::listMatches(Table table, const QString &text, Match how)
{
    const int index = cacheIndex(table);
    if (index < 0) {
        fail(QStringLiteral("%1 is not a list table.").arg(tableName(table)));
        return std::nullopt;
    }
    ListCache &cache = m_listCaches[index];
    if (!loadListCache(table, cache))
        return std::nullopt;
    const QString folded = foldedAscii(text);
    for (const QString &entry : std::as_const(cache.entries)) {
        if (how == Match::Whole ? folded == entry : folded.contains(entry))
            return true;
    }
    return false;
}

} // namespace ostrela
