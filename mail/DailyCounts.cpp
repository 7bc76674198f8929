/*
 * Turns stored daily statistics into a gap-free span of days, and writes each statistics count
 * from the context into the database row of the current day.
 */
#include "mail/DailyCounts.h"

#include "mail/MailDatabase.h"
#include "settings/Context.h"

#include <QHash>

namespace ostrela {

QList<DayCount> lastDays(const QList<DayCount> &stored, const QDate &today, int days)
{
    QHash<QDate, DayCount> byDay;
    for (const DayCount &count : stored)
        byDay.insert(count.day, count);
    QList<DayCount> span;
    // With days = 3 and today the 10th, back runs 2, 1, 0, giving the 8th, 9th and 10th, oldest
    // first.
    for (int back = days - 1; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        // A day with no stored row gets a default DayCount, all zeros.
        DayCount count = byDay.value(day);
        count.day = day;
        span.append(count);
    }
    return span;
}

void keepDailyCounts(Context &ctx, MailDatabase &database)
{
    // The database is the connection's context object, so the connection ends when the database is
    // destroyed.
    QObject::connect(&ctx, &Context::counted, &database, [&ctx, &database](bool spam, double bytes) {
        if (!database.addDayCount(QDate::currentDate(), spam, bytes))
            ctx.log().write(QStringLiteral("The count of the day cannot be stored: ") + database.lastError() +
                            QStringLiteral("\r\n"));
    });
}

} // namespace ostrela
