#pragma once

// A program folder with a mail database, three stored messages filed in one table, the filter chain
// (for Retest) and the manager's record operations and actions on them.

#include "manager/ManagerActions.h"
#include "manager/RecordOperations.h"
#include "settings/Statistics.h"
#include "tests/mail/ChainTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ostrela::test::manager {

// A stored message file: the server's status line, the header, a body, the final ".".
inline QByteArray storedMessage(const QString &fromLine, const QString &subject, const QByteArray &body = "Hello.\r\n")
{
    return QByteArray("+OK message follows\r\nFrom: ") + fromLine.toLatin1() + "\r\nTo: me@home.example\r\nSubject: "
           + subject.toLatin1() + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" + body + ".\r\n";
}

struct Filed {
    RecordKey key;
    QString file;
    QString from;
    QString alias;
    qint64 size = 0;
};

struct ManagerFixture : chain::ChainFixture {
    RecordOperations operations{ctx(), db()};
    ManagerActions::Seams seams;
    std::unique_ptr<ManagerActions> actions;
    QStringList viewed;
    QString archiveChoice;
    QStringList researched; // the headers Research handed to the tester

    ManagerFixture()
    {
        readStats(ctx());
        seams.filter = chain.get();
        seams.viewEmail = [this](const QString &path) { viewed.append(path); };
        seams.chooseArchiveFile = [this]() -> QCoro::Task<QString> {
            const QString chosen = archiveChoice; // a copy: the member stays for the next action
            co_return chosen;
        };
        seams.research = [this](QString header) -> QCoro::Task<> {
            researched.append(header);
            co_return;
        };
        seams.pop3SessionOpen = [] { return false; };
        makeActions(fx.prompts);
    }

    void makeActions(Prompts &prompts)
    {
        actions = std::make_unique<ManagerActions>(ctx(), operations, prompts, seams);
    }

    // Files a message into `table` under `name`; the sender has a display name unless alias is empty.
    Filed file(Table table, const QString &name, const QString &from, const QString &alias, const QString &subject,
               const QByteArray &body = "Hello.\r\n")
    {
        const QString fromLine = alias.isEmpty() ? from : alias + QStringLiteral(" <") + from + u'>';
        const QByteArray bytes = storedMessage(fromLine, subject, body);
        fx.writeFile(name, bytes);
        MailRow row;
        row.FromAddress = from;
        row.FromAlias = alias;
        row.Topic = subject;
        row.TimeDate = QStringLiteral("1/1/2024 10:00:00 AM");
        row.Size = double(bytes.size());
        row.URI = ctx().path(name);
        const std::optional<qint64> rowid = db().insertMail(table, row);
        EXPECT_TRUE(rowid.has_value()) << db().lastError().toStdString();
        return Filed{RecordKey{rowid.value_or(0), row.URI}, row.URI, from, alias, bytes.size()};
    }

    // Three messages in `table`: 1.txt from alice (with a name), 2.txt from bob, 3.txt from carol.
    QList<Filed> fileThree(Table table)
    {
        return {file(table, QStringLiteral("1.txt"), QStringLiteral("alice@a.example"), QStringLiteral("Alice"),
                     QStringLiteral("First")),
                file(table, QStringLiteral("2.txt"), QStringLiteral("bob@b.example"), QString(), QStringLiteral("Second")),
                file(table, QStringLiteral("3.txt"), QStringLiteral("carol@c.example"), QStringLiteral("Carol"),
                     QStringLiteral("Third"))};
    }

    ManagerSelection select(Table table, const QList<Filed> &records, QList<int> range, int current)
    {
        ManagerSelection s;
        s.table = table;
        for (int i : range)
            s.range.append(records[i].key);
        s.current = records[current].key;
        return s;
    }

    QStringList uris(Table table)
    {
        QStringList out;
        for (const MailRow &row : rows(table))
            out.append(row.URI);
        return out;
    }
    QStringList entries(Table table)
    {
        QStringList out;
        for (const ListEntry &e : db().listEntries(table).value_or(QList<ListEntry>()))
            out.append(e.entry + u'|' + e.Memo);
        return out;
    }
};

} // namespace ostrela::test::manager
