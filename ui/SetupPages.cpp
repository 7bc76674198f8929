#include "ui/SetupPages.h"

#include "app/Setup.h"
#include "ui/StarPassword.h"
#include "settings/Options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ostrela {

const QString setupWelcomeAndTerms = QStringLiteral(
    "Welcome to the Ostrela program!  To set up the program just answer the few questions on the next page, "
    "and press FINISH on the last one.  Before that, please read the terms of use below.  Pressing ACCEPT "
    "means that you agree to them.\n"
    "\n"
    "TERMS OF USE\n"
    "\n"
    "1. Ostrela collects your mail from your mail server, keeps it on this computer and hands it to your "
    "mail program.  Mail that its filters take for spam is held back or deleted, as you choose in the "
    "configuration.  No filter is perfect: now and then a wanted message may be taken for spam.  Look at "
    "the held-back mail in the Database Manager from time to time, and choose \"Sequester\" rather than "
    "\"Delete\" until you trust your settings.\n"
    "\n"
    "2. The blacklists Ostrela asks (DNSBLs) are run by others, each under terms of its own.  Some of them "
    "limit the number of look-ups, or ask for a fee for heavy use.  You are responsible for using them "
    "within their terms.\n"
    "\n"
    "3. Ostrela keeps your mail password in protected form in its settings file, readable only by your "
    "own user account.  Keep your account safe and your password stays safe.\n"
    "\n"
    "4. Complaints you send with Ostrela's tools go out in your name.  Send them only about mail you "
    "really received and did not ask for.\n"
    "\n"
    "5. Ostrela is provided as it is, without any warranty.  Its makers are not liable for lost mail, "
    "lost time or any other damage that comes from using it.\n"
    "\n"
    "Enjoy a quieter inbox!\n");

QString setupFinishText(const QString &pop3LocalPort, const QString &smtpLocalPort)
{
    return QStringLiteral(
               "Congratulations!  Wasn't that easy?  The only thing you have left to do is to press FINISH, "
               "and then to set your mail program to use \"localhost\" for SMTP and POP3, with these ports:\n"
               "\n"
               "    POP3 (incoming mail):  localhost, port %1\n"
               "    SMTP (outgoing mail):  localhost, port %2\n"
               "\n"
               "Your user name and password stay as they are.")
        .arg(pop3LocalPort, smtpLocalPort);
}

