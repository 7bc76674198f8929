#pragma once

#include "mail/DailyCounts.h"
#include "ui/SkinnedWindow.h"

namespace ostrela {

class StatisticsChart;

// The "Additional Information" window lc1 that "More Info" on the statistics tab opens: a fixed note
// in a read-only box, beside it the chart of the last days' good and spam mail, and "Exit". It wears
// the run's current skin; "Exit" and the skin's close button both unload it.
class AdditionalInfo : public SkinnedWindow {
    Q_OBJECT
public:
    // `days`: the days the chart shows, oldest first.
    AdditionalInfo(Context &ctx, QList<DayCount> days, QWidget *parent = nullptr);

    StatisticsChart *chart() const { return m_chart; }

private:
    StatisticsChart *m_chart = nullptr;
};

// The note the window shows, lines ended by CR LF.
extern const QString additionalInformationNote;

} // namespace ostrela
