// BLs.dat: the two DNSBL lists, their file and their defaults.
#include "settings/Settings.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// One BLs.dat content with the two lists parsing must give, each already in sorted order.
struct ParseCase {
    const char *name;
    QByteArray content;
    QStringList inUse;
    QStringList pick;
};

// Builds a QStringList from Latin-1 literals for the expected lists.
QStringList L(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out.append(QString::fromLatin1(i));
    return out;
}

} // namespace

// Lines up to the first line that is exactly "----" fill the in-use list, and the rest fill the
// pick list. Later "----" lines are dropped, empty lines stay as entries, a final line end adds no
// entry, and CR LF and bare LF both end lines.
TEST(DnsblListsParse, LinesGoToTheInUseListUntilTheSeparator)
{
    const ParseCase cases[] = {
        {"a second separator line is dropped", "A\r\nB\r\n----\r\nC\r\n----\r\nD\r\n", L({"A", "B"}), L({"C", "D"})},
        {"empty file", "", {}, {}},
        {"only the separator", "----\r\n", {}, {}},
        {"no separator", "a.example\r\nb.example\r\n", L({"a.example", "b.example"}), {}},
        {"empty lines are entries", "A\r\n\r\n----\r\n\r\n", L({"", "A"}), L({""})},
        {"last line without line end", "A\r\n----\r\nB", L({"A"}), L({"B"})},
        {"bare line feeds", "A\n----\nB\n", L({"A"}), L({"B"})},
        {"sorted without regard to case", "zen.example\r\nAlpha\r\nbeta\r\n----\r\nY\r\nx\r\n",
         L({"Alpha", "beta", "zen.example"}), L({"x", "Y"})},
        {"a longer dash line is an entry", "-----\r\n----\r\n", L({"-----"}), {}},
        {"separator with a space is an entry", "---- \r\n", L({"---- "}), {}},
    };
    for (const auto &c : cases) {
        const DnsblLists lists = parseDnsblLists(c.content);
        EXPECT_EQ(lists.inUse, c.inUse) << c.name;
        EXPECT_EQ(lists.pick, c.pick) << c.name;
    }
}

// "A" and "a" are equal ignoring case and keep the order they had in the file, so the sort is
// stable.
TEST(DnsblListsParse, EqualNamesKeepTheirFileOrder)
{
    const DnsblLists lists = parseDnsblLists("b\r\nA\r\na\r\n");
    EXPECT_EQ(lists.inUse, L({"A", "a", "b"}));
}

// Each entry ends with CR LF, and the separator is written even when the pick list is empty, so
// the round trip gives the same lists back.
TEST(DnsblListsFormat, InUseThenSeparatorThenPick)
{
    EXPECT_EQ(formatDnsblLists(L({"a", "b"}), L({"c"})), QByteArray("a\r\nb\r\n----\r\nc\r\n"));
    EXPECT_EQ(formatDnsblLists(L({"a"}), {}), QByteArray("a\r\n----\r\n"));
    const DnsblLists back = parseDnsblLists(formatDnsblLists(L({"one", "two"}), L({"three"})));
    EXPECT_EQ(back.inUse, L({"one", "two"}));
    EXPECT_EQ(back.pick, L({"three"}));
}

// The defaults must already be in the order sortZoneList gives, with no zone twice ignoring case,
// and each must have an inner dot without one at either end.
TEST(DnsblDefaults, ThreeInUseAndFourteenMoreEachOnceSorted)
{
    const QStringList inUse = defaultDnsblInUse();
    const QStringList pick = defaultDnsblPick();
    EXPECT_EQ(inUse.size(), 3);
    EXPECT_EQ(pick.size(), 14);
    QStringList sortedInUse = inUse, sortedPick = pick;
    sortZoneList(sortedInUse);
    sortZoneList(sortedPick);
    EXPECT_EQ(inUse, sortedInUse);
    EXPECT_EQ(pick, sortedPick);
    QSet<QString> all;
    for (const QString &zone : inUse + pick) {
        EXPECT_FALSE(all.contains(zone.toLower())) << zone.toStdString();
        all.insert(zone.toLower());
        EXPECT_TRUE(zone.contains(u'.') && !zone.startsWith(u'.') && !zone.endsWith(u'.')) << zone.toStdString();
    }
    EXPECT_TRUE(inUse.contains(QStringLiteral("sbl-xbl.spamhaus.org")));
}

