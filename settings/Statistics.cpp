#include "settings/Statistics.h"

#include "base/Cp1252.h"
#include "base/FileReplace.h"
#include "settings/RecordCodec.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace ostrela {

namespace {

const QString kStatsFile = QStringLiteral("stats.dat");
const QString kCrLf = QStringLiteral("\r\n");

template<typename Record, typename Visitor>
void visitStatsFields(Record &r, Visitor &v)
{
    v.text(r.FirstStarted);
    v.float64(r.TotalMessages);
    v.float64(r.TotalGood);
    v.float64(r.TotalSpam);
    v.float64(r.TotalGoodBytes);
    v.float64(r.TotalSpamBytes);
    v.text(r.Today);
    v.float64(r.TodayMessages);
    v.float64(r.TodayGood);
    v.float64(r.TodaySpam);
    v.float64(r.TodayGoodBytes);
    v.float64(r.TodaySpamBytes);
}

// Whole numbers print without a decimal point; doubles keep their 15 significant digits.
QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

void addLine(QString &out, const QString &label, const QString &value)
{
    out += label + value + kCrLf;
}

void addCounts(QString &out, double good, double spam, double goodBytes, double spamBytes)
{
    addLine(out, QStringLiteral("           Total email messages: "), numberText(good + spam));
    addLine(out, QStringLiteral("          Number of good emails: "), numberText(good));
    addLine(out, QStringLiteral("                Number of Spams: "), numberText(spam));
    addLine(out, QStringLiteral("      Percentage of spam emails: "), spamPercentText(spam, good));
    addLine(out, QStringLiteral("               Good email bytes: "), numberText(goodBytes));
    addLine(out, QStringLiteral("                     Spam bytes: "), numberText(spamBytes));
    addLine(out, QStringLiteral("       Percentage of spam bytes: "), spamPercentText(spamBytes, goodBytes));
    out += kCrLf;
}

void rollOver(StatsRecord &s, const QString &todayText)
{
    if (s.Today == todayText)
        return;
    s.Today = todayText;
    s.TodayMessages = s.TodayGood = s.TodaySpam = s.TodayGoodBytes = s.TodaySpamBytes = 0;
}

} // namespace

StatsDecodeResult decodeStatsRecordOver(const QByteArray &bytes, StatsRecord base)
{
    RecordReader reader(bytes);
    visitStatsFields(base, reader);
    return {std::move(base), reader.fieldsRead(), reader.complete()};
}

std::optional<StatsRecord> decodeStatsRecord(const QByteArray &bytes)
{
    StatsDecodeResult result = decodeStatsRecordOver(bytes, StatsRecord{});
    if (!result.complete)
        return std::nullopt;
    return std::move(result.record);
}

QByteArray encodeStatsRecord(const StatsRecord &record)
{
    RecordWriter writer;
    visitStatsFields(record, writer);
    return writer.bytes();
}

