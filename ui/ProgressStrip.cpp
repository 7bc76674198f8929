#include "ui/ProgressStrip.h"

#include "base/WorkProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace ostrela {

ProgressStrip::ProgressStrip(WorkProgress &progress, const QString &stopTip, QWidget *parent)
    : QWidget(parent), m_progress(progress), m_what(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    m_what->setObjectName(QStringLiteral("lblWork"));
    m_bar->setObjectName(QStringLiteral("prgWork"));
    m_stop->setObjectName(QStringLiteral("cmdStopWork"));
    m_stop->setToolTip(stopTip);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_what);
    row->addWidget(m_bar, 1);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_progress.requestStop(); });
    connect(&m_progress, &WorkProgress::changed, this, &ProgressStrip::follow);
    follow();
}

void ProgressStrip::follow()
{
    if (!m_progress.running()) {
        hide();
        return;
    }
    m_what->setText(m_progress.what());
    const bool share = m_progress.measure() == WorkProgress::Measure::Thousandths;
    m_bar->setFormat(share ? QStringLiteral("%p%") : QStringLiteral("%v of %m"));
    m_bar->setRange(0, int(qMax<qint64>(m_progress.total(), 0)));
    m_bar->setValue(int(qBound<qint64>(0, m_progress.done(), m_progress.total())));
    m_stop->setVisible(m_progress.stoppable());
    // Once asked, the stop cannot be asked again; the line goes when the work has ended.
    m_stop->setEnabled(!m_progress.stopRequested());
    m_stop->setText(m_progress.stopRequested() ? QStringLiteral("Stopping...") : QStringLiteral("Stop"));
    show();
}

} // namespace ostrela
