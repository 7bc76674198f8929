#include "ui/StatisticsChart.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ostrela {

const QColor StatisticsChart::goodColour(64, 168, 88);
const QColor StatisticsChart::spamColour(214, 58, 48);

namespace {

constexpr int kLegendHeight = 22;
constexpr int kMargin = 6;
constexpr int kTicks = 5;

QString bytesText(double bytes)
{
    return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

double chartScaleTop(double most)
{
    if (!(most > 0))
        return kTicks;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= most)
            return std::max(step * power, static_cast<double>(kTicks));
    }
    return 10 * power;
}

StatisticsChart::StatisticsChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chartDays"));
    setAutoFillBackground(true);
    setMouseTracking(true);
}

void StatisticsChart::setDays(QList<DayCount> days)
{
    m_days = std::move(days);
    update();
}

QString StatisticsChart::dayText(const DayCount &day)
{
    return QStringLiteral("%1\nGood: %2 (%3)\nSpam: %4 (%5)")
        .arg(QLocale().toString(day.day, QLocale::ShortFormat))
        .arg(day.good)
        .arg(bytesText(day.goodBytes))
        .arg(day.spam)
        .arg(bytesText(day.spamBytes));
}

QRect StatisticsChart::plotArea() const
{
    const QFontMetrics metrics(font());
    const int left = kMargin + metrics.horizontalAdvance(QStringLiteral("00000")) + 4;
    const int top = kMargin + kLegendHeight;
    const int bottom = kMargin + metrics.height() + 2;
    return QRect(left, top, std::max(width() - left - kMargin, 1), std::max(height() - top - bottom, 1));
}

int StatisticsChart::barAt(const QPoint &pos) const
{
    const QRect plot = plotArea();
    if (m_days.isEmpty() || !plot.contains(pos))
        return -1;
    const int index = static_cast<int>((pos.x() - plot.left()) * m_days.size() / double(plot.width()));
    return std::clamp(index, 0, static_cast<int>(m_days.size()) - 1);
}

void StatisticsChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor ink = palette().color(QPalette::WindowText);
    const QFontMetrics metrics(font());
    const QRect plot = plotArea();
    paintLegend(p, plot, ink, metrics);

    double most = 0;
    for (const DayCount &day : m_days)
        most = std::max(most, day.good + day.spam);
    const double top = chartScaleTop(most);
    paintScale(p, plot, ink, metrics, top);
    paintBars(p, plot, ink, metrics, top);
}

void StatisticsChart::paintLegend(QPainter &p, const QRect &plot, const QColor &ink, const QFontMetrics &metrics)
{
    int x = plot.left();
    const int legendY = kMargin;
    for (const auto &[colour, caption] : {std::pair{goodColour, QStringLiteral("Good")}, std::pair{spamColour, QStringLiteral("Spam")}}) {
        p.fillRect(QRect(x, legendY + 4, 12, 12), colour);
        p.setPen(ink);
        p.drawText(QPoint(x + 16, legendY + 4 + metrics.ascent() - 1), caption);
        x += 16 + metrics.horizontalAdvance(caption) + 14;
    }
    p.drawText(QRect(x, legendY, std::max(width() - x - kMargin, 0), 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Messages per day, last %1 days").arg(m_days.size()));
}

void StatisticsChart::paintScale(QPainter &p, const QRect &plot, const QColor &ink, const QFontMetrics &metrics,
                                 double top)
{
    // A faint line at each tick, its number on the left.
    QColor faint = ink;
    faint.setAlpha(60);
    for (int tick = 0; tick <= kTicks; ++tick) {
        const int y = plot.bottom() - static_cast<int>(std::lround(plot.height() * tick / double(kTicks)));
        p.setPen(tick == 0 ? ink : faint);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(ink);
        const QString label = QLocale().toString(top * tick / kTicks, 'g', 6);
        p.drawText(QRect(kMargin, y - metrics.height() / 2, plot.left() - kMargin - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
}

void StatisticsChart::paintBars(QPainter &p, const QRect &plot, const QColor &ink, const QFontMetrics &metrics,
                                double top)
{
    if (m_days.isEmpty())
        return;
    const double slot = plot.width() / double(m_days.size());
    const int barWidth = std::max(1, static_cast<int>(slot * 0.7));
    for (int i = 0; i < m_days.size(); ++i) {
        const DayCount &day = m_days.at(i);
        const int left = plot.left() + static_cast<int>(i * slot + (slot - barWidth) / 2);
        const int goodHeight = static_cast<int>(std::lround(plot.height() * day.good / top));
        const int spamHeight = static_cast<int>(std::lround(plot.height() * (day.good + day.spam) / top)) - goodHeight;
        if (goodHeight > 0)
            p.fillRect(QRect(left, plot.bottom() - goodHeight + 1, barWidth, goodHeight), goodColour);
        if (spamHeight > 0)
            p.fillRect(QRect(left, plot.bottom() - goodHeight - spamHeight + 1, barWidth, spamHeight), spamColour);
        const bool last = i == m_days.size() - 1;
        if (last || (m_days.size() - 1 - i) % 5 == 0) {
            p.setPen(ink);
            const QString label = QString::number(day.day.day());
            const int centre = left + barWidth / 2;
            const int half = metrics.horizontalAdvance(label) / 2 + 1;
            p.drawText(QRect(centre - half, plot.bottom() + 2, 2 * half, metrics.height()), Qt::AlignCenter, label);
        }
    }
}

bool StatisticsChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int bar = barAt(help->pos());
        if (bar >= 0)
            QToolTip::showText(help->globalPos(), dayText(m_days.at(bar)), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace ostrela
