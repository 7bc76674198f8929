#include "ui/ConfigFormParts.h"

#include "ui/DialogBinder.h"
#include "ui/StarPassword.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

namespace ostrela {

const QStringList filterOrderChoice1 = {
    QStringLiteral("1   Checks white list with From:"),
    QStringLiteral("2   Checks white list with Return-Path:"),
    QStringLiteral("3   Checks black list"),
    QStringLiteral("4   Checks white listed topics"),
    QStringLiteral("5   Checks DNSBLs"),
    QStringLiteral("6   Checks for total B64/MIME"),
    QStringLiteral("7   Checks for words"),
    QStringLiteral("8   Checks for scripts (optional)"),
    QStringLiteral("9   Checks for offsite content (optional)"),
};

const QStringList filterOrderChoice2 = {
    QStringLiteral("1   Checks black list"),
    QStringLiteral("2   Checks white listed topics"),
    QStringLiteral("3   Checks DNSBLs"),
    QStringLiteral("4   Checks for total B64/MIME"),
    QStringLiteral("5   Checks for words"),
    QStringLiteral("6   Checks for scripts (optional)"),
    QStringLiteral("7   Checks for offsite content (optional)"),
    QStringLiteral("8   Checks white list with From:"),
    QStringLiteral("9   Checks white list with Return-Path:"),
};

const QString lartAddressNote = QStringLiteral(
    "Note:  This email address is only used when reporting a spammer or for receiving the answers to your "
    "complaints and relay tests.  Spammers read complaints too, so we advise you to use a separate free "
    "mailbox that forwards to your main one.");

const QString spamCopUrlNote = QStringLiteral(
    "Note:  This is the special web page given to you when you apply to spamcop for their free spam reporting "
    "service.  Please place the address of that page in the box above.");

namespace {

QLineEdit *namedBox(const QString &name, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

QGridLayout *gridOf(QWidget *frame)
{
    if (auto *grid = qobject_cast<QGridLayout *>(frame->layout()))
        return grid;
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setSpacing(2);
    return grid;
}

// A frame holding a "Yes"/"No" (or similar) pair bound to `field`. A caption of several lines goes
// into a label at the top of an untitled frame (a frame's title has one line; a label broken by hand
// keeps its height whatever the skin's font). `stacked` puts the two buttons one above the other.
QGroupBox *pairFrame(DialogBinder &binder, const QString &title, const QString &name, bool DialogValues::*field,
                     QWidget *parent, const QStringList &captions = {QStringLiteral("Yes"), QStringLiteral("No")},
                     bool stacked = false)
{
    const bool lines = title.contains(QLatin1Char('\n'));
    QGroupBox *box = frame(lines ? QString() : title, parent);
    QGridLayout *grid = gridOf(box);
    if (lines)
        grid->addWidget(new QLabel(title, box), 0, 0, 1, 3);
    const QList<QRadioButton *> buttons = optionGroup(box, captions, name, captions);
    const int row = grid->rowCount();
    grid->addWidget(buttons[0], row, 0);
    grid->addWidget(buttons[1], stacked ? row + 1 : row, stacked ? 0 : 1);
    grid->setColumnStretch(2, 1);
    binder.pair(buttons[0], buttons[1], field);
    return box;
}

// One untitled frame of "Yes"/"No" pairs, a row each: the caption, then the two buttons. Lighter
// than a titled frame per pair where the page has little room to spare.
QGroupBox *pairRows(DialogBinder &binder, const QList<std::tuple<QString, QString, bool DialogValues::*>> &pairs,
                    QWidget *parent)
{
    QGroupBox *box = frame(QString(), parent);
    QGridLayout *grid = gridOf(box);
    const QStringList captions = {QStringLiteral("Yes"), QStringLiteral("No")};
    for (int row = 0; row < pairs.size(); ++row) {
        const auto &[title, name, field] = pairs[row];
        grid->addWidget(new QLabel(title, box), row, 0);
        const QList<QRadioButton *> buttons = optionGroup(box, captions, name, captions);
        grid->addWidget(buttons[0], row, 1);
        grid->addWidget(buttons[1], row, 2);
        binder.pair(buttons[0], buttons[1], field);
    }
    grid->setColumnStretch(0, 1);
    grid->setHorizontalSpacing(10);
    return box;
}

// "Action To Take" as one row under a threshold: the caption, then "Sequester" and "Delete".
void actionRow(DialogBinder &binder, const QString &name, bool DialogValues::*field, QGridLayout *grid, int row,
               QWidget *parent)
{
    const QList<QRadioButton *> buttons =
        optionGroup(parent, {QStringLiteral("Sequester"), QStringLiteral("Delete")}, name,
                    {QStringLiteral("Sequester"), QStringLiteral("Delete")});
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(12); // the grid around has none, and the caption would touch the first button
    line->addWidget(new QLabel(QStringLiteral("Action To Take"), parent));
    line->addWidget(buttons[0]);
    line->addWidget(buttons[1]);
    line->addStretch(1);
    grid->addLayout(line, row, 0, 1, 5);
    binder.pair(buttons[0], buttons[1], field);
}

template<typename T>
QList<std::pair<QRadioButton *, T>> carrying(const QList<QRadioButton *> &buttons, const QList<T> &values)
{
    QList<std::pair<QRadioButton *, T>> out;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        out.append({buttons[i], values[i]});
    return out;
}

QList<qint16> percentValues()
{
    return {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
}

// A threshold frame: ten percent buttons, then its "Action To Take".
QGroupBox *thresholdFrame(DialogBinder &binder, const QString &title, const QString &label, const QString &name,
                          qint16 DialogValues::*threshold, bool DialogValues::*sequester, QWidget *parent)
{
    QGroupBox *box = frame(title, parent);
    QGridLayout *grid = gridOf(box);
    grid->setHorizontalSpacing(0);
    int row = 0;
    if (!label.isEmpty())
        grid->addWidget(new QLabel(label, box), row++, 0, 1, 5);
    const QList<QRadioButton *> buttons = percentButtons(box, name);
    for (int i = 0; i < buttons.size(); ++i)
        grid->addWidget(buttons[i], row + i / 5, i % 5);
    binder.choice(carrying(buttons, percentValues()), threshold);
    actionRow(binder, name, sequester, grid, row + 2, box);
    return box;
}

QLabel *rightLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Label + box for one server and its two ports.
void serverRows(QGridLayout *grid, int row, const QString &caption, QLineEdit *server, QLineEdit *downstream,
                QLineEdit *upstream, QWidget *parent)
{
    grid->addWidget(rightLabel(caption, parent), row, 0);
    grid->addWidget(server, row, 1, 1, 4);
    grid->addWidget(rightLabel(QStringLiteral("Downstream Port"), parent), row + 1, 1);
    grid->addWidget(downstream, row + 1, 2);
    grid->addWidget(rightLabel(QStringLiteral("Upstream Port"), parent), row + 1, 3);
    grid->addWidget(upstream, row + 1, 4);
    downstream->setMaximumWidth(70);
    upstream->setMaximumWidth(70);
}

QHBoxLayout *helpRow(QWidget *page, const QString &topic, const HelpOpener &openHelp)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(helpButton(page, topic, openHelp));
    return row;
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

QPushButton *helpButton(QWidget *parent, const QString &topic, const HelpOpener &openHelp)
{
    auto *button = new QPushButton(QStringLiteral("Help"), parent);
    button->setObjectName(QStringLiteral("cmdHelp_") + topic);
    QObject::connect(button, &QPushButton::clicked, button, [openHelp, topic] {
        if (openHelp)
            openHelp(topic);
    });
    return button;
}

QGroupBox *frame(const QString &title, QWidget *parent)
{
    return new QGroupBox(title, parent);
}

QList<QRadioButton *> optionGroup(QWidget *parent, const QStringList &captions, const QString &namePrefix,
                                  const QStringList &nameSuffixes)
{
    auto *group = new QButtonGroup(parent);
    group->setExclusive(true);
    QList<QRadioButton *> buttons;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        auto *button = new QRadioButton(captions[i], parent);
        button->setObjectName(namePrefix + nameSuffixes.value(i));
        group->addButton(button);
        buttons.append(button);
    }
    return buttons;
}

QList<QRadioButton *> percentButtons(QWidget *parent, const QString &namePrefix)
{
    QStringList captions, suffixes;
    for (int p = 10; p <= 100; p += 10) {
        captions.append(QStringLiteral("%1%").arg(p));
        suffixes.append(QString::number(p));
    }
    return optionGroup(parent, captions, namePrefix, suffixes);
}

void gridInto(QWidget *frame, const QList<QRadioButton *> &buttons, int perRow)
{
    QGridLayout *grid = gridOf(frame);
    const int first = grid->rowCount() == 1 && grid->count() == 0 ? 0 : grid->rowCount();
    for (int i = 0; i < buttons.size(); ++i)
        grid->addWidget(buttons[i], first + i / perRow, i % perRow);
}

namespace {

// Beside each upstream port: how the connection to the real server is protected, and the one
// certificate the user trusts by its fingerprint.
void addTlsChoices(DialogBinder &binder, QGridLayout *grid, QLineEdit *smtpServerPort, QLineEdit *pop3ServerPort,
                   QWidget *page)
{
    const struct {
        int row;
        QString name;
        QLineEdit *port;
        TlsMode DialogValues::*mode;
        QString DialogValues::*certificate;
    } tls[] = {{1, QStringLiteral("Smtp"), smtpServerPort, &DialogValues::smtpTls, &DialogValues::smtpCertificate},
               {4, QStringLiteral("Pop3"), pop3ServerPort, &DialogValues::pop3Tls, &DialogValues::pop3Certificate}};
    for (const auto &t : tls) {
        auto *choice = new QComboBox(page);
        choice->setObjectName(QStringLiteral("cbo%1Tls").arg(t.name));
        choice->setToolTip(QStringLiteral("TLS: encrypted from the first byte (ports 995, 465); STARTTLS: upgraded "
                                          "before anything is sent (110, 587, 25); None: password and mail unprotected"));
        grid->addWidget(choice, t.row, 5);
        binder.tlsChoice(choice, t.port, t.mode);
        QLineEdit *fingerprint = namedBox(QStringLiteral("txt%1Certificate").arg(t.name), page);
        fingerprint->setPlaceholderText(QStringLiteral("SHA-256 fingerprint (optional)"));
        fingerprint->setToolTip(QStringLiteral("One certificate of this server you trust although the check refuses it"));
        grid->addWidget(rightLabel(QStringLiteral("Trusted Certificate"), page), t.row + 1, 1);
        grid->addWidget(fingerprint, t.row + 1, 2, 1, 4);
        binder.box(fingerprint, t.certificate);
    }
}

// "Check For Email Every": one option button per interval.
QGroupBox *intervalFrame(DialogBinder &binder, QWidget *page)
{
    QGroupBox *every = frame(QStringLiteral("Check For Email Every"), page);
    const QList<qint16> minutes = {1, 2, 3, 5, 10, 15, 30};
    QStringList captions, suffixes;
    for (qint16 m : minutes) {
        captions.append(m == 1 ? QStringLiteral("1 Minute") : QStringLiteral("%1 Minutes").arg(m));
        suffixes.append(QString::number(m));
    }
    const QList<QRadioButton *> intervals = optionGroup(every, captions, QStringLiteral("optInterval"), suffixes);
    gridInto(every, intervals, 4);
    binder.choice(carrying(intervals, minutes), &DialogValues::checkInterval);
    return every;
}

} // namespace

QWidget *buildUpstreamTab(DialogBinder &binder, const HelpOpener &openHelp)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabUpstream"));
    auto *outer = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);

