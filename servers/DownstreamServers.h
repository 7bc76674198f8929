#pragma once

#include "servers/Pop3Server.h"
#include "servers/ServerTimings.h"
#include "servers/SmtpRelay.h"
#include "base/LocalServers.h"

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QObject>

#include <functional>

namespace ostrela {

class Context;
class MailDatabase;

// The local POP3 server and the SMTP relay together, as the schedule and the shutdown see them.
// Both listen on 127.0.0.1 only (the servers are for the mail program on this computer); the
// refusal of other computers stays as a second line.
//
// When the settings are saved with another Pop3LocalPort or SmtpLocalPort, the listener concerned
// moves to the new port at once; a session that is running goes on undisturbed.
//
// A listener that cannot be opened is logged every time; the user is told once per port in a run,
// in one box (or terminal line) that names each port that failed with the reason.
class DownstreamServers : public QObject, public LocalServers {
    Q_OBJECT
public:
    DownstreamServers(Context &ctx, MailDatabase &db, const ServerTimings &timings = {}, QObject *parent = nullptr);
    ~DownstreamServers() override;

    // startDownstreamListen: the POP3 listener on Pop3LocalPort unless it listens already; the
    // relay's listener on SmtpLocalPort when the run's session-over flag is set and it does not listen
    // already. No session is ever cut. A failure of either is logged as
    // "startDownstreamListen" CR LF <description> CR LF "Winsock Error: " <number> CR LF and does not
    // keep the other from listening. Does nothing after closeAll().
    QCoro::Task<> startDownstreamListen() override;
    void listenNow();
    // Moves a listener whose port setting changed to its new port (after a save).
    void applyPorts();
    SocketState pop3State() const override { return m_pop3.state(); }
    void closeAll() override;

    // purgeMailTables as every caller runs it: ValidEmail is left alone while a POP3 session is
    // connected, since the session's message numbers and marks refer to its rows.
    void purgeMailTables();

    // Called after the relay's listening socket failed and was logged (the program's endRun).
    void setEndRun(std::function<void()> endRun) { m_endRun = std::move(endRun); }
    void setListenAddress(const QHostAddress &address);

    Pop3Server &pop3() { return m_pop3; }
    SmtpRelay &relay() { return m_relay; }

private:
    // A listener that could not be opened: what the user is told.
    struct ListenFailure {
        QString server; // "POP3" or "SMTP"
        QString port;
        QString reason;
    };
    bool listenOn(const QString &server, const QString &portSetting,
                  const std::function<bool(quint16, QString *, int *)> &listen, QList<ListenFailure> &failures);
    void tellListenFailures(const QList<ListenFailure> &failures);

    Context &m_ctx;
    MailDatabase &m_db;
    Pop3Server m_pop3;
    SmtpRelay m_relay;
    std::function<void()> m_endRun;
    QSet<QString> m_toldPorts; // "<server> <port>" of every failure the user was told about
    bool m_closed = false;
};

} // namespace ostrela
