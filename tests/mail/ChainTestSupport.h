#pragma once

// A program folder with a mail database, word lists, a fake resolver and a loopback stand-in for the
// SMTP server, and the filter chain on them; plus what the tests read back (rows, files, status).

#include "mail/Dnsbl.h"
#include "tests/support/TestDatabase.h"
#include "mail/FilterChain.h"
#include "mail/MailDatabase.h"
#include "mail/Resolver.h"
#include "settings/Context.h"
#include "tests/support/TableResolver.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrela::test::chain {

using test::TableResolver;

// One filtered message as the chain reported it.
struct Filtered {
    QString path;
    FilterOutcome outcome;
    QString uri;
};

struct ChainFixture {
    ProgramFixture fx;
    TableResolver resolver;
    QTcpServer smtp;
    std::unique_ptr<Dnsbl> dnsbl;
    std::unique_ptr<FilterChain> chain;
    QList<Filtered> filtered;

    ChainFixture()
    {
        EXPECT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&smtp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *peer = smtp.nextPendingConnection()) {
                peer->write("220 stand-in ESMTP\r\n");
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        Context &ctx = *fx.ctx;
        ctx.config.SmtpServer = QStringLiteral("127.0.0.1");
        ctx.config.SmtpServerPort = QString::number(smtp.serverPort());
        ctx.config.DnsblThreshold = 50;
        ctx.config.WordThreshold = 10;
        ctx.config.BlacklistAction = 1;
        ctx.config.DnsblAction = 1;
        ctx.config.WordAction = 1;
        EXPECT_TRUE(test::databaseOf(ctx).ensureDatabase()) << test::databaseOf(ctx).lastError().toStdString();
        QDir().mkpath(ctx.incomingFolder());
        dnsbl = std::make_unique<Dnsbl>(ctx, resolver);
        makeChain();
    }

    void makeChain()
    {
        chain = std::make_unique<FilterChain>(*fx.ctx, test::databaseOf(*fx.ctx), *dnsbl);
        QObject::connect(chain.get(), &FilterChain::messageFiltered,
                         [this](const QString &path, FilterOutcome outcome, const QString &uri) {
                             filtered.append({path, outcome, uri});
                         });
    }

    Context &ctx() { return *fx.ctx; }
    MailDatabase &db() { return test::databaseOf(*fx.ctx); }

    void wordLists(const QByteArray &single, const QByteArray &near)
    {
        fx.writeFile(QStringLiteral("single.txt"), single);
        fx.writeFile(QStringLiteral("near.txt"), near);
    }

    // Puts a stored message into incoming; returns its path.
    QString incoming(const QString &name, const QByteArray &bytes)
    {
        fx.writeFile(QStringLiteral("incoming/") + name, bytes);
        return QDir(ctx().incomingFolder()).filePath(name);
    }

    void filter(const QString &path) { runTask(chain->filterMessage(path)); }
    void sweep() { runTask(chain->processIncoming(), 600000); }
    // The incoming names of filed messages go once the chain is idle.
    bool settle()
    {
        return waitUntil([this] { return !chain->isRunning() && incomingNames().isEmpty(); }, 5000);
    }

    QStringList incomingNames() const
    {
        return QDir(fx.ctx->incomingFolder()).entryList({QStringLiteral("*")}, QDir::Files);
    }

    QList<MailRow> rows(Table table) { return db().listMail(table).value_or(QList<MailRow>()); }

    // The tester's status box cut into its entries.
    QStringList statusEntries() const
    {
        QStringList entries = fx.ctx->testerStatus.text().split(QStringLiteral("\r\n====\r\n"));
        if (!entries.isEmpty() && entries.last().isEmpty())
            entries.removeLast();
        return entries;
    }
};

} // namespace ostrela::test::chain