    QLineEdit *smtpServer = namedBox(QStringLiteral("Text5"), page);
    QLineEdit *smtpLocalPort = namedBox(QStringLiteral("Text10"), page);
    QLineEdit *smtpServerPort = namedBox(QStringLiteral("Text11"), page);
    QLineEdit *pop3Server = namedBox(QStringLiteral("Text6"), page);
    QLineEdit *pop3LocalPort = namedBox(QStringLiteral("Text12"), page);
    QLineEdit *pop3ServerPort = namedBox(QStringLiteral("Text13"), page);
    QLineEdit *userName = namedBox(QStringLiteral("Text7"), page);
    QLineEdit *password = namedBox(QStringLiteral("Text8"), page);
    showPasswordAsStars(password);

    serverRows(grid, 0, QStringLiteral("SMTP Server"), smtpServer, smtpLocalPort, smtpServerPort, page);
    serverRows(grid, 3, QStringLiteral("POP3 Server"), pop3Server, pop3LocalPort, pop3ServerPort, page);
    grid->addWidget(rightLabel(QStringLiteral("User Name"), page), 6, 0);
    grid->addWidget(userName, 6, 1, 1, 5);
    grid->addWidget(rightLabel(QStringLiteral("Password"), page), 7, 0);
    grid->addWidget(password, 7, 1, 1, 5);

