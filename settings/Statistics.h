#pragma once

#include "settings/StatsRecord.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace ostrela {

class Context;

std::optional<StatsRecord> decodeStatsRecord(const QByteArray &bytes);
QByteArray encodeStatsRecord(const StatsRecord &record);

// The day as the statistics write it (the short date text).
QString shortDateText(const QDate &date);

// Loads stats.dat (or starts a new record dated `today`) and rolls the daily counters over.
void readStats(Context &ctx, const QDate &today = QDate::currentDate());
void writeStats(const Context &ctx);
// `size` is the message's Size text: its leading decimal number counts, anything else counts 0.
void countGood(Context &ctx, const QString &size);
void countSpam(Context &ctx, const QString &size);

// The statistics report of the configuration dialog, lines ended by CR LF.
QString statisticsReport(const StatsRecord &stats);

} // namespace ostrela
