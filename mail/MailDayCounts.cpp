#include "mail/MailDatabase.h"

namespace ostrela {

namespace {

const QString kCreate = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS DailyCounts (Day TEXT PRIMARY KEY NOT NULL, Good REAL NOT NULL DEFAULT 0, "
    "Spam REAL NOT NULL DEFAULT 0, GoodBytes REAL NOT NULL DEFAULT 0, SpamBytes REAL NOT NULL DEFAULT 0)");

QString dayText(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

} // namespace

bool MailDatabase::addDayCount(const QDate &day, bool spam, double bytes, Slot slot)
{
    if (!day.isValid())
        return fail(QStringLiteral("No day to count on."));
    if (!execBound(slot, kCreate))
        return false;
    // One statement: the row of the day is made or added to at once, never counted twice.
    const QString upsert = QStringLiteral(
        "INSERT INTO DailyCounts (Day, Good, Spam, GoodBytes, SpamBytes) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(Day) DO UPDATE SET Good = Good + excluded.Good, Spam = Spam + excluded.Spam, "
        "GoodBytes = GoodBytes + excluded.GoodBytes, SpamBytes = SpamBytes + excluded.SpamBytes");
    return execBound(slot, upsert,
                     {dayText(day), spam ? 0.0 : 1.0, spam ? 1.0 : 0.0, spam ? 0.0 : bytes, spam ? bytes : 0.0})
        .has_value();
}

std::optional<QList<DayCount>> MailDatabase::dayCounts(const QDate &first, const QDate &last, Slot slot)
{
    if (!execBound(slot, kCreate))
        return std::nullopt;
    auto q = execBound(slot,
                       QStringLiteral("SELECT Day, Good, Spam, GoodBytes, SpamBytes FROM DailyCounts "
                                      "WHERE Day >= ? AND Day <= ? ORDER BY Day"),
                       {dayText(first), dayText(last)});
    if (!q)
        return std::nullopt;
    QList<DayCount> days;
    while (q->next()) {
        DayCount count;
        count.day = QDate::fromString(q->value(0).toString(), Qt::ISODate);
        if (!count.day.isValid())
            continue;
        count.good = q->value(1).toDouble();
        count.spam = q->value(2).toDouble();
        count.goodBytes = q->value(3).toDouble();
        count.spamBytes = q->value(4).toDouble();
        days.append(count);
    }
    return days;
}

} // namespace ostrela