    addTlsChoices(binder, grid, smtpServerPort, pop3ServerPort, page);

    binder.box(smtpServer, &DialogValues::smtpServer);
    binder.box(smtpLocalPort, &DialogValues::smtpLocalPort);
    binder.box(smtpServerPort, &DialogValues::smtpServerPort);
    binder.box(pop3Server, &DialogValues::pop3Server);
    binder.box(pop3LocalPort, &DialogValues::pop3LocalPort);
    binder.box(pop3ServerPort, &DialogValues::pop3ServerPort);
    binder.box(userName, &DialogValues::userName);
    binder.box(password, &DialogValues::password);

    QGroupBox *every = intervalFrame(binder, page);
    outer->addWidget(every);
    outer->addStretch(1);
    outer->addLayout(helpRow(page, QStringLiteral("upstream"), openHelp));
    return page;
}

namespace {

// The Misc tab's left column: the filters' switches, debug mode and what befalls blacklisted senders.
QWidget *miscLeftColumn(DialogBinder &binder, QWidget *page)
{
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(pairFrame(binder, QStringLiteral("Filter Scripts"), QStringLiteral("optScripts"),
                              &DialogValues::filterScripts, page));
    left->addWidget(pairFrame(binder, QStringLiteral("Filter Offsite\nContent (Web Bugs)"), QStringLiteral("optOffsite"),
                              &DialogValues::filterOffsite, page));
    left->addWidget(pairFrame(binder, QStringLiteral("Automatically Add\nReceiver To\n'Trusted' List"),
                              QStringLiteral("optAutoAdd"), &DialogValues::autoAddReceivers, page));
    left->addWidget(pairFrame(binder, QStringLiteral("Debug Mode"), QStringLiteral("optDebug"),
                              &DialogValues::debugMode, page));

    left->addWidget(pairFrame(binder, QStringLiteral("Action To Take\nFor Blacklisted\nSenders"),
                              QStringLiteral("optBlacklist"), &DialogValues::blacklistSequester, page,
                              {QStringLiteral("Sequester"), QStringLiteral("Delete")}, true));
    left->addStretch(1);
    auto *leftColumn = new QWidget(page);
    leftColumn->setLayout(left);
    left->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return leftColumn;
}

// Max New Emails: 10 to 100 in steps of ten, or no limit.
QGroupBox *maxNewFrame(DialogBinder &binder, QWidget *page)
{
    QGroupBox *maxNew = frame(QStringLiteral("Max New Emails"), page);
    QStringList captions, suffixes;
    QList<double> values;
    for (int n = 10; n <= 100; n += 10) {
        captions.append(QString::number(n));
        suffixes.append(QString::number(n));
        values.append(n);
    }
    captions.append(QStringLiteral("No Limit"));
    suffixes.append(QStringLiteral("NoLimit"));
    values.append(9999);
    const QList<QRadioButton *> maxButtons = optionGroup(maxNew, captions, QStringLiteral("optMaxNew"), suffixes);
    QGridLayout *maxGrid = gridOf(maxNew);
    for (int i = 0; i < 10; ++i)
        maxGrid->addWidget(maxButtons[i], i / 5, i % 5);
    maxGrid->addWidget(maxButtons[10], 2, 0, 1, 2);
    binder.choice(carrying(maxButtons, values), &DialogValues::maxNewMessages);
    return maxNew;
}

} // namespace

QWidget *buildMiscTab(DialogBinder &binder, const HelpOpener &openHelp)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabMisc"));
    auto *outer = new QVBoxLayout(page);
    outer->setSpacing(4);
    auto *columns = new QHBoxLayout;
    outer->addLayout(columns);

