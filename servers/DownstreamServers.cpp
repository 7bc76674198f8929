/*
 * Runs the local POP3 server and the SMTP relay as one unit: it owns both, opens their listeners,
 * moves a listener when a saved setting changes its port, and closes both for good at shutdown.
 * Each server asks for a listen through listenWanted, which lands in listenNow. Each attempt goes
 * through listenOn, which logs any failure and collects it. tellListenFailures then shows the
 * collected failures the user has not yet seen, in one warning. m_closed, set by closeAll, makes
 * every later listen or port change do nothing.
 */
#include "servers/DownstreamServers.h"

#include "mail/MailDatabase.h"
#include "servers/SocketText.h"
#include "settings/Context.h"
#include "base/EventLog.h"
#include "base/Prompts.h"

namespace ostrela {

DownstreamServers::DownstreamServers(Context &ctx, MailDatabase &db, const ServerTimings &timings, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_pop3(ctx, db, timings), m_relay(ctx, db, timings)
{
    // Both servers emit listenWanted when they are ready to listen again (after a session ends, or
    // at a watchdog tick), so one handler decides what to open.
    connect(&m_pop3, &Pop3Server::listenWanted, this, &DownstreamServers::listenNow);
    connect(&m_relay, &SmtpRelay::listenWanted, this, &DownstreamServers::listenNow);
    // After the relay's client closes, the mail tables are purged, with ValidEmail spared while a
    // POP3 session is connected.
    connect(&m_relay, &SmtpRelay::clientClosed, this, &DownstreamServers::purgeMailTables);
    connect(&ctx, &Context::settingsSaved, this, &DownstreamServers::applyPorts);
    // With no end-run callback set, a failing relay listener ends nothing here.
    connect(&m_relay, &SmtpRelay::listenerFailed, this, [this] {
        if (m_endRun)
            m_endRun();
    });
}

DownstreamServers::~DownstreamServers()
{
    closeAll();
}

QCoro::Task<> DownstreamServers::startDownstreamListen()
{
    // The listen finishes before the first co_return; the Task form is what the LocalServers
    // interface asks for.
    listenNow();
    co_return;
}

void DownstreamServers::listenNow()
{
    if (m_closed)
        return;
    QList<ListenFailure> failures;
    // Each listener is tried on its own and its failure only collected, so a busy POP3 port does
    // not keep the relay from listening.
    if (!m_pop3.isListening()) {
        listenOn(QStringLiteral("POP3"), m_ctx.config.Pop3LocalPort,
                 [this](quint16 port, QString *text, int *code) { return m_pop3.listen(port, text, code); }, failures);
    }
    if (m_ctx.run.smtpSessionOver && !m_relay.isListening()) {
        listenOn(QStringLiteral("SMTP"), m_ctx.config.SmtpLocalPort,
                 [this](quint16 port, QString *text, int *code) { return m_relay.listen(port, text, code); }, failures);
    }
    tellListenFailures(failures);
}

void DownstreamServers::applyPorts()
{
    if (m_closed)
        return;
    // An invalid setting gives no port, and an empty optional compares unequal to any listening
    // port, so it counts as a move. For example, a listener on 110 with the setting changed to
    // "abc" is stopped, and listenOn then reports that "abc" is not a port number.
    const std::optional<quint16> pop3Port = portFromSetting(m_ctx.config.Pop3LocalPort);
    const bool pop3Moves = m_pop3.isListening() && pop3Port != m_pop3.listeningPort();
    const std::optional<quint16> smtpPort = portFromSetting(m_ctx.config.SmtpLocalPort);
    const bool smtpMoves = m_relay.isListening() && smtpPort != m_relay.listeningPort();
    // A listener that is not open is left for listenNow; only open ones are moved.
    if (!pop3Moves && !smtpMoves)
        return;
    // Only the listeners move; sessions keep their own sockets.
    if (pop3Moves)
        m_pop3.stopListening();
    QList<ListenFailure> failures;
    if (pop3Moves) {
        listenOn(QStringLiteral("POP3"), m_ctx.config.Pop3LocalPort,
                 [this](quint16 port, QString *text, int *code) { return m_pop3.listen(port, text, code); }, failures);
    }
    if (smtpMoves) {
        m_relay.stopListening();
        listenOn(QStringLiteral("SMTP"), m_ctx.config.SmtpLocalPort,
                 [this](quint16 port, QString *text, int *code) { return m_relay.listen(port, text, code); }, failures);
    }
    tellListenFailures(failures);
}

bool DownstreamServers::listenOn(const QString &server, const QString &portSetting,
                                 const std::function<bool(quint16, QString *, int *)> &listen,
                                 QList<ListenFailure> &failures)
{
    QString text;
    int code = 0;
    // A setting that is not a port fails here without touching a socket;
    // UnsupportedSocketOperationError gives its log entry the same shape as a socket failure.
    const std::optional<quint16> port = portFromSetting(portSetting);
    if (!port) {
        text = QStringLiteral("The port \"%1\" is not a port number.").arg(portSetting);
        code = int(QAbstractSocket::UnsupportedSocketOperationError);
    } else if (listen(*port, &text, &code)) {
        return true;
    }
    // Every failure is logged each time; only the message to the user is limited.
    m_ctx.log().write(socketErrorEntry(QStringLiteral("startDownstreamListen"), text, code));
    failures.append(ListenFailure{server, portSetting, text});
    return false;
}

void DownstreamServers::tellListenFailures(const QList<ListenFailure> &failures)
{
    QStringList lines;
    for (const ListenFailure &f : failures) {
        // The key uses the setting's text, e.g. "POP3 110". A changed port setting therefore
        // counts as new and is reported again.
        const QString key = f.server + QLatin1Char(' ') + f.port;
        if (m_toldPorts.contains(key))
            continue;
        m_toldPorts.insert(key);
        lines.append(QStringLiteral("The local %1 server cannot listen on port %2: %3")
                         .arg(f.server, f.port, f.reason));
    }
    if (lines.isEmpty())
        return;
    // Two failures give two lines joined by CR LF, then a blank line and the advice.
    const QString text = lines.join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r\n\r\nYour mail program cannot reach Ostrela on that port. Close the "
                                        "program that uses the port, or choose another port in the configuration.");
    // Not awaited: the listeners go on (and are retried) whatever the user does with the box.
    m_ctx.prompts().message(QStringLiteral("Ostrela"), text, Prompts::Icon::Warning);
}

void DownstreamServers::closeAll()
{
    // Set before the servers close, so listenNow and applyPorts do nothing from here on, whatever
    // arrives later.
    m_closed = true;
    m_pop3.closeAll();
    m_relay.closeAll();
}

void DownstreamServers::purgeMailTables()
{
    m_db.purgeMailTables(m_pop3.isConnected());
}

void DownstreamServers::setListenAddress(const QHostAddress &address)
{
    // For the POP3 server the address is used only at its next listen; a listener already open
    // keeps its binding.
    m_pop3.setListenAddress(address);
    m_relay.setListenAddress(address);
}

} // namespace ostrela
