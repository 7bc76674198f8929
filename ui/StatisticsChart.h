#pragma once

#include "mail/DailyCounts.h"

#include <QList>
#include <QWidget>

class QPainter;

namespace ostrela {

// The statistics of the last days as a bar chart: one bar per day, its good messages at the foot
// and its spam stacked on them, a scale of message counts on the left, the day of the month under
// every fifth bar and under today's, and a legend. Text, axes and background take the window's
// colours, so the chart wears the skin like the other controls; the two bar colours are its own.
// Pointing at a bar shows that day's counts and bytes.
class StatisticsChart : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsChart(QWidget *parent = nullptr);

    // The days to show, oldest first (lastDays gives them).
    void setDays(QList<DayCount> days);
    const QList<DayCount> &days() const { return m_days; }

    // The bar of the day at `pos`, or -1.
    int barAt(const QPoint &pos) const;
    // The text shown for one day.
    static QString dayText(const DayCount &day);

    QSize sizeHint() const override { return {360, 260}; }
    QSize minimumSizeHint() const override { return {220, 160}; }

    static const QColor goodColour;
    static const QColor spamColour;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect plotArea() const;
    // The colours' captions and the chart's title; the scale's lines and numbers; a bar a day, its
    // date under every fifth and the last.
    void paintLegend(QPainter &p, const QRect &plot, const QColor &ink, const QFontMetrics &metrics);
    void paintScale(QPainter &p, const QRect &plot, const QColor &ink, const QFontMetrics &metrics, double top);
    void paintBars(QPainter &p, const QRect &plot, const QColor &ink, const QFontMetrics &metrics, double top);

    QList<DayCount> m_days;
};

// The top of the scale for a largest bar of `most` messages: the next of 1, 2, 5 times a power of
// ten at or above it (5 for an empty chart).
double chartScaleTop(double most);

} // namespace ostrela