    QWidget *leftColumn = miscLeftColumn(binder, page);
    columns->addWidget(leftColumn, 0);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(thresholdFrame(binder, QStringLiteral("RB Spam Threshold"), QString(), QStringLiteral("optRbl"),
                                    &DialogValues::dnsblThreshold, &DialogValues::dnsblSequester, page));
    right->addWidget(thresholdFrame(binder, QStringLiteral("Rejected Words In"), QStringLiteral("Message Threshold"),
                                    QStringLiteral("optWords"), &DialogValues::wordThreshold,
                                    &DialogValues::wordSequester, page));
    QGroupBox *maxNew = maxNewFrame(binder, page);
    right->addWidget(maxNew);
    // The two later choices share one frame: a frame each left the thresholds above too little room.
    right->addWidget(pairRows(binder,
                              {{QStringLiteral("DNSBL Look-ups Of IPv6 Addresses"), QStringLiteral("optIPv6"),
                                &DialogValues::dnsblIPv6},
                               {QStringLiteral("Notify When Mail Waits For Review"), QStringLiteral("optNotify"),
                                &DialogValues::notifyWaiting}},
                              page));
    right->addStretch(1);
    columns->addLayout(right, 1);

    outer->addLayout(helpRow(page, QStringLiteral("misc"), openHelp));
    return page;
}

