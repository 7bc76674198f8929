#pragma once

#include "ui/SetupPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTextEdit;

namespace ostrela {

struct ServerAnswers;
struct ServerConnections;
struct SystemCheck;

// setupForm0: the system test.
class SetupForm0 : public SetupPage {
    Q_OBJECT
public:
    explicit SetupForm0(QWidget *parent = nullptr);
    void showCheck(const SystemCheck &check);

private:
    QLabel *m_ieVersion;
    QLineEdit *m_ieResult;
    QLabel *m_osVersion;
    QLineEdit *m_osResult;
};

// setupForm1: the welcome and the terms of use.
class SetupForm1 : public SetupPage {
    Q_OBJECT
public:
    explicit SetupForm1(QWidget *parent = nullptr);
};

// setupForm2: the four server settings, and beside each server its port and the choice of how the
// connection is protected ("TLS", "STARTTLS", "None"); typing a port that suggests one selects it.
class SetupForm2 : public SetupPage {
    Q_OBJECT
public:
    explicit SetupForm2(QWidget *parent = nullptr);
    ServerAnswers answers() const;
    void showConnections(const ServerConnections &connections);
    ServerConnections connections() const;
    // The label "Testing ports, please wait..." and the buttons that must wait with it.
    void setTesting(bool testing);

private:
    QLineEdit *m_smtp;
    QLineEdit *m_pop3;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_smtpPort;
    QLineEdit *m_pop3Port;
    QComboBox *m_smtpTls;
    QComboBox *m_pop3Tls;
    QLabel *m_testing;
};

// setupForm3: the end, with the mail program's ports.
class SetupForm3 : public SetupPage {
    Q_OBJECT
public:
    explicit SetupForm3(QWidget *parent = nullptr);
    // Tells the user the two local ports to set in the mail program.
    void showPorts(const QString &pop3LocalPort, const QString &smtpLocalPort);
    bool readReadme() const;
    bool launch() const;

private:
    QLabel *m_text;
    QCheckBox *m_readme;
    QCheckBox *m_launch;
};

// The welcome text of page 1 and the text of page 3 (with the two ports), lines ended by "\n".
extern const QString setupWelcomeAndTerms;
QString setupFinishText(const QString &pop3LocalPort, const QString &smtpLocalPort);

} // namespace ostrela