namespace {

QLabel *whiteLabel(const QString &text, QWidget *parent, const QString &name = QString())
{
    auto *label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    SetupPage::whiteOnBlack(label);
    return label;
}

QLineEdit *whiteBox(const QString &name, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    // A grey edge, or a black box would not show on the black page.
    box->setStyleSheet(QStringLiteral("QLineEdit { color: white; background-color: black; border: 1px solid #808080; "
                                      "padding: 1px 3px; }"));
    return box;
}

QLineEdit *resultBox(const QString &name, QWidget *parent)
{
    QLineEdit *box = whiteBox(name, parent);
    box->setReadOnly(true);
    box->setMaximumWidth(70);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

} // namespace

SetupForm0::SetupForm0(QWidget *parent)
    : SetupPage(QStringLiteral("setupForm0"), QStringLiteral("Ostrela Setup Wizard Testing"), QSize(599, 313),
                QStringLiteral("Next >"), parent)
{
    auto *grid = new QGridLayout(body());
    grid->addWidget(whiteLabel(QStringLiteral("IE Version"), body()), 0, 0);
    m_ieVersion = whiteLabel(QString(), body(), QStringLiteral("lblIEVersion"));
    m_ieResult = resultBox(QStringLiteral("txtIEResult"), body());
    grid->addWidget(m_ieVersion, 0, 1);
    grid->addWidget(m_ieResult, 0, 2);
    grid->addWidget(whiteLabel(QStringLiteral("OS Version"), body()), 1, 0);
    m_osVersion = whiteLabel(QString(), body(), QStringLiteral("lblOSVersion"));
    m_osVersion->setWordWrap(true);
    m_osVersion->setMinimumHeight(m_osVersion->fontMetrics().lineSpacing() * 2 + 4);
    m_osResult = resultBox(QStringLiteral("txtOSResult"), body());
    grid->addWidget(m_osVersion, 1, 1);
    grid->addWidget(m_osResult, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    backButton()->hide();
    forwardButton()->setEnabled(false);
}

void SetupForm0::showCheck(const SystemCheck &check)
{
    m_ieVersion->setText(check.webEngineVersion);
    m_ieResult->setText(QStringLiteral("OK"));
    m_osVersion->setText(check.osVersion);
    m_osResult->setText(check.accepted ? QStringLiteral("OK") : QStringLiteral("NOT OK"));
}

SetupForm1::SetupForm1(QWidget *parent)
    : SetupPage(QStringLiteral("setupForm1"), QStringLiteral("Ostrela Setup Wizard Step #1"), QSize(599, 313),
                QStringLiteral("Accept >"), parent)
{
    auto *text = new QTextEdit(body());
    text->setObjectName(QStringLiteral("txtTerms"));
    text->setReadOnly(true);
    text->setPlainText(setupWelcomeAndTerms);
    whiteOnBlack(text);
    auto *layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
}

SetupForm2::SetupForm2(QWidget *parent)
    : SetupPage(QStringLiteral("setupForm2"), QStringLiteral("Ostrela Setup Wizard Step #2"), QSize(530, 313),
                QStringLiteral("Next >"), parent),
      m_smtp(whiteBox(QStringLiteral("txtSmtpServer"), body())),
      m_pop3(whiteBox(QStringLiteral("txtPop3Server"), body())),
      m_user(whiteBox(QStringLiteral("txtUserName"), body())),
      m_password(whiteBox(QStringLiteral("txtPassword"), body())),
      m_smtpPort(whiteBox(QStringLiteral("txtSmtpPort"), body())),
      m_pop3Port(whiteBox(QStringLiteral("txtPop3Port"), body())),
      m_smtpTls(new QComboBox(body())),
      m_pop3Tls(new QComboBox(body())),
      m_testing(whiteLabel(QStringLiteral("Testing ports, please wait..."), body(), QStringLiteral("lblTesting")))
{
    showPasswordAsStars(m_password);
    auto *grid = new QGridLayout(body());
    const QList<std::pair<QString, QLineEdit *>> rows = {{QStringLiteral("SMTP Server"), m_smtp},
                                                          {QStringLiteral("POP3 Server"), m_pop3},
                                                          {QStringLiteral("Username"), m_user},
                                                          {QStringLiteral("Password"), m_password}};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(whiteLabel(rows[i].first, body()), i, 0);
        grid->addWidget(rows[i].second, i, 1, 1, i < 2 ? 1 : 4);
    }
    m_smtpTls->setObjectName(QStringLiteral("cboSmtpTls"));
    m_pop3Tls->setObjectName(QStringLiteral("cboPop3Tls"));
    const struct {
        QLineEdit *port;
        QComboBox *choice;
    } servers[] = {{m_smtpPort, m_smtpTls}, {m_pop3Port, m_pop3Tls}};
    for (int i = 0; i < 2; ++i) {
        const auto [port, choice] = servers[i];
        port->setMaxLength(5);
        port->setFixedWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
        for (TlsMode mode : {TlsMode::Tls, TlsMode::StartTls, TlsMode::None})
            choice->addItem(tlsModeText(mode), int(mode));
        connect(port, &QLineEdit::textEdited, choice, [choice](const QString &text) {
            if (const auto mode = tlsModeSuggestedBy(text))
                choice->setCurrentIndex(choice->findData(int(*mode)));
        });
        grid->addWidget(whiteLabel(QStringLiteral("Port"), body()), i, 2);
        grid->addWidget(port, i, 3);
        grid->addWidget(choice, i, 4);
    }
    grid->setColumnStretch(1, 1);
    grid->addWidget(m_testing, int(rows.size()), 0, 1, 5);
    grid->setRowStretch(int(rows.size()) + 1, 1);
    m_testing->hide();
    // Tab follows the rows as they stand (each server with its port and protection, then the log-on),
    // and the page opens with the cursor in the first box.
    const QList<QWidget *> order = {m_smtp, m_smtpPort, m_smtpTls, m_pop3, m_pop3Port, m_pop3Tls,
                                    m_user, m_password, forwardButton(), backButton(), cancelButton()};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    m_smtp->setFocus();
}

ServerAnswers SetupForm2::answers() const
{
    return ServerAnswers{m_pop3->text(), m_user->text(), m_password->text(), m_smtp->text()};
}

void SetupForm2::showConnections(const ServerConnections &connections)
{
    m_pop3Port->setText(connections.pop3Port);
    m_smtpPort->setText(connections.smtpPort);
    m_pop3Tls->setCurrentIndex(m_pop3Tls->findData(int(connections.pop3Tls)));
    m_smtpTls->setCurrentIndex(m_smtpTls->findData(int(connections.smtpTls)));
}

ServerConnections SetupForm2::connections() const
{
    return ServerConnections{m_pop3Port->text(), TlsMode(m_pop3Tls->currentData().toInt()), m_smtpPort->text(),
                             TlsMode(m_smtpTls->currentData().toInt())};
}

void SetupForm2::setTesting(bool testing)
{
    m_testing->setVisible(testing);
    backButton()->setEnabled(!testing);
    forwardButton()->setEnabled(!testing);
}

SetupForm3::SetupForm3(QWidget *parent)
    : SetupPage(QStringLiteral("setupForm3"), QStringLiteral("Ostrela Setup Wizard Step #3"), QSize(530, 313),
                QStringLiteral("Finish"), parent),
      m_text(whiteLabel(QString(), body(), QStringLiteral("lblFinish"))),
      m_readme(new QCheckBox(QStringLiteral("Read the readme.txt file."), body())),
      m_launch(new QCheckBox(QStringLiteral("Launch the Ostrela program."), body()))
{
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_readme->setObjectName(QStringLiteral("chkReadme"));
    m_launch->setObjectName(QStringLiteral("chkLaunch"));
    for (QCheckBox *box : {m_readme, m_launch}) {
        box->setChecked(true);
        // White caption; the tick box itself stays white with a black tick.
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        box->setPalette(palette);
    }
    auto *layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_readme);
    layout->addWidget(m_launch);
}

void SetupForm3::showPorts(const QString &pop3LocalPort, const QString &smtpLocalPort)
{
    m_text->setText(setupFinishText(pop3LocalPort, smtpLocalPort));
}

bool SetupForm3::readReadme() const
{
    return m_readme->isChecked();
}

bool SetupForm3::launch() const
{
    return m_launch->isChecked();
}

} // namespace ostrela
