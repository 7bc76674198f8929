/*
 * Builds the whois window and keeps its controls in step with a WhoisSession. Each user edit or
 * click writes a session field or calls a session action. The session's fieldsChanged, listChanged
 * and busyChanged signals push values back into the boxes, the server list and the cursor. The
 * panes must exist before the layout and the pop-up menu are built, since both use them. Exiting
 * unloads the session, stores the size, saves the settings and emits exited().
 */
#include "ui/whois1.h"

#include "research/WhoisSession.h"
#include "ui/PaneView.h"

#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ostrela {

namespace {

// Sets a minimum client area of 590 by 520 and a design size of 640 by 640, and ties the window's
// width and height to the WhoisWidth and WhoisHeight fields of ConfigRecord.
SkinnedWindow::Layout whoisLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 590;
    layout.minClientHeight = 520;
    layout.widthField = &ConfigRecord::WhoisWidth;
    layout.heightField = &ConfigRecord::WhoisHeight;
    layout.designSize = QSize(640, 640);
    return layout;
}

QLineEdit *lineBox(const QString &name, bool readOnly, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    return box;
}

QLabel *label(const QString &name, const QString &caption, QWidget *parent)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

// Shows a field unless the box already shows it (so typing is never disturbed).
void showText(QLineEdit *box, const QString &text)
{
    // QLineEdit::setText clears the selection, resets the undo history and moves the cursor to the
    // end, so an unchanged value is skipped.
    if (box->text() != text)
        box->setText(text);
}

QString selectionOf(const PaneView *view)
{
    // QTextCursor::selectedText separates lines with U+2029, so they are turned into '\n' before
    // the copy and the abuse lookup use them; no selection gives an empty string.
    QString selected = view->textCursor().selectedText();
    return selected.replace(QChar::ParagraphSeparator, u'\n');
}

} // namespace

whois1::whois1(Context &ctx, WhoisSession &session, std::function<void(const QString &)> openHelp, QWidget *parent)
    : ToolWindow(ctx, whoisLayout(), parent), m_session(session), m_openHelp(std::move(openHelp))
{
    setObjectName(QStringLiteral("whois1"));
    setWindowTitle(QStringLiteral("Whois"));
    QWidget *area = picClientArea();
    // The panes come first: the column below adds m_txtResponse and m_traceView, and buildMenu
    // hooks m_txtResponse.
    buildPanes();

    auto *command2 = button(QStringLiteral("Command2"), QStringLiteral("Exit"), area);
    auto *command3 = button(QStringLiteral("Command3"), QStringLiteral("Help"), area);
    connect(command2, &QPushButton::clicked, this, &whois1::exitWindow);
    connect(command3, &QPushButton::clicked, this, [this] {
        // An empty std::function would throw std::bad_function_call if called, so Help does
        // nothing without a callback.
        if (m_openHelp)
            m_openHelp(QStringLiteral("whois"));
    });

    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);
    column->addWidget(buildServerRow());
    column->addWidget(buildQueryRows());
    column->addWidget(buildChoices());
    column->addWidget(label(QStringLiteral("Label8"), QStringLiteral("Whois Information:"), area));
    // Stretch factors 3 and 2 give the whois answer three fifths of the spare height and the trace
    // two fifths.
    column->addWidget(m_txtResponse, 3);
    column->addWidget(label(QStringLiteral("Label9"), QStringLiteral("Tracert Information:"), area));
    column->addWidget(m_traceView, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(command3);
    bottom->addWidget(command2);
    column->addLayout(bottom);
    buildMenu();

    connect(&session, &WhoisSession::fieldsChanged, this, &whois1::showFields);
    connect(&session, &WhoisSession::listChanged, this, &whois1::showList);
    connect(&session, &WhoisSession::busyChanged, this, [this](bool busy) {
        if (busy)
            setCursor(Qt::BusyCursor);
        else
            unsetCursor();
    });
    // The signals only report later changes, so the controls are filled once here from the
    // session's current state; the list goes first so showFields can select an entry that exists.
    showList();
    showFields();
}

