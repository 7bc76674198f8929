#pragma once

#include <QString>

namespace ostrela {

// Good and spam counters, overall and for the current day, stored in stats.dat.
// Changed only through countGood and countSpam. Counts and byte sums are whole numbers in doubles.
struct StatsRecord {
    QString FirstStarted;
    double TotalMessages = 0;
    double TotalGood = 0;
    double TotalSpam = 0;
    double TotalGoodBytes = 0;
    double TotalSpamBytes = 0;
    QString Today;
    double TodayMessages = 0;
    double TodayGood = 0;
    double TodaySpam = 0;
    double TodayGoodBytes = 0;
    double TodaySpamBytes = 0;

    bool operator==(const StatsRecord &) const = default;
};

} // namespace ostrela
