#include "ui/sr1.h"

#include "base/TextPane.h"
#include "research/BlacklistTester.h"
#include "ui/PaneView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrela {

namespace {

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

// The header box keeps a right press for its edit menu, as the results and status boxes do: it
// does not reach the client area, where it would show the server monitor.
class HeaderBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QPlainTextEdit::mousePressEvent(event);
    }
};

QString forDisplay(QString text)
{
    return text.remove(u'\r');
}

QString withCrLf(const QString &text)
{
    QString lines = text;
    return lines.replace(u'\n', QStringLiteral("\r\n"));
}

// The header box edits its pane both ways: what the user types or pastes goes into the pane at once,
// and what the mail path writes there shows in the box.
void bindEditable(QPlainTextEdit *box, TextPane &pane)
{
    box->setPlainText(forDisplay(pane.text()));
    QObject::connect(&pane, &TextPane::changed, box, [box, &pane] {
        const QString shown = forDisplay(pane.text());
        if (box->toPlainText() != shown)
            box->setPlainText(shown);
    });
    QObject::connect(box, &QPlainTextEdit::textChanged, &pane, [box, &pane] {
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

void sr1::buildControls()
{
    QWidget *area = picClientArea();
    const BlacklistTester::Panes &panes = m_tester.panes();

    m_text1 = new HeaderBox(area);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text1->setPlaceholderText(QStringLiteral("IP addresses or the header of a message"));
    bindEditable(m_text1, panes.header);
    m_text2 = new PaneView(panes.results, area);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text3 = new PaneView(panes.status, area);
    m_text3->setObjectName(QStringLiteral("Text3"));
    m_text4 = new QLineEdit(area);
    m_text4->setObjectName(QStringLiteral("Text4"));
    m_text4->setReadOnly(true);
    m_text4->setText(panes.mailServer.text());
    m_text4->hide();
    connect(&panes.mailServer, &TextPane::changed, m_text4,
            [this, &panes] { m_text4->setText(panes.mailServer.text()); });

    m_command1 = button(QStringLiteral("Command1"), QStringLiteral("Go!"), area);
    m_command1->setVisible(m_tester.isGoShown());
    m_command1->setEnabled(!m_tester.isRunning());
    auto *whois = button(QStringLiteral("Command4"), QStringLiteral("Whois"), area);
    auto *help = button(QStringLiteral("Command3"), QStringLiteral("Help"), area);
    auto *exit = button(QStringLiteral("Command2"), QStringLiteral("Exit"), area);
    connect(m_command1, &QPushButton::clicked, this, [this] { m_tester.go(); });
    connect(whois, &QPushButton::clicked, this, &sr1::pressWhois);
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_openHelp)
            m_openHelp(QStringLiteral("sr1"));
    });
    connect(exit, &QPushButton::clicked, this, &sr1::exitWindow);

    connect(&m_tester, &BlacklistTester::goShownChanged, m_command1, &QWidget::setVisible);
    connect(&m_tester, &BlacklistTester::runningChanged, m_command1, [this](bool running) {
        m_command1->setEnabled(!running);
    });
    connect(&m_tester, &BlacklistTester::hiddenByConfiguration, this, &QWidget::hide);
    connect(&m_tester, &BlacklistTester::unloaded, this, [this] {
        if (isExiting())
            emit exited();
    });

    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);
    column->addWidget(m_text1, 2);
    column->addWidget(m_text2, 3);
    column->addWidget(m_text3, 2);
    column->addWidget(m_text4);
    auto *row = new QHBoxLayout;
    row->addWidget(m_command1);
    row->addStretch();
    row->addWidget(whois);
    row->addWidget(help);
    row->addWidget(exit);
    column->addLayout(row);
}

void sr1::exitWindow()
{
    if (!beginExit())
        return;
    storeSizeAndSave();
    hide();
    // The tester says when it has unloaded: at once, or when its scan has ended.
    m_tester.unload();
}

QString sr1::selectedText() const
{
    const QPlainTextEdit *boxes[] = {m_text2, m_text3, m_text1};
    for (const QPlainTextEdit *box : boxes) {
        QString selected = box->textCursor().selectedText();
        if (!selected.isEmpty())
            return selected.replace(QChar::ParagraphSeparator, u'\n');
    }
    return QString();
}

void sr1::pressWhois()
{
    m_tester.whois(selectedText());
}

} // namespace ostrela
