#pragma once

// Real mail programs against the local POP3 server: corpus messages delivered to a real Dovecot,
// their raw RETR replies filed as ValidEmail rows exactly as the retrieval client stores them, and
// Python's poplib and fetchmail run as processes of their own while the servers run in this one.

#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "tests/support/Dovecot.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ostrela::test {

// Every tricky message and the first `each` of ham and of spam.
inline QList<QByteArray> corpusMailbox(int each)
{
    QList<QByteArray> messages;
    for (const QString &name : corpusFiles(QStringLiteral("tricky")))
        messages.append(corpusMessage(name));
    for (const QString &folder : {QStringLiteral("ham"), QStringLiteral("spam")}) {
        const QStringList names = corpusFiles(folder);
        for (int i = 0; i < each && i < names.size(); ++i)
            messages.append(corpusMessage(names[i]));
    }
    return messages;
}

// Delivers the messages to Dovecot, reads each raw RETR reply back, and files it in the program
// folder with its ValidEmail row, as the retrieval client and the filter chain do with accepted
// mail. Returns the replies in message order.
inline QList<QByteArray> fileFromDovecot(Context &ctx, Dovecot &dovecot, const QList<QByteArray> &messages)
{
    QList<QByteArray> replies;
    for (const QByteArray &m : messages)
        EXPECT_TRUE(dovecot.deliver(m));
    Pop3Probe probe;
    EXPECT_TRUE(probe.connectTo(dovecot.port())) << probe.error.toStdString();
    EXPECT_TRUE(probe.logIn(dovecot.user(), dovecot.password())) << probe.error.toStdString();
    EXPECT_EQ(probe.stat(), messages.size());
    MailDatabase &db = test::databaseOf(ctx);
    EXPECT_TRUE(db.ensureDatabase());
    for (int i = 1; i <= messages.size(); ++i) {
        const QByteArray reply = probe.retrRaw(i);
        EXPECT_TRUE(reply.startsWith("+OK") && reply.endsWith("\r\n.\r\n")) << "message " << i;
        const QString path = ctx.path(QStringLiteral("12_14_2003%1.%2.txt").arg(40000 + i).arg(i % 100, 2, 10, QLatin1Char('0')));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(reply) == reply.size());
        f.close();
        MailRow row;
        row.FromAddress = QStringLiteral("sender@example.com");
        row.TimeDate = QStringLiteral("12/14/2003 12:34:56");
        row.Size = double(reply.size());
        row.URI = path;
        EXPECT_TRUE(db.insertMail(Table::ValidEmail, row)) << db.lastError().toStdString();
        replies.append(reply);
    }
    probe.quit();
    return replies;
}

// The message a mail program keeps of a RETR reply: the lines between the status line and the
// final ".", dot-stuffing undone, each ended with CR LF.
inline QByteArray unstuffed(const QByteArray &reply)
{
    QByteArray out;
    qsizetype start = reply.indexOf("\r\n") + 2;
    while (start < reply.size()) {
        const qsizetype end = reply.indexOf("\r\n", start);
        if (end < 0)
            break;
        const QByteArrayView line = QByteArrayView(reply).sliced(start, end - start);
        if (line == ".")
            break;
        out += line.startsWith('.') ? line.sliced(1) : line;
        out += "\r\n";
        start = end + 2;
    }
    return out;
}

// Runs a process to its end while this process's event loop (and so our servers) goes on.
inline bool runToEnd(QProcess &process, int timeoutMs, int *exitCode = nullptr)
{
    if (!process.waitForStarted(10000))
        return false;
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.exitStatus() == QProcess::NormalExit;
}

// The files of a folder by name.
inline QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out.insert(name, f.readAll());
    }
    return out;
}

// Python's poplib as the mail program (localpop3_poplib.py): writes <n>.eml, <n>.top, uidl.txt,
// list.txt. `mode` is keep, delete (then QUIT) or drop (DELE every message, then no QUIT). With
// `runAs`, it runs as that user of this computer.
inline bool runPoplib(quint16 port, const QByteArray &user, const QByteArray &password, const QString &outDir,
                      const QString &mode, QString *output, const QString &runAs = QString())
{
    QDir().mkpath(outDir);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QString::fromUtf8(OSTRELA_SOURCE_DIR) + QStringLiteral("/tests/integration/localpop3_poplib.py"),
                     QStringLiteral("127.0.0.1"), QString::number(port), QString::fromLatin1(user),
                     QString::fromLatin1(password), outDir, mode};
    if (runAs.isEmpty()) {
        p.start(QStringLiteral("python3"), args);
    } else {
        args.prepend(QStringLiteral("python3"));
        args = QStringList{QStringLiteral("-u"), runAs, QStringLiteral("--")} + args;
        p.start(QStringLiteral("runuser"), args);
    }
    int code = -1;
    const bool ok = runToEnd(p, 120000, &code);
    *output = QString::fromLocal8Bit(p.readAll());
    return ok && code == 0;
}

// fetchmail as the mail program: an rc file of its own (mode 0600) in `work`, each message handed
// to an MDA that writes it to a file of its own in `outDir`. With keep, messages stay on the server
// and fetchmail remembers their UIDL ids in its id file between runs.
struct Fetchmail {
    QString work;
    QString outDir;
    bool keep = false;

    bool writeRc(quint16 port, const QByteArray &user, const QByteArray &password) const
    {
        QDir().mkpath(outDir);
        QDir().mkpath(work);
        const QString deliver = work + QStringLiteral("/deliver.sh");
        QFile script(deliver);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        script.write("#!/bin/sh\nf=$(mktemp \"" + outDir.toUtf8() + "/msg.XXXXXXXX\") && cat > \"$f\"\n");
        script.close();
        ::chmod(QFile::encodeName(deliver).constData(), 0755);
        QByteArray rc;
        rc += "set no bouncemail\nset invisible\n";
        rc += "poll 127.0.0.1 with proto POP3 port " + QByteArray::number(port) + " timeout 60 bad-header accept";
        rc += keep ? " uidl\n" : "\n";
        rc += "  user \"" + user + "\" there with password \"" + password + "\" is \"root\" here\n";
        rc += "  sslproto \"\"\n";
        rc += keep ? "  keep\n" : "  fetchall nokeep\n";
        rc += "  no rewrite no mimedecode\n";
        rc += "  mda \"" + deliver.toUtf8() + "\"\n";
        QFile f(work + QStringLiteral("/fetchmailrc"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(rc);
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), 0600);
        return true;
    }

    // Exit code 0: messages fetched; 1: no mail.
    int run(QString *output) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), work);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("fetchmail"),
                {QStringLiteral("-f"), work + QStringLiteral("/fetchmailrc"), QStringLiteral("--pidfile"),
                 work + QStringLiteral("/fetchmail.pid"), QStringLiteral("--idfile"), work + QStringLiteral("/fetchids"),
                 QStringLiteral("--nodetach"), QStringLiteral("--nosyslog"), QStringLiteral("-v"), QStringLiteral("-v")});
        int code = -1;
        if (!runToEnd(p, 180000, &code))
            code = -1;
        *output = QString::fromLocal8Bit(p.readAll());
        return code;
    }

    // The delivered messages, sorted (their order of delivery does not matter).
    QList<QByteArray> delivered() const
    {
        QList<QByteArray> out = filesIn(outDir).values();
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace ostrela::test
