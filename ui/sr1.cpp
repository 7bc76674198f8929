/*
 * Builds the blacklist tester's window around a BlacklistTester, which owns the text panes and
 * runs the scan. The header box is bound both ways to its pane, the results and status panes show
 * through PaneView, and a hidden read-only line follows the mail-server pane. The buttons forward
 * to the tester: Go starts the scan, Whois passes the first selection found, and Exit unloads the
 * tester. The tester's signals drive the Go button's visibility and enabled state, hide the
 * window, and emit exited after an exit.
 */
#include "ui/sr1.h"

#include "base/TextPane.h"
#include "research/BlacklistTester.h"
#include "ui/PaneView.h"
#include "ui/TextBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrela {

namespace {

// Gives ToolWindow the size limits and the config fields that remember the tester's size.
SkinnedWindow::Layout testerLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 290;
    layout.minClientHeight = 400;
    layout.widthField = &ConfigRecord::TesterWidth;
    layout.heightField = &ConfigRecord::TesterHeight;
    layout.designSize = QSize(520, 560);
    return layout;
}

QString forDisplay(QString text)
{
    // Panes keep CR LF while the box shows LF only, so "a\r\nb" displays as "a\nb".
    return text.remove(u'\r');
}

QString withCrLf(const QString &text)
{
    QString lines = text;
    // The reverse step turns "a\nb" into "a\r\nb" before it is written into the pane.
    return lines.replace(u'\n', QStringLiteral("\r\n"));
}

// The header box edits its pane both ways: what the user types or pastes goes into the pane at once,
// and what the mail path writes there shows in the box.
void bindEditable(QPlainTextEdit *box, TextPane &pane)
{
    box->setPlainText(forDisplay(pane.text()));
    QObject::connect(&pane, &TextPane::changed, box, [box, &pane] {
        const QString shown = forDisplay(pane.text());
        // Comparing first stops a loop, because setPlainText fires textChanged; it also leaves the
        // user's cursor alone when nothing differs.
        if (box->toPlainText() != shown)
            box->setPlainText(shown);
    });
    QObject::connect(box, &QPlainTextEdit::textChanged, &pane, [box, &pane] {
        // The pane is written only when the box really differs, so a change that came from the
        // pane does not bounce back.
        if (forDisplay(pane.text()) != box->toPlainText())
            pane.setText(withCrLf(box->toPlainText()));
    });
}

} // namespace

sr1::sr1(Context &ctx, BlacklistTester &tester, std::function<void(const QString &)> openHelp, QWidget *parent)
    : ToolWindow(ctx, testerLayout(), parent), m_tester(tester), m_openHelp(std::move(openHelp))
{
    setObjectName(QStringLiteral("sr1"));
    setWindowTitle(QStringLiteral("Blacklist Tester"));
    buildControls();
}

void sr1::buildPanes(QWidget *area)
{
    const BlacklistTester::Panes &panes = m_tester.panes();
    m_headerBox = new TextBox(area);
    m_headerBox->setObjectName(QStringLiteral("Text1"));
    m_headerBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_headerBox->setPlaceholderText(QStringLiteral("IP addresses or the header of a message"));
    // The header box takes the pane's current text now and stays bound to it after that.
    bindEditable(m_headerBox, panes.header);
    m_resultsView = new PaneView(panes.results, area);
    m_resultsView->setObjectName(QStringLiteral("Text2"));
    m_statusView = new PaneView(panes.status, area);
    m_statusView->setObjectName(QStringLiteral("Text3"));
    m_mailServerBox = new QLineEdit(area);
    m_mailServerBox->setObjectName(QStringLiteral("Text4"));
    m_mailServerBox->setReadOnly(true);
    m_mailServerBox->setText(panes.mailServer.text());
    // The mail-server line stays hidden but keeps following its pane.
    m_mailServerBox->hide();
    connect(&panes.mailServer, &TextPane::changed, m_mailServerBox,
            [this, &panes] { m_mailServerBox->setText(panes.mailServer.text()); });
}

void sr1::followTester()
{
    connect(&m_tester, &BlacklistTester::goShownChanged, m_goButton, &QWidget::setVisible);
    connect(&m_tester, &BlacklistTester::runningChanged, m_goButton, [this](bool running) {
        m_goButton->setEnabled(!running);
    });
    connect(&m_tester, &BlacklistTester::hiddenByConfiguration, this, &QWidget::hide);
    connect(&m_tester, &BlacklistTester::unloaded, this, [this] {
        if (isExiting())
            emit exited();
    });
}

void sr1::buildControls()
{
    QWidget *area = picClientArea();
    buildPanes(area);

    m_goButton = button(QStringLiteral("Command1"), QStringLiteral("Go!"), area);
    // The start states are copied from the tester, because its signals only report later changes.
    m_goButton->setVisible(m_tester.isGoShown());
    m_goButton->setEnabled(!m_tester.isRunning());
    auto *whois = button(QStringLiteral("Command4"), QStringLiteral("Whois"), area);
    auto *help = button(QStringLiteral("Command3"), QStringLiteral("Help"), area);
    auto *exit = button(QStringLiteral("Command2"), QStringLiteral("Exit"), area);
    connect(m_goButton, &QPushButton::clicked, this, [this] { m_tester.go(); });
    connect(whois, &QPushButton::clicked, this, &sr1::pressWhois);
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_openHelp)
            m_openHelp(QStringLiteral("sr1"));
    });
    connect(exit, &QPushButton::clicked, this, &sr1::exitWindow);

    // Must run after m_goButton exists, because it connects to it.
    followTester();

    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);
    // The stretch factors share the height 2:3:2 between the header, results and status.
    column->addWidget(m_headerBox, 2);
    column->addWidget(m_resultsView, 3);
    column->addWidget(m_statusView, 2);
    column->addWidget(m_mailServerBox);
    auto *row = new QHBoxLayout;
    row->addWidget(m_goButton);
    row->addStretch();
    row->addWidget(whois);
    row->addWidget(help);
    row->addWidget(exit);
    column->addLayout(row);
}

void sr1::exitWindow()
{
    // beginExit refuses when an exit is already under way, for example on a second click.
    if (!beginExit())
        return;
    storeSizeAndSave();
    hide();
    // The tester says when it has unloaded: at once, or when its scan has ended.
    m_tester.unload();
}

QString sr1::selectedText() const
{
    // Results are checked first, then status, then the header; the first non-empty selection wins.
    const QPlainTextEdit *boxes[] = {m_resultsView, m_statusView, m_headerBox};
    for (const QPlainTextEdit *box : boxes) {
        QString selected = box->textCursor().selectedText();
        if (!selected.isEmpty())
            return selected.replace(QChar::ParagraphSeparator, u'\n');
    }
    return QString();
}

void sr1::pressWhois()
{
    // The tester receives an empty string when nothing is selected.
    m_tester.whois(selectedText());
}

} // namespace ostrela
