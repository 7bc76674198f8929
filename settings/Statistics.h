#pragma once

#include "settings/StatsRecord.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace ostrela {

class Context;

// --- stats.dat codec (pure) -----------------------------------------------------------------
// One record from the start of `bytes` (84 bytes plus the two texts); later bytes are ignored.
// Returns nothing when the bytes end before the record does.
std::optional<StatsRecord> decodeStatsRecord(const QByteArray &bytes);
QByteArray encodeStatsRecord(const StatsRecord &record);
// Reads as much of a record as `bytes` holds over `base` (see decodeConfigRecordOver).
struct StatsDecodeResult {
    StatsRecord record;
    int fieldsRead = 0;
    bool complete = false;
};
StatsDecodeResult decodeStatsRecordOver(const QByteArray &bytes, StatsRecord base);

// The day as the statistics write it: the system locale's short date text (or yyyy-MM-dd when that
// text has characters windows-1252 cannot hold). A change of the locale's format makes the next
// readStats see a new day.
QString shortDateText(const QDate &date);

// Loads stats.dat (or starts a new record dated `today`, counters 0) and rolls the daily counters
// over when Today differs as text from `today`. Does not write the file. A file cut short keeps the
// fields read whole; missing counters are 0 and missing dates `today` (logged).
void readStats(Context &ctx, const QDate &today = QDate::currentDate());
// Writes the record from the file's first byte, keeping surplus bytes of a longer old file; the file
// is replaced whole by rename. A failure is logged.
//
// stats.dat may be counted into by another process (the command-line review beside a running
// program): before writing, writeStats, countGood and countSpam take over a whole record found in the
// file that differs from the one in memory, rolled over to the day in memory, so no count is lost.
void writeStats(Context &ctx);
// `size` is the message's Size text: its leading decimal number counts, anything else counts 0.
// Each adds one message and its bytes to today's and the overall counters, then rewrites the record
// over the start of stats.dat in place, with one write and without waiting for the disk (a crash
// leaves the old counters or the new ones; a power cut may lose the latest counts).
void countGood(Context &ctx, const QString &size);
void countSpam(Context &ctx, const QString &size);

// The bytes a message's Size text stands for: the digits after any leading spaces or tabs, up to the
// first other character; 0 when there are none (so "-5" and "" count 0).
double sizeInBytes(const QString &text);
// spam ÷ (good + spam) × 100 with the pattern "00.00" and "%", e.g. "25.00%", "05.00%", "100.00%";
// "00.00%" when spam is 0 (no division is made). The decimal separator is the system locale's.
QString spamPercentText(double spam, double good);

// The statistics report of the configuration dialog, lines ended by CR LF.
QString statisticsReport(const StatsRecord &stats);

} // namespace ostrela
