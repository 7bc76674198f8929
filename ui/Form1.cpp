#include "ui/Form1.h"

#include "settings/Context.h"
#include "ui/ProgramIcon.h"
#include "ui/PaneView.h"
#include "ui/PictureBox.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrela {

namespace {

SkinnedWindow::Layout monitorLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 300;
    layout.minClientHeight = 300;
    layout.widthField = &ConfigRecord::MonitorWidth;
    layout.heightField = &ConfigRecord::MonitorHeight;
    layout.designSize = QSize(480, 420);
    return layout;
}

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumSize(80, 28);
    return b;
}

// The program's emblem as the window's decoration.
PictureBox *emblemPicture(QWidget *area)
{
    auto *picture = new PictureBox(area);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setFixedSize(32, 32);
    QImage emblem(32, 32, QImage::Format_ARGB32_Premultiplied);
    emblem.fill(Qt::transparent);
    {
        QPainter painter(&emblem);
        painter.drawPixmap(0, 0, programIcon().pixmap(32, 32));
    }
    picture->setImage(emblem);
    return picture;
}

} // namespace

Form1::Form1(Context &ctx, std::function<void(const QString &)> openHelp, QWidget *parent)
    : SkinnedWindow(ctx, monitorLayout(), parent), m_openHelp(std::move(openHelp))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Email Server Monitor"));
    buildControls();
}

void Form1::showDownload(int done, int count)
{
    if (count <= 0) {
        m_downloadBar->hide();
        m_stopButton->hide();
        return;
    }
    if (m_downloadBar->isHidden() || done == 0) {
        m_stopButton->setEnabled(true);
        m_downloadBar->show();
        m_stopButton->show();
    }
    m_downloadBar->setRange(0, count);
    m_downloadBar->setValue(done);
}

void Form1::buildDownloadControls(QWidget *area)
{
    // A download's progress, shown while one runs.
    m_downloadBar = new QProgressBar(area);
    m_downloadBar->setObjectName(QStringLiteral("prgDownload"));
    m_downloadBar->setFormat(QStringLiteral("Downloading %v of %m"));
    m_downloadBar->hide();
    m_stopButton = button(QStringLiteral("cmdStopDownload"), QStringLiteral("Stop"), area);
    m_stopButton->setToolTip(QStringLiteral("Stop after the messages being fetched; the rest stay on the server "
                                            "for the next check."));
    m_stopButton->hide();
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        m_stopButton->setEnabled(false);
        if (m_stopDownload)
            m_stopDownload();
    });
}

void Form1::buildControls()
{
    QWidget *area = picClientArea();
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);

    auto *upstreamLabel = new QLabel(QStringLiteral("From Upstream"), area);
    upstreamLabel->setObjectName(QStringLiteral("Label1"));
    m_upstreamView = new PaneView(context().upstreamPane, area);
    m_upstreamView->setObjectName(QStringLiteral("Text1"));
    auto *downstreamLabel = new QLabel(QStringLiteral("From Downstream"), area);
    downstreamLabel->setObjectName(QStringLiteral("Label2"));
    m_downstreamView = new PaneView(context().downstreamPane, area);
    m_downstreamView->setObjectName(QStringLiteral("Text2"));
    column->addWidget(upstreamLabel);
    column->addWidget(m_upstreamView, 1);
    column->addWidget(downstreamLabel);
    column->addWidget(m_downstreamView, 1);

    PictureBox *picture = emblemPicture(area);

    auto *manualTest = button(QStringLiteral("Command1"), QStringLiteral("Manual Test"), area);
    manualTest->hide();
    auto *help = button(QStringLiteral("Command3"), QStringLiteral("Help"), area);
    auto *exit = button(QStringLiteral("Command2"), QStringLiteral("Exit"), area);
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_openHelp)
            m_openHelp(QStringLiteral("form1"));
    });
    connect(exit, &QPushButton::clicked, this, &QWidget::hide);

    buildDownloadControls(area);

    auto *row = new QHBoxLayout;
    row->addWidget(picture);
    row->addWidget(m_downloadBar, 1);
    row->addWidget(m_stopButton);
    row->addStretch();
    row->addWidget(manualTest);
    row->addWidget(help);
    row->addWidget(exit);
    column->addLayout(row);
}

void Form1::showInFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// The window carries the run's connections: it is never closed, only hidden.
void Form1::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

} // namespace ostrela