QString shortDateText(const QDate &date)
{
    const QString text = QLocale::system().toString(date, QLocale::ShortFormat);
    // The file holds windows-1252 text; a date the code page cannot hold would read back different
    // and roll the day over at every start.
    if (isCp1252Text(text))
        return text;
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

double sizeInBytes(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    const qsizetype start = i;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    if (i == start)
        return 0;
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

QString spamPercentText(double spam, double good)
{
    // No division without spam: with no mail at all there is nothing to divide by.
    double percent = 0;
    if (spam > 0)
        percent = spam / (good + spam) * 100;
    // Only a damaged file (negative counters) can push the share outside 0..100.
    if (!std::isfinite(percent) || percent < 0 || percent > 100)
        percent = 0;
    const long long hundredths = std::llround(percent * 100);
    const QString whole = QString::number(hundredths / 100).rightJustified(2, u'0');
    const QString fraction = QString::number(hundredths % 100).rightJustified(2, u'0');
    return whole + QLocale::system().decimalPoint() + fraction + u'%';
}

void readStats(Context &ctx, const QDate &today)
{
    const QString todayText = shortDateText(today);
    StatsRecord fresh;
    fresh.FirstStarted = todayText;
    fresh.Today = todayText;
    ctx.stats = fresh;

    const QString path = ctx.path(kStatsFile);
    if (QFile::exists(path)) {
        QByteArray bytes;
        QString error;
        if (!readWholeFile(path, &bytes, &error)) {
            ctx.log().write(QStringLiteral("Cannot read stats.dat: %1").arg(error) + kCrLf);
        } else {
            // Counters a damaged file no longer holds start from 0 and its missing dates from today;
            // everything read whole is kept.
            const StatsDecodeResult decoded = decodeStatsRecordOver(bytes, fresh);
            ctx.stats = decoded.record;
            if (!decoded.complete)
                ctx.log().write(QStringLiteral("stats.dat is damaged: the counters it no longer holds start from 0.") + kCrLf);
        }
    }
    rollOver(ctx.stats, todayText);
}

namespace {

void logStatsWriteFailure(const Context &ctx, const QString &error)
{
    ctx.log().write(QStringLiteral("Cannot write stats.dat: %1").arg(error) + kCrLf);
}

// A count happens once per filtered message: waiting for the disk, or replacing the file, each time
// would cost more than the rest of the message's filtering. The record is rewritten in place with one
// write, so a crash leaves the old counters or the new ones; the saves and the exit write synced.
void writeCountedStats(const Context &ctx)
{
    QString error;
    if (!overwriteRecordInPlace(ctx.path(kStatsFile), encodeStatsRecord(ctx.stats), &error))
        logStatsWriteFailure(ctx, error);
}

// The program and the command-line review both count into stats.dat. Before this process writes,
// counts another process wrote since this one last read or wrote the file are taken over, so that
// neither overwrites the other's; a file that does not hold a whole record is left to be rewritten.
void takeOverOtherCounts(Context &ctx)
{
    QByteArray bytes;
    QString error;
    const QString path = ctx.path(kStatsFile);
    if (!QFile::exists(path) || !readWholeFile(path, &bytes, &error))
        return;
    StatsDecodeResult stored = decodeStatsRecordOver(bytes, ctx.stats);
    if (!stored.complete || stored.record == ctx.stats)
        return;
    rollOver(stored.record, ctx.stats.Today);
    ctx.stats = stored.record;
}

} // namespace

void writeStats(Context &ctx)
{
    takeOverOtherCounts(ctx);
    QString error;
    if (!replaceRecordFile(ctx.path(kStatsFile), encodeStatsRecord(ctx.stats), &error))
        logStatsWriteFailure(ctx, error);
}

void countGood(Context &ctx, const QString &size)
{
    const double bytes = sizeInBytes(size);
    takeOverOtherCounts(ctx);
    StatsRecord &s = ctx.stats;
    s.TodayGood += 1;
    s.TotalGood += 1;
    s.TodayGoodBytes += bytes;
    s.TotalGoodBytes += bytes;
    writeCountedStats(ctx);
    emit ctx.counted(false, bytes);
}

void countSpam(Context &ctx, const QString &size)
{
    const double bytes = sizeInBytes(size);
    takeOverOtherCounts(ctx);
    StatsRecord &s = ctx.stats;
    s.TodaySpam += 1;
    s.TotalSpam += 1;
    s.TodaySpamBytes += bytes;
    s.TotalSpamBytes += bytes;
    writeCountedStats(ctx);
    emit ctx.counted(true, bytes);
}

QString statisticsReport(const StatsRecord &s)
{
    QString out;
    out += QStringLiteral("        ==== Overall Statistics ====") + kCrLf;
    addLine(out, QStringLiteral("             Date first started: "), s.FirstStarted);
    addCounts(out, s.TotalGood, s.TotalSpam, s.TotalGoodBytes, s.TotalSpamBytes);
    out += QStringLiteral("        ==== Today's Statistics ====") + kCrLf;
    addLine(out, QStringLiteral("                  Today 's date: "), s.Today);
    addCounts(out, s.TodayGood, s.TodaySpam, s.TodayGoodBytes, s.TodaySpamBytes);
    return out;
}

} // namespace ostrela