TEST(DnsblDefaults, NoListOfDynamicAddressSpaceIsInUse)
{
    // Every address of a header is looked up, the first hop of a home user's mail among them: a list
    // of dynamic or residential space (or a combined zone holding one) would reject good mail.
    // (Whole networks listed for a neighbour's spam hit home users the same way.)
    const char *policy[] = {"zen.spamhaus.org", "pbl.spamhaus.org", "dul.dnsbl.sorbs.net", "dyna.spamrats.com",
                            "noptr.spamrats.com", "dialups.mail-abuse.org", "nbl.0spam.org",
                            "dnsbl-2.uceprotect.net", "dnsbl-3.uceprotect.net"};
    for (const char *zone : policy)
        EXPECT_FALSE(defaultDnsblInUse().contains(QString::fromLatin1(zone), Qt::CaseInsensitive)) << zone;
    // The name checks cover both lists, catching a zone of these kinds that the array above leaves
    // out.
    for (const QString &zone : defaultDnsblInUse() + defaultDnsblPick()) {
        EXPECT_FALSE(zone.startsWith(QStringLiteral("pbl."))) << zone.toStdString();
        EXPECT_FALSE(zone.startsWith(QStringLiteral("zen."))) << zone.toStdString();
        EXPECT_FALSE(zone.contains(QStringLiteral("dul"))) << zone.toStdString();
        EXPECT_FALSE(zone.contains(QStringLiteral("dyna"))) << zone.toStdString();
    }
}

TEST(DnsblDefaults, NoListThatHasShutDown)
{
    // Zones that stopped; some answer "listed" for every query, which would reject all mail.
    const char *gone[] = {"dnsbl.njabl.org", "list.dsbl.org", "relays.ordb.org", "dnsbl.sorbs.net",
                          "dul.dnsbl.sorbs.net", "spam.dnsbl.sorbs.net", "cbl.abuseat.org", "combined.abuse.ch",
                          "drone.abuse.ch", "spam.abuse.ch", "dnsbl.ahbl.org", "rhsbl.ahbl.org", "tor.ahbl.org",
                          "blackholes.mail-abuse.org", "relays.mail-abuse.org", "dialups.mail-abuse.org",
                          "opm.blitzed.org", "bl.spamcannibal.org", "dsn.rfc-ignorant.org",
                          "blackholes.five-ten-sg.com", "korea.services.net", "dnsbl.proxybl.org",
                          "combined.rbl.msrbl.net", "dnsbl.cobion.com",
                          // NiX Spam stopped answering in January 2025.
                          "ix.dnsbl.manitu.net"};
    // Both lists are checked, since a zone moved from pick to in use would be looked up.
    const QStringList all = defaultDnsblInUse() + defaultDnsblPick();
    for (const char *zone : gone)
        EXPECT_FALSE(all.contains(QString::fromLatin1(zone), Qt::CaseInsensitive)) << zone;
    for (const QString &zone : all)
        EXPECT_FALSE(zone.contains(QStringLiteral("sorbs"))) << zone.toStdString();
}

// A missing file fills the dialog's lists with the defaults, and the file is written right away in
// formatDnsblLists form.
TEST(DnsblFile, MissingFileGivesTheDefaultsAndIsWrittenAtOnce)
{
    test::ProgramFixture fx;
    readDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.ctx->dialog.dnsblInUse, defaultDnsblInUse());
    EXPECT_EQ(fx.ctx->dialog.dnsblPick, defaultDnsblPick());
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), formatDnsblLists(defaultDnsblInUse(), defaultDnsblPick()));
}

