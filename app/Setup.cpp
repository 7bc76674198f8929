#include "app/Setup.h"

#include "mail/Resolver.h"
#include "settings/Settings.h"
#include "settings/Context.h"
#include "base/Waiter.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QSysInfo>
#include <QTcpSocket>
#include <QVersionNumber>

namespace ostrela {

using namespace std::chrono_literals;

const QString unsupportedSystemText = QStringLiteral(
    "We at Tenvik are sorry but this program\r\n"
    "is NOT compatable with the version of Windows\r\n"
    "that you have installed on this computer.\r\n"
    "Setup will now abort.");
const QString blankFieldsTitle = QStringLiteral("Notice");
const QString blankFieldsText =
    QStringLiteral("You cannot leave any fields blank.  Please fill in all the blanks, or else click CANCEL.");
const QString dnsFailedText = QStringLiteral(
    "Something is not allowing me to access DNSRBL\r\n"
    "on port 53 (UDP).  The program cannot\r\n"
    "function in its default configuration\r\n"
    "because of this.  Do you still wish to procede?");
const QString setupTitle = QStringLiteral("Ostrela Setup Wizard");

namespace {

QString majorMinor(const QString &version)
{
    const QVersionNumber number = QVersionNumber::fromString(version);
    if (number.isNull())
        return version;
    return QStringLiteral("%1.%2").arg(number.majorVersion()).arg(number.minorVersion());
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

SystemCheck systemCheck(const QString &kernelType, const QString &productName, const QString &kernelVersion,
                        const QString &webEngineVersion)
{
    SystemCheck check;
    check.webEngineVersion = webEngineVersion.isEmpty() ? QStringLiteral("none") : majorMinor(webEngineVersion);
    check.accepted = kernelType == QLatin1String("linux");
    const QString kernel = kernelType == QLatin1String("linux") ? QStringLiteral("Linux") : kernelType;
    check.osVersion = productName.isEmpty() ? QStringLiteral("%1 %2").arg(kernel, kernelVersion)
                                            : QStringLiteral("%1, %2 %3").arg(productName, kernel, kernelVersion);
    check.osVersion = check.osVersion.trimmed();
    return check;
}

SystemCheck thisSystemCheck()
{
    return systemCheck(QSysInfo::kernelType(), QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                       builtInWebEngineVersion());
}

QString builtInWebEngineVersion()
{
#ifdef OSTRELA_WEBENGINE_VERSION
    return QStringLiteral(OSTRELA_WEBENGINE_VERSION);
#else
    return {};
#endif
}

bool anyServerFieldBlank(const ServerAnswers &answers)
{
    return blank(answers.smtpServer) || blank(answers.pop3Server) || blank(answers.userName) ||
           answers.password.isEmpty();
}

QString dnsTestName(const QStringList &inUseZones)
{
    QString zone;
    for (const QString &entry : inUseZones) {
        if (!blank(entry)) {
            zone = entry.trimmed();
            break;
        }
    }
    if (zone.isEmpty())
        zone = defaultDnsblInUse().constFirst();
    return QStringLiteral("2.0.0.127.") + zone;
}

QString cannotConnectText(const QString &server, quint16 port, const QString &protocol)
{
    return QStringLiteral("I cannot connect to ") + server +
           QStringLiteral("\r\non port %1 (%2).  The program cannot\r\n").arg(port).arg(protocol) +
           QStringLiteral("function in its default configuration\r\n"
                          "because of this.  Do you still wish to procede?");
}

QCoro::Task<bool> canConnect(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    const bool connected = co_await connectWithin(socket, host, port, timeout);
    socket.abort();
    co_return connected;
}

ServerConnections serverConnectionsOf(const Context &ctx)
{
    return ServerConnections{ctx.dialog.pop3ServerPort, ctx.dialog.pop3Tls, ctx.dialog.smtpServerPort,
                             ctx.dialog.smtpTls};
}

quint16 portOf(const QString &text)
{
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

QString unprotectedServerText(const QString &server, const QString &upgrade, const TlsProblem &problem)
{
    return tlsProblemBoxText(server, upgrade, problem) + QStringLiteral("\r\n\r\nDo you still wish to procede?");
}

namespace {

// The test's conversation: waits on the socket's signals, each wait bounded by one deadline.
class ServerProbe {
public:
    // The test's socket goes away when the test ends: its coroutine never resumes inside the
    // socket's own signals.
    ServerProbe(QSslSocket &socket, QDeadlineTimer deadline)
        : m_socket(socket), m_deadline(deadline), m_waiter(Waiter::Resume::FromEventLoop)
    {
        for (auto signal : {&QAbstractSocket::connected, &QAbstractSocket::disconnected})
            QObject::connect(&socket, signal, &m_waiter, [this] { m_waiter.wake(); });
        QObject::connect(&socket, &QIODevice::readyRead, &m_waiter, [this] { m_waiter.wake(); });
        QObject::connect(&socket, &QSslSocket::encrypted, &m_waiter, [this] { m_waiter.wake(); });
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &m_waiter, [this] { m_waiter.wake(); });
    }

    // Waits until `done` holds; false when the socket closes or the deadline passes first.
    QCoro::Task<bool> until(std::function<bool()> done)
    {
        while (!done()) {
            if (m_socket.state() == QAbstractSocket::UnconnectedState || m_deadline.hasExpired())
                co_return false;
            const auto left = std::chrono::milliseconds(std::max<qint64>(1, m_deadline.remainingTime()));
            const Waiter::Result woken = co_await m_waiter.wait(left);
            if (woken == Waiter::Result::Gone)
                co_return false;
        }
        co_return true;
    }

    // One reply: a line, or with `multiLine` the lines of an SMTP reply up to the one whose code is
    // followed by a space. Empty when none came whole (a reply is bounded: 64 lines of 1000 bytes).
    QCoro::Task<QList<QByteArray>> reply(bool multiLine)
    {
        QList<QByteArray> lines;
        while (lines.size() < 64) {
            if (!co_await until([this] { return m_socket.canReadLine() || m_socket.bytesAvailable() > 1000; }))
                co_return {};
            if (!m_socket.canReadLine())
                co_return {};
            const QByteArray line = m_socket.readLine(1001).trimmed();
            lines.append(line);
            if (!multiLine || line.size() < 4 || line.at(3) != '-')
                co_return lines;
        }
        co_return {};
    }

private:
    QSslSocket &m_socket;
    QDeadlineTimer m_deadline;
    Waiter m_waiter;
};

TlsProblem handshakeProblem(const QSslSocket &socket, const TlsCheck *check)
{
    if (check && check->certificateRefused())
        return {TlsProblem::Kind::Certificate, check->reason(), check->fingerprint()};
    if (socket.state() != QAbstractSocket::UnconnectedState)
        return {TlsProblem::Kind::Handshake, QStringLiteral("the handshake did not finish in time"), {}};
    return {TlsProblem::Kind::Handshake, check ? check->reason() : socket.errorString(), {}};
}

// Asks a plain connection for the upgrade. Empty when it may go ahead.
QCoro::Task<std::optional<TlsProblem>> askForUpgrade(ServerProbe &probe, QSslSocket &socket, ServerProtocol protocol)
{
    const bool smtp = protocol == ServerProtocol::Smtp;
    const TlsProblem lost{TlsProblem::Kind::Handshake, QStringLiteral("the server ended the conversation"), {}};
    const QList<QByteArray> greeting = co_await probe.reply(smtp);
    if (greeting.isEmpty())
        co_return lost;
    if (smtp) {
        socket.write("EHLO " + QSysInfo::machineHostName().toLatin1() + "\r\n");
        const QList<QByteArray> hello = co_await probe.reply(true);
        if (hello.isEmpty())
            co_return lost;
        bool offered = false;
        for (const QByteArray &line : hello)
            offered = offered || (line.startsWith("250") && line.mid(4).trimmed().toUpper() == "STARTTLS");
        if (!offered)
            co_return TlsProblem{TlsProblem::Kind::NotOffered, {}, {}};
    }
    socket.write(smtp ? "STARTTLS\r\n" : "STLS\r\n");
    const QList<QByteArray> answer = co_await probe.reply(smtp);
    if (answer.isEmpty())
        co_return lost;
    if (!answer.constFirst().startsWith(smtp ? "220" : "+OK")) {
        // A POP3 server that does not know STLS answers it with an error.
        if (!smtp)
            co_return TlsProblem{TlsProblem::Kind::NotOffered, {}, {}};
        co_return TlsProblem{TlsProblem::Kind::Refused, QString::fromLatin1(answer.join(' ')).left(200), {}};
    }
    if (socket.bytesAvailable() > 0)
        co_return TlsProblem{TlsProblem::Kind::Handshake,
                             QStringLiteral("the server sent more after its reply to %1")
                                 .arg(smtp ? QStringLiteral("STARTTLS") : QStringLiteral("STLS")),
                             {}};
    co_return std::nullopt;
}

} // namespace

QCoro::Task<ServerTestResult> testServer(QString host, quint16 port, ServerProtocol protocol, TlsMode mode,
                                         TlsTrust trust, std::chrono::milliseconds timeout)
{
    ServerTestResult result;
    QSslSocket socket;
    ServerProbe probe(socket, QDeadlineTimer(timeout));
    TlsCheck *check = mode == TlsMode::None ? nullptr : new TlsCheck(socket, trust); // a child of the socket
    if (mode == TlsMode::Tls)
        socket.connectToHostEncrypted(host, port);
    else
        socket.connectToHost(host, port);
    bool connected = false;
    QObject::connect(&socket, &QAbstractSocket::connected, &socket, [&connected] { connected = true; });
    const bool ready = co_await probe.until([&] {
        return mode == TlsMode::Tls ? socket.isEncrypted() : socket.state() == QAbstractSocket::ConnectedState;
    });
    result.connected = connected || socket.state() == QAbstractSocket::ConnectedState;
    if (!ready) {
        if (result.connected)
            result.problem = handshakeProblem(socket, check);
    } else if (mode == TlsMode::StartTls) {
        result.problem = co_await askForUpgrade(probe, socket, protocol);
        if (!result.problem) {
            socket.startClientEncryption();
            if (!co_await probe.until([&] { return socket.isEncrypted(); }))
                result.problem = handshakeProblem(socket, check);
        }
    }
    socket.abort();
    co_return result;
}

QCoro::Task<bool> runSetupTests(Context &ctx, Resolver &resolver, SetupTestPlan plan)
{
    Prompts &prompts = ctx.prompts();
    QList<QSslCertificate> authorities;
    QString error;
    loadAuthorities(plan.caCertificates, &authorities, &error); // unreadable: the system's store alone
    const struct {
        const QString &server;
        quint16 port;
        ServerProtocol protocol;
        TlsMode mode;
        QString pinned;
    } servers[] = {{plan.pop3Server, plan.pop3Port, ServerProtocol::Pop3, plan.pop3Tls, plan.pop3Certificate},
                   {plan.smtpServer, plan.smtpPort, ServerProtocol::Smtp, plan.smtpTls, plan.smtpCertificate}};
    for (const auto &server : servers) {
        const bool pop3 = server.protocol == ServerProtocol::Pop3;
        const QString protocol = pop3 ? QStringLiteral("POP3") : QStringLiteral("SMTP");
        ServerTestResult result; // a box without a port number: nothing to connect to
        if (server.port != 0) {
            TlsTrust trust;
            trust.authorities = authorities;
            trust.pinnedCertificate = server.pinned;
            result = co_await testServer(server.server, server.port, server.protocol, server.mode, trust,
                                         plan.connectTimeout);
        }
        QString question;
        if (!result.connected)
            question = cannotConnectText(server.server, server.port, protocol);
        else if (result.problem)
            question = unprotectedServerText(
                QStringLiteral("the %1 server %2 (port %3)").arg(protocol, server.server).arg(server.port),
                pop3 ? QStringLiteral("STLS") : QStringLiteral("STARTTLS"), *result.problem);
        if (!question.isEmpty() && !co_await prompts.yesNo(setupTitle, question))
            co_return false;
    }
    const QList<QHostAddress> addresses = co_await resolver.lookupHost(plan.dnsName);
    if (addresses.isEmpty() && !co_await prompts.yesNo(setupTitle, dnsFailedText))
        co_return false;
    co_return true;
}

void beginSetup(Context &ctx)
{
    ctx.run.checksPaused = true;
    ctx.run.settingsLoading = true;
}

void finishSetup(Context &ctx, const ServerAnswers &answers, const std::optional<ServerConnections> &connections)
{
    applyServerAnswers(ctx, answers);
    if (connections) {
        ctx.dialog.pop3ServerPort = ctx.config.Pop3ServerPort = connections->pop3Port.trimmed();
        ctx.dialog.smtpServerPort = ctx.config.SmtpServerPort = connections->smtpPort.trimmed();
        ctx.dialog.pop3Tls = ctx.options.pop3Tls = connections->pop3Tls;
        ctx.dialog.smtpTls = ctx.options.smtpTls = connections->smtpTls;
    }
    ctx.run.settingsLoading = false;
    saveSettings(ctx);
}

void resumeAfterSetup(Context &ctx)
{
    ctx.run.checksPaused = false;
}

} // namespace ostrela
