#include "ui/AdditionalInfo.h"

#include "ui/StatisticsChart.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrela {

const QString additionalInformationNote = QStringLiteral(
    "CAUTION\r\n"
    "A sense of humor is required when reading this!\r\n"
    "\r\n"
    "Every spam that Ostrela turned away was made of bytes, and a byte, as any physicist will gladly "
    "tell you at length, is nothing but a small crowd of well-drilled electrons.\r\n"
    "\r\n"
    "Throwing electrons away is wasteful and, in some places, against the law. So the spam bytes you "
    "refused were not simply deleted: they were recycled back into the planet's electron cycle. There "
    "they are rinsed of their exclamation marks, stripped of their miracle cures and their long-lost "
    "uncles, sorted by charge and sent out again to do honest work.\r\n"
    "\r\n"
    "Some of them now light a reading lamp in a small library. Some keep a pacemaker ticking. A few "
    "hundred thousand run the timetable display of a branch-line railway station, where they are said "
    "to be very punctual. One particularly reformed batch carries the weather forecast.\r\n"
    "\r\n"
    "The figures under \"Spam bytes\" on the Statistics tab are therefore your personal contribution to "
    "a cleaner electron supply. Be proud of them. Tell your friends. Do not tell the spammers: they "
    "would only ask for their electrons back.\r\n"
    "\r\n"
    "No electrons were harmed in the filtering of your mail.\r\n");

AdditionalInfo::AdditionalInfo(Context &ctx, QList<DayCount> days, QWidget *parent)
    : SkinnedWindow(ctx, Layout{0, 0, nullptr, nullptr, QSize(820, 400)}, parent)
{
    setObjectName(QStringLiteral("lc1"));
    setWindowTitle(QStringLiteral("Additional Information"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *text = new QPlainTextEdit(picClientArea());
    text->setObjectName(QStringLiteral("Text1"));
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setBold(true);
    text->setFont(fixed);
    QString note = additionalInformationNote;
    text->setPlainText(note.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    auto *exit = new QPushButton(QStringLiteral("Exit"), picClientArea());
    exit->setObjectName(QStringLiteral("Command1"));
    connect(exit, &QPushButton::clicked, this, &QWidget::close);

    m_chart = new StatisticsChart(picClientArea());
    m_chart->setDays(std::move(days));

    auto *layout = new QVBoxLayout(picClientArea());
    layout->setContentsMargins(6, 6, 6, 6);
    auto *columns = new QHBoxLayout;
    columns->addWidget(text, 1);
    columns->addWidget(m_chart, 1);
    layout->addLayout(columns, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(exit);
    layout->addLayout(row);

    wearSkin();
}

} // namespace ostrela