QWidget *buildSequenceTab(DialogBinder &binder, const HelpOpener &openHelp, std::function<void()> choice1Selected)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabSequence"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(6, 4, 6, 6);
    QGroupBox *order = frame(QStringLiteral("Order Of Filtering"), page);
    // One above the other: each order needs the width of its longest line.
    auto *row = new QVBoxLayout(order);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(2);
    const QList<QRadioButton *> choices =
        optionGroup(order, {QStringLiteral("Use This One"), QStringLiteral("Use This One")},
                    QStringLiteral("optChoice"), {QStringLiteral("1"), QStringLiteral("2")});
    const QStringList *texts[] = {&filterOrderChoice1, &filterOrderChoice2};
    for (int i = 0; i < 2; ++i) {
        QGroupBox *choice = frame(QStringLiteral("Choice #%1").arg(i + 1), order);
        auto *column = new QHBoxLayout(choice);
        column->setContentsMargins(8, 0, 8, 2);
        auto *label = new QLabel(texts[i]->join(QLatin1Char('\n')), choice);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        label->setFont(small);
        label->setObjectName(QStringLiteral("lblChoice%1").arg(i + 1));
        column->addWidget(label, 1);
        choices[i]->setParent(choice);
        column->addWidget(choices[i], 0, Qt::AlignBottom);
        row->addWidget(choice);
    }
    binder.pair(choices[1], choices[0], &DialogValues::choice2);
    QObject::connect(choices[0], &QRadioButton::clicked, choices[0], [choice1Selected = std::move(choice1Selected)] {
        if (choice1Selected)
            choice1Selected();
    });
    outer->addWidget(order);
    outer->addStretch(1);
    outer->addLayout(helpRow(page, QStringLiteral("filterorder"), openHelp));
    return page;
}

QWidget *buildLartTab(DialogBinder &binder, const HelpOpener &openHelp)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabLart"));
    auto *outer = new QVBoxLayout(page);
    QLineEdit *lartAddress = namedBox(QStringLiteral("Text14"), page);
    QLineEdit *spamCopUrl = namedBox(QStringLiteral("Text17"), page);
    outer->addWidget(new QLabel(QStringLiteral("LARTing Email Address"), page));
    outer->addWidget(lartAddress);
    outer->addWidget(note(lartAddressNote, page));
    outer->addSpacing(12);
    outer->addWidget(new QLabel(QStringLiteral("SpamCop Reporting URL"), page));
    outer->addWidget(spamCopUrl);
    outer->addWidget(note(spamCopUrlNote, page));
    outer->addStretch(1);
    outer->addLayout(helpRow(page, QStringLiteral("tempemail"), openHelp));
    binder.box(lartAddress, &DialogValues::lartAddress);
    binder.box(spamCopUrl, &DialogValues::spamCopUrl);
    return page;
}

} // namespace ostrela