void whois1::buildPanes()
{
    QWidget *area = picClientArea();
    // Each PaneView is built on a session text buffer, m_session.response here and
    // m_session.traceOutput below.
    m_txtResponse = new PaneView(m_session.response, area);
    m_txtResponse->setObjectName(QStringLiteral("txtResponse"));
    m_txtResponse->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_txtResponse->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSizeF(8.25);
    m_txtResponse->setFont(courier);
    QPalette grey = m_txtResponse->palette();
    grey.setColor(QPalette::Base, QColor(212, 208, 200));
    grey.setColor(QPalette::Text, Qt::black);
    m_txtResponse->setPalette(grey);
    // The grey stays when the skin colours the window: the box and the viewport that paints its text.
    keepOwnColours(m_txtResponse);
    keepOwnColours(m_txtResponse->viewport());
    m_traceView = new PaneView(m_session.traceOutput, area);
    m_traceView->setObjectName(QStringLiteral("Text6"));
}

QWidget *whois1::buildServerRow()
{
    auto *row = new QWidget(picClientArea());
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    m_serverList = new QComboBox(row);
    m_serverList->setObjectName(QStringLiteral("Combo1"));
    // The combo box is sized for at least 30 characters rather than for its longest entry, so long
    // server names do not widen the window.
    m_serverList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_serverList->setMinimumContentsLength(30);
    m_serverBox = lineBox(QStringLiteral("Text2"), false, row);
    auto *refresh = button(QStringLiteral("Command1"), QStringLiteral("Refresh"), row);
    refresh->setToolTip(QStringLiteral("Rebuild the list from the IANA whois service"));
    grid->addWidget(label(QStringLiteral("Label1"), QStringLiteral("Select a whois server"), row), 0, 0);
    grid->addWidget(m_serverList, 0, 1);
    grid->addWidget(refresh, 0, 2);
    grid->addWidget(label(QStringLiteral("Label2"), QStringLiteral("Whois server to use"), row), 1, 0);
    grid->addWidget(m_serverBox, 1, 1);
    grid->setColumnStretch(1, 1);
    // activated fires only on a user's choice, not on setCurrentIndex from showList or showFields,
    // so refilling the list never calls pickEntry.
    connect(m_serverList, &QComboBox::activated, this, [this](int index) { m_session.pickEntry(index); });
    // textEdited ignores setText, so showText filling the box does not write the value back into
    // the session; the same holds for the query box below.
    connect(m_serverBox, &QLineEdit::textEdited, this, [this](const QString &text) { m_session.server = text; });
    connect(refresh, &QPushButton::clicked, this, [this] { m_session.refresh(); });
    return row;
}

