#include "mail/ListFilters.h"

#include "mail/MailDatabase.h"

#include <QSqlQuery>

namespace ostrela {

namespace {

// Spaces only, as the lists have always trimmed; other blanks are part of the text.
QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// True when the statement, run with `text` bound, yields a row. A list that cannot be read
// matches nothing.
bool anyRow(Context &ctx, Table table, const QString &statement, const QString &text)
{
    MailDatabase &db = MailDatabase::of(ctx);
    QSqlDatabase conn = db.connection(Slot::Filter);
    if (!conn.isOpen())
        return false;
    QSqlQuery q(conn);
    q.setForwardOnly(true);
    q.prepare(statement.arg(tableName(table)));
    q.addBindValue(text);
    if (q.exec())
        return q.next();
    if (table == Table::Topics)
        db.openFilterTable(Table::Topics); // adds the table to a file made before it existed
    return false;
}

// The entry occurs in the text, ASCII letter case ignored like every comparison of the database.
// An empty entry is never taken to occur: it would match every message.
bool anyFragmentIn(Context &ctx, Table table, const QString &field, const QString &text)
{
    return anyRow(ctx, table,
                  QStringLiteral("SELECT 1 FROM %1 WHERE ") + field + QStringLiteral(" <> '' AND instr(lower(?), lower(")
                      + field + QStringLiteral(")) > 0 LIMIT 1"),
                  text.isNull() ? QString(0, QChar()) : text);
}

ListAdd addToList(Context &ctx, Table table, const QString &address, const QString &memo)
{
    const QString entry = normaliseListAddress(address);
    if (entry.isEmpty())
        return ListAdd::NoAddress;
    const auto added = MailDatabase::of(ctx).addListEntryUnlessPresent(table, entry, trimSpaces(memo));
    if (!added)
        return ListAdd::Failed;
    return *added ? ListAdd::Added : ListAdd::Present;
}

} // namespace

bool isWhiteListed(Context &ctx, const QString &address)
{
    if (address.isEmpty())
        return false;
    return anyRow(ctx, Table::WhiteList, QStringLiteral("SELECT 1 FROM %1 WHERE EmailAddress = ? LIMIT 1"), address);
}

bool isBlackListed(Context &ctx, const QString &address)
{
    return anyFragmentIn(ctx, Table::BlackList, QStringLiteral("EmailAddress"), address);
}

bool isTrustedTopic(Context &ctx, const QString &subject)
{
    return anyFragmentIn(ctx, Table::Topics, QStringLiteral("Subject"), subject);
}

QString normaliseListAddress(const QString &address)
{
    QString text = address;
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        text = text.mid(open + 1);
        const qsizetype close = text.indexOf(QLatin1Char('>'));
        if (close >= 0)
            text = text.left(close);
    }
    return trimSpaces(text);
}

ListAdd addToWhiteList(Context &ctx, const QString &address, const QString &memo)
{
    return addToList(ctx, Table::WhiteList, address, memo);
}

ListAdd addToBlackList(Context &ctx, const QString &address, const QString &memo)
{
    return addToList(ctx, Table::BlackList, address, memo);
}

} // namespace ostrela