TEST(DnsblFile, ExistingFileIsRead)
{
    test::ProgramFixture fx;
    fx.writeFile(QStringLiteral("BLs.dat"), "b.example\r\na.example\r\n----\r\nc.example\r\n");
    readDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.ctx->dialog.dnsblInUse, L({"a.example", "b.example"}));
    EXPECT_EQ(fx.ctx->dialog.dnsblPick, L({"c.example"}));
    // Reading writes nothing.
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), QByteArray("b.example\r\na.example\r\n----\r\nc.example\r\n"));
}

// When both lists already hold entries, readDnsblLists keeps them and ignores the file.
TEST(DnsblFile, ListsAlreadyHeldAreNotReadAgain)
{
    test::ProgramFixture fx;
    fx.writeFile(QStringLiteral("BLs.dat"), "file.example\r\n----\r\n");
    fx.ctx->dialog.dnsblInUse = L({"held.example"});
    fx.ctx->dialog.dnsblPick = L({"pick.example"});
    readDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.ctx->dialog.dnsblInUse, L({"held.example"}));
    EXPECT_EQ(fx.ctx->dialog.dnsblPick, L({"pick.example"}));
}

// An empty in-use list makes writeDnsblLists skip writing, even though the pick list changed.
TEST(DnsblFile, EmptyInUseListLeavesTheOldFileUntouched)
{
    test::ProgramFixture fx;
    const QByteArray old("x.example\r\n----\r\ny.example\r\n");
    fx.writeFile(QStringLiteral("BLs.dat"), old);
    fx.ctx->dialog.dnsblPick = L({"new-pick.example"});
    writeDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), old);
}

// Because writing is skipped for an empty in-use list, such a file survives a read and a write
// byte for byte.
TEST(DnsblFile, FileWithAnEmptyInUseListStaysAsItIs)
{
    test::ProgramFixture fx;
    fx.writeFile(QStringLiteral("BLs.dat"), "----\r\np.example\r\n");
    readDnsblLists(*fx.ctx);
    EXPECT_TRUE(fx.ctx->dialog.dnsblInUse.isEmpty());
    EXPECT_EQ(fx.ctx->dialog.dnsblPick, L({"p.example"}));
    writeDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), QByteArray("----\r\np.example\r\n"));
}

// The old 4,000 bytes are replaced in full, not overwritten only at the start. Clearing both lists
// lets the following read take the new file.
TEST(DnsblFile, WriteRewritesTheWholeFileInListOrder)
{
    test::ProgramFixture fx;
    fx.writeFile(QStringLiteral("BLs.dat"), QByteArray(4000, 'q'));
    fx.ctx->dialog.dnsblInUse = L({"one.example", "two.example"});
    fx.ctx->dialog.dnsblPick = L({"three.example"});
    writeDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), QByteArray("one.example\r\ntwo.example\r\n----\r\nthree.example\r\n"));

    fx.ctx->dialog.dnsblInUse.clear();
    fx.ctx->dialog.dnsblPick.clear();
    readDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.ctx->dialog.dnsblInUse, L({"one.example", "two.example"}));
}

// é is stored as the single byte 0xE9 and read back as é.
TEST(DnsblFile, ZoneNamesAreWindows1252)
{
    test::ProgramFixture fx;
    fx.ctx->dialog.dnsblInUse = QStringList{QStringLiteral("z\u00E9.example")};
    writeDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), QByteArray("z\xE9.example\r\n----\r\n"));
    fx.ctx->dialog.dnsblInUse.clear();
    readDnsblLists(*fx.ctx);
    EXPECT_EQ(fx.ctx->dialog.dnsblInUse, QStringList{QStringLiteral("z\u00E9.example")});
}
