#include "mail/ListFilters.h"

#include "mail/MailDatabase.h"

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

ListAdd addToList(MailDatabase &db, Table table, const QString &address, const QString &memo)
{
    const QString entry = normaliseListAddress(address);
    if (entry.isEmpty())
        return ListAdd::NoAddress;
    const auto added = db.addListEntryUnlessPresent(table, entry, trimSpaces(memo));
    if (!added)
        return ListAdd::Failed;
    return *added ? ListAdd::Added : ListAdd::Present;
}

} // namespace

bool isWhiteListed(MailDatabase &db, const QString &address)
{
    if (address.isEmpty())
        return false;
    return db.listMatches(Table::WhiteList, address, MailDatabase::Match::Whole).value_or(false);
}

bool isBlackListed(MailDatabase &db, const QString &address)
{
    return db.listMatches(Table::BlackList, address, MailDatabase::Match::Fragment).value_or(false);
}

bool isTrustedTopic(MailDatabase &db, const QString &subject)
{
    return db.listMatches(Table::Topics, subject, MailDatabase::Match::Fragment).value_or(false);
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

ListAdd addToWhiteList(MailDatabase &db, const QString &address, const QString &memo)
{
    return addToList(db, Table::WhiteList, address, memo);
}

ListAdd addToBlackList(MailDatabase &db, const QString &address, const QString &memo)
{
    return addToList(db, Table::BlackList, address, memo);
}

} // namespace ostrela
