#pragma once

#include <QDate>
#include <QList>

namespace ostrela {

class Context;
class MailDatabase;

// One day of the statistics: the good and spam messages counted on it and their bytes.
struct DayCount {
    QDate day;
    double good = 0;
    double spam = 0;
    double goodBytes = 0;
    double spamBytes = 0;
    bool operator==(const DayCount &) const = default;
};

// The `days` days up to and including `today`, oldest first, each with its stored counts or with
// zeros when nothing was counted on it. Stored days outside the span are left out.
QList<DayCount> lastDays(const QList<DayCount> &stored, const QDate &today, int days = 30);

// From now on every count of the statistics (countGood, countSpam) is added to the row of the day
// it happens on in the mail database's DailyCounts as well. A count that cannot be written there is
// logged; the statistics in stats.dat are not touched by it.
void keepDailyCounts(Context &ctx, MailDatabase &database);

} // namespace ostrela
