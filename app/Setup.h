#pragma once

#include "app/TerminalSetup.h"
#include "base/TlsTrust.h"
#include "settings/OptionsRecord.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace ostrela {

class Context;
class Resolver;

// The rules of the first-run setup wizard; its four pages only show them and pass the user's answers.

// --- page 0: the system test ----------------------------------------------------------------------
struct SystemCheck {
    QString webEngineVersion;  // beside "IE Version"; shown for information, its result is always "OK"
    QString osVersion;         // beside "OS Version": the distribution and the kernel
    bool accepted = false;     // "OK", or "NOT OK" and the end of setup
};
// The program is built for Linux and accepts every Linux system; any other kernel is not accepted.
// `webEngineVersion` is the version of the engine that shows web pages in the program, empty when
// the program has none (pages open in the desktop's browser): it reads "none" then.
SystemCheck systemCheck(const QString &kernelType, const QString &productName, const QString &kernelVersion,
                        const QString &webEngineVersion);
// The check of the system the program runs on.
SystemCheck thisSystemCheck();
// The version of the web engine this build shows pages with; empty while it has none.
QString builtInWebEngineVersion();
// The box shown before setup aborts on a system that is not accepted.
extern const QString unsupportedSystemText;

// --- page 2: the server settings and their tests ---------------------------------------------------
// True when a box is blank: a server or the user name empty or only spaces, or the password empty
// (a password may consist of spaces).
bool anyServerFieldBlank(const ServerAnswers &answers);
extern const QString blankFieldsTitle;   // "Notice"
extern const QString blankFieldsText;

// The name the DNS test looks up: the usual DNSBL test entry 127.0.0.2 under the first zone of the
// in-use list (a zone is expected to answer it with an address), or under the first default zone
// when the list holds no usable entry.
QString dnsTestName(const QStringList &inUseZones);

// What page 2 shows beside each server: its port and how the connection to it is protected ("TLS",
// "STARTTLS", "None"). It starts from the settings (on a first run 110 and 25, both STARTTLS); a
// port that suggests a protection (tlsModeSuggestedBy: 995 and 465 TLS, 110, 25 and 587 STARTTLS)
// selects it as it is typed, and the user may choose otherwise.
struct ServerConnections {
    QString pop3Port;
    TlsMode pop3Tls = TlsMode::StartTls;
    QString smtpPort;
    TlsMode smtpTls = TlsMode::StartTls;
};
ServerConnections serverConnectionsOf(const Context &ctx);
// A port box's number; 0 when it holds no port number.
quint16 portOf(const QString &text);

// What page 2's "Next >" tests: each server on the port and with the protection page 2 shows, the
// certificate checked as the program will check it (the system's store, the CA file of the
// settings, a pinned certificate).
struct SetupTestPlan {
    QString pop3Server;
    quint16 pop3Port = 110;
    TlsMode pop3Tls = TlsMode::None;
    QString smtpServer;
    quint16 smtpPort = 25;
    TlsMode smtpTls = TlsMode::None;
    QString dnsName;
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    QString caCertificates;
    QString pop3Certificate;
    QString smtpCertificate;
};
// The question asked when a server cannot be reached; `protocol` is "POP3" or "SMTP".
QString cannotConnectText(const QString &server, quint16 port, const QString &protocol);
extern const QString dnsFailedText;
extern const QString setupTitle;         // "Ostrela Setup Wizard"

// The question asked when a server was reached but the connection could not be protected.
QString unprotectedServerText(const QString &server, const QString &upgrade, const TlsProblem &problem);

// One server's test. Connects within `timeout`; with TLS the handshake must succeed with the
// certificate checked by `trust`; with STARTTLS the greeting is read and the upgrade asked for (POP3:
// STLS; SMTP: EHLO, STARTTLS offered, STARTTLS) and the handshake must succeed. No log-on is tried;
// the connection is closed at once.
struct ServerTestResult {
    bool connected = false;           // the TCP connection was made
    std::optional<TlsProblem> problem; // connected, but the connection could not be protected
};
enum class ServerProtocol { Pop3, Smtp };
QCoro::Task<ServerTestResult> testServer(QString host, quint16 port, ServerProtocol protocol, TlsMode mode,
                                         TlsTrust trust, std::chrono::milliseconds timeout);

// Tests the POP3 server, then the SMTP server (testServer), each within the plan's time-out, then looks
// the DNS test name up through `resolver`. Each test that fails asks (Yes/No, through the context's
// prompts) whether to go on. Returns false as soon as the user answers No: the program must end.
// `resolver` must outlive the task.
QCoro::Task<bool> runSetupTests(Context &ctx, Resolver &resolver, SetupTestPlan plan);

// Whether a TCP connection to host:port is made within `timeout`; it is closed at once. A refused
// connection answers at once, not after the time-out.
QCoro::Task<bool> canConnect(QString host, quint16 port, std::chrono::milliseconds timeout);

// --- the wizard's run -----------------------------------------------------------------------------
// A page's load: automatic checks pause, and settings saves are held until Finish, so that a wizard
// cancelled at any point leaves no config.dat (or stats.dat or BLs.dat written by a save) behind.
// The minute timer is the caller's (Program::setMinuteTimerEnabled).
void beginSetup(Context &ctx);
// Finish, up to the save: the four server settings go into the record and the dialog's boxes, the
// hold on saves ends and the settings are saved (config.dat exists from then on). The answers are
// stored as typed.
// With `connections`, page 2's ports and protections are taken too (they go into options.dat).
void finishSetup(Context &ctx, const ServerAnswers &answers,
                 const std::optional<ServerConnections> &connections = std::nullopt);
// Finish, when the program goes on: automatic checks resume.
void resumeAfterSetup(Context &ctx);

} // namespace ostrela
