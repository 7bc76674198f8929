#include "settings/Settings.h"

#include "base/Cp1252.h"
#include "base/FileReplace.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QFile>

#include <algorithm>

namespace ostrela {

namespace {

const QString kListsFile = QStringLiteral("BLs.dat");
const QByteArray kSeparator = QByteArrayLiteral("----");

} // namespace

// Only lists that answer today: a zone that has shut down may answer "listed" for every address, which
// would reject all mail. And only lists of spam sources in use: the check asks for every address in
// the header, so a list of dynamic address space (Spamhaus's PBL, the policy part of
// zen.spamhaus.org) would reject good mail from anyone whose first hop is a home connection.
// sbl-xbl.spamhaus.org is SBL and XBL without the PBL; both are offered alone in the pick list.
QStringList defaultDnsblInUse()
{
    return {QStringLiteral("bl.spamcop.net"), QStringLiteral("psbl.surriel.com"), QStringLiteral("sbl-xbl.spamhaus.org")};
}

QStringList defaultDnsblPick()
{
    return {
        QStringLiteral("all.s5h.net"),
        QStringLiteral("b.barracudacentral.org"),
        QStringLiteral("bl.0spam.org"),
        QStringLiteral("bl.blocklist.de"),
        QStringLiteral("bl.mailspike.net"),
        QStringLiteral("bl.score.senderscore.com"),
        QStringLiteral("dnsbl-1.uceprotect.net"),
        QStringLiteral("dnsbl.dronebl.org"),
        QStringLiteral("dnsbl.spfbl.net"),
        QStringLiteral("rbl.interserver.net"),
        QStringLiteral("sbl.spamhaus.org"),
        QStringLiteral("spam.spamrats.com"),
        QStringLiteral("truncate.gbudb.net"),
        QStringLiteral("xbl.spamhaus.org"),
    };
}

void sortZoneList(QStringList &list)
{
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

DnsblLists parseDnsblLists(const QByteArray &content)
{
    DnsblLists lists;
    QList<QByteArray> lines = content.split('\n');
    // The last line ends with a line break, which leaves one empty piece that is no entry.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList *current = &lists.inUse;
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == kSeparator)
            current = &lists.pick;
        else
            current->append(fromCp1252(line));
    }
    sortZoneList(lists.inUse);
    sortZoneList(lists.pick);
    return lists;
}

QByteArray formatDnsblLists(const QStringList &inUse, const QStringList &pick)
{
    QByteArray out;
    for (const QString &zone : inUse)
        out += toCp1252(zone) + "\r\n";
    out += kSeparator + "\r\n";
    for (const QString &zone : pick)
        out += toCp1252(zone) + "\r\n";
    return out;
}

void readDnsblLists(Context &ctx)
{
    if (!ctx.dialog.dnsblInUse.isEmpty())
        return;
    const QString path = ctx.path(kListsFile);
    if (!QFile::exists(path)) {
        ctx.dialog.dnsblInUse = defaultDnsblInUse();
        ctx.dialog.dnsblPick = defaultDnsblPick();
        writeDnsblLists(ctx);
        return;
    }
    QByteArray content;
    QString error;
    if (!readWholeFile(path, &content, &error)) {
        // The lists stay empty, so no save can overwrite the file we could not read.
        ctx.log().write(QStringLiteral("Cannot read BLs.dat: %1").arg(error) + QStringLiteral("\r\n"));
        return;
    }
    DnsblLists lists = parseDnsblLists(content);
    ctx.dialog.dnsblInUse = std::move(lists.inUse);
    ctx.dialog.dnsblPick = std::move(lists.pick);
}

void writeDnsblLists(const Context &ctx)
{
    if (ctx.dialog.dnsblInUse.isEmpty())
        return;
    QString error;
    if (!replaceFile(ctx.path(kListsFile), formatDnsblLists(ctx.dialog.dnsblInUse, ctx.dialog.dnsblPick), &error))
        ctx.log().write(QStringLiteral("Cannot write BLs.dat: %1").arg(error) + QStringLiteral("\r\n"));
}

} // namespace ostrela