QWidget *whois1::buildQueryRows()
{
    auto *rows = new QWidget(picClientArea());
    auto *grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    m_txtSearch = lineBox(QStringLiteral("txtSearch"), false, rows);
    m_txtSearch->setPlaceholderText(QStringLiteral("mail.example.com"));
    auto *lookup = button(QStringLiteral("Command4"), QStringLiteral("lookup"), rows);
    lookup->setDefault(true);
    m_dnsServerBox = lineBox(QStringLiteral("Text1"), true, rows);
    m_nameIpBox = lineBox(QStringLiteral("Text3"), true, rows);
    m_forwardBox = lineBox(QStringLiteral("Text4"), true, rows);
    m_reverseBox = lineBox(QStringLiteral("Text5"), true, rows);
    grid->addWidget(label(QStringLiteral("Label3"), QStringLiteral("IP/Name to lookup"), rows), 0, 0);
    grid->addWidget(m_txtSearch, 0, 1, 1, 3);
    grid->addWidget(lookup, 0, 4);
    grid->addWidget(label(QStringLiteral("Label4"), QStringLiteral("Your DNS Server"), rows), 1, 0);
    grid->addWidget(m_dnsServerBox, 1, 1);
    grid->addWidget(label(QStringLiteral("Label5"), QStringLiteral("Name/IP"), rows), 1, 2);
    grid->addWidget(m_nameIpBox, 1, 3, 1, 2);
    grid->addWidget(label(QStringLiteral("Label6"), QStringLiteral("Forward"), rows), 2, 0);
    grid->addWidget(m_forwardBox, 2, 1);
    grid->addWidget(label(QStringLiteral("Label7"), QStringLiteral("Reverse"), rows), 2, 2);
    grid->addWidget(m_reverseBox, 2, 3, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    connect(m_txtSearch, &QLineEdit::textEdited, this, [this](const QString &text) { m_session.search = text; });
    // Return in the query box clicks lookup, which is also the default button, so both routes run
    // one lookup call.
    connect(m_txtSearch, &QLineEdit::returnPressed, lookup, &QPushButton::click);
    connect(lookup, &QPushButton::clicked, this, [this] { m_session.lookup(); });
    return rows;
}

QWidget *whois1::buildChoices()
{
    auto *row = new QWidget(picClientArea());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *queryWith = new QGroupBox(QStringLiteral("Query Whois With"), row);
    queryWith->setObjectName(QStringLiteral("Frame1"));
    m_queryByName = new QRadioButton(QStringLiteral("Name"), queryWith);
    m_queryByName->setObjectName(QStringLiteral("Option1"));
    m_queryByIp = new QRadioButton(QStringLiteral("IP"), queryWith);
    m_queryByIp->setObjectName(QStringLiteral("Option2"));
    auto *queryLine = new QHBoxLayout(queryWith);
    queryLine->addWidget(m_queryByName);
    queryLine->addWidget(m_queryByIp);
    auto *tracert = new QGroupBox(QStringLiteral("Tracert?"), row);
    tracert->setObjectName(QStringLiteral("Frame2"));
    m_traceYes = new QRadioButton(QStringLiteral("Yes"), tracert);
    m_traceYes->setObjectName(QStringLiteral("Option3"));
    m_traceNo = new QRadioButton(QStringLiteral("No"), tracert);
    m_traceNo->setObjectName(QStringLiteral("Option4"));
    auto *traceLine = new QHBoxLayout(tracert);
    traceLine->addWidget(m_traceYes);
    traceLine->addWidget(m_traceNo);
    line->addWidget(queryWith);
    line->addWidget(tracert);
    line->addStretch();
    // Only Name and Yes are wired. Buttons in one group box are mutually exclusive, so choosing IP
    // or No unchecks the partner and sends false. toggled also fires on setChecked in showFields,
    // which writes back the same value.
    connect(m_queryByName, &QRadioButton::toggled, this, [this](bool on) { m_session.queryWithName = on; });
    connect(m_traceYes, &QRadioButton::toggled, this, [this](bool on) { m_session.traceFirst = on; });
    return row;
}

void whois1::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("mnuPopup"));
    QAction *copy = m_menu->addAction(QStringLiteral("&Copy"));
    copy->setObjectName(QStringLiteral("mnuCopy"));
    QAction *abuse = m_menu->addAction(QStringLiteral("&Abuse Contact Lookup"));
    abuse->setObjectName(QStringLiteral("mnuAbuse"));
    connect(copy, &QAction::triggered, this, [this] {
        // The clipboard is cleared and then given the selection from the whois answer, so an empty
        // selection leaves it empty.
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(selectionOf(m_txtResponse));
        }
    });
    // Abuse lookup takes the same converted selection as Copy, passed to the session unchanged.
    connect(abuse, &QAction::triggered, this,
            [this] { m_session.abuseContactLookup(selectionOf(m_txtResponse)); });
    // This replaces QPlainTextEdit's built-in menu. For a scroll area the request position is in
    // viewport coordinates, so it is mapped from the viewport.
    m_txtResponse->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_txtResponse, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(m_txtResponse->viewport()->mapToGlobal(at)); });
}

void whois1::showList()
{
    // clear() drops the current index, so it is set again from selectedEntry after the entries are
    // reloaded.
    m_serverList->clear();
    m_serverList->addItems(m_session.entries);
    m_serverList->setCurrentIndex(m_session.selectedEntry);
}

void whois1::showFields()
{
    showText(m_serverBox, m_session.server);
    showText(m_txtSearch, m_session.search);
    showText(m_dnsServerBox, m_session.dnsServerText);
    showText(m_nameIpBox, m_session.nameIp);
    showText(m_forwardBox, m_session.forward);
    showText(m_reverseBox, m_session.reverse);
    (m_session.queryWithName ? m_queryByName : m_queryByIp)->setChecked(true);
    (m_session.traceFirst ? m_traceYes : m_traceNo)->setChecked(true);
    // setCurrentIndex is only called on a change, and it does not emit activated, so this cannot
    // loop back into pickEntry.
    if (m_serverList->currentIndex() != m_session.selectedEntry)
        m_serverList->setCurrentIndex(m_session.selectedEntry);
}

void whois1::exitWindow()
{
    // When beginExit refuses, nothing is unloaded or saved and the window stays.
    if (!beginExit())
        return;
    // The session is unloaded before the size is stored and the window is hidden; exited() is
    // emitted last so receivers see a finished exit.
    m_session.unload();
    storeSizeAndSave();
    hide();
    emit exited();
}

} // namespace ostrela
