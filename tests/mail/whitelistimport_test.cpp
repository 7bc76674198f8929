// An address book into the white list of a real mail database: the counts, the memos, a second run
// that adds nothing, and the files that give no addresses at all.
#include "base/WorkProgress.h"
#include "mail/ListFilters.h"
#include "tests/support/TestDatabase.h"
#include "mail/MailDatabase.h"
#include "mail/WhiteListImport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace ostrela;
using ostrela::test::ProgramFixture;

namespace {

// Each test gets a program context whose mail database is created in SetUp. adder gives the import
// a WhiteListAdd that stores into that database. whiteList reads back each entry with its memo,
// and gives an empty list when listEntries has no value.
class WhiteListImportTest : public ::testing::Test, public ProgramFixture {
protected:
    void SetUp() override { ASSERT_TRUE(test::databaseOf(*ctx).ensureDatabase()); }

    WhiteListAdd adder()
    {
        return [this](const QString &address, const QString &memo) { return addToWhiteList(test::databaseOf(*ctx), address, memo); };
    }
    QList<QPair<QString, QString>> whiteList()
    {
        QList<QPair<QString, QString>> out;
        for (const ListEntry &e : test::databaseOf(*ctx).listEntries(Table::WhiteList).value_or(QList<ListEntry>()))
            out.append({e.entry, e.Memo});
        return out;
    }
};

// Two vCards, the first with two EMAIL lines, so the book yields three addresses. Each address
// gets the FN value of its card as its memo, as the expected list in TwiceAddsOnce shows.
const QByteArray kVCards = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Able\r\nEMAIL;TYPE=HOME:ann@example.com\r\n"
                           "EMAIL;TYPE=WORK:ann@work.example\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Bell\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n";

TEST_F(WhiteListImportTest, TwiceAddsOnce)
{
    writeFile(QStringLiteral("contacts.vcf"), kVCards);
    // One of them is trusted already, in other letter case.
    ASSERT_EQ(addToWhiteList(test::databaseOf(*ctx), QStringLiteral("BOB@example.org"), QStringLiteral("earlier")), ListAdd::Added);

    // The address already listed in capitals is counted as present, so matching ignores letter
    // case: three found, two added, one present.
    const ImportResult first = importAddressBook(path(QStringLiteral("contacts.vcf")), BookFormat::VCard, adder());
    EXPECT_EQ(first.read.addresses.size(), 3);
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.present, 1);
    EXPECT_EQ(first.failed, 0);
    // The report joins its lines with CR LF, and with nothing failed it carries no failure line.
    EXPECT_EQ(importReport(first),
              QStringLiteral("Addresses found: 3\r\nNew on the white list: 2\r\nAlready trusted: 1"));

    // A second run over the same file adds nothing, because all three addresses are now present.
    const ImportResult second = importAddressBook(path(QStringLiteral("contacts.vcf")), BookFormat::VCard, adder());
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.present, 3);

    // The earlier entry keeps its own letter case and memo; the import does not overwrite them
    // with the card's.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("BOB@example.org"), QStringLiteral("earlier")},
        {QStringLiteral("ann@example.com"), QStringLiteral("Ann Able")},
        {QStringLiteral("ann@work.example"), QStringLiteral("Ann Able")},
    };
    EXPECT_EQ(whiteList(), expected);
}

TEST_F(WhiteListImportTest, EveryFormat)
{
    // The WAB bytes are four zero bytes, then each address with a zero byte after every character
    // and two zero bytes after its last one.
    QByteArray wab(4, '\0');
    for (const char *text : {"carl@example.net", "zoe@amazon.com"}) {
        for (const char *p = text; *p; ++p)
            wab += QByteArray(1, *p) + QByteArray(1, '\0');
        wab += QByteArray(2, '\0');
    }
    const struct {
        const char *file;
        BookFormat format;
        QByteArray bytes;
        int added;
    } rows[] = {
        {"book.wab", BookFormat::Wab, wab, 2},
        {"oe.csv", BookFormat::OutlookExpress, "Name,E-mail Address\r\nDee,dee@example.com\r\n", 1},
        {"pegasus.txt", BookFormat::Pegasus, "Name\tAddress\t\r\nEve\teve@example.com\t\r\n", 1},
        {"google.csv", BookFormat::Csv, "Name,E-mail 1 - Value\nFay,fay@example.com ::: dee@example.com\n", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        writeFile(QLatin1String(row.file), row.bytes);
        const ImportResult result = importAddressBook(path(QLatin1String(row.file)), row.format, adder());
        EXPECT_EQ(result.added, row.added);
    }
    EXPECT_EQ(whiteList().size(), 5);
}

TEST_F(WhiteListImportTest, FilesThatGiveNothing)
{
    writeFile(QStringLiteral("empty.wab"), QByteArray());
    writeFile(QStringLiteral("text.wab"), "Name,E-mail Address\r\nAnn,ann@example.com\r\n");
    writeFile(QStringLiteral("phones.csv"), "Name,Phone\r\nAnn,123\r\n");
    writeFile(QStringLiteral("none.vcf"), "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n");
    {
        // The file is made one byte larger than bookFileLimit only by resizing, and that is enough
        // to give the too-large report.
        QFile huge(path(QStringLiteral("huge.vcf")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(bookFileLimit + 1)); // sparse: nothing is written
    }
    // Each row names a file and the start of the report expected from it. missing.wab is never
    // written, and text.wab holds CSV text given as the Wab format.
    const struct {
        const char *file;
        BookFormat format;
        const char *reportStart;
    } rows[] = {
        {"missing.wab", BookFormat::Wab, "There is no file at "},
        {"empty.wab", BookFormat::Wab, "The file is empty."},
        {"text.wab", BookFormat::Wab, "This is a text file, not a Windows Address Book"},
        {"phones.csv", BookFormat::Csv, "The first line of this file does not name the columns"},
        {"none.vcf", BookFormat::VCard, "No e-mail addresses were found in this file."},
        {"huge.vcf", BookFormat::VCard, "The file is too large to be an address book."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const ImportResult result = importAddressBook(path(QLatin1String(row.file)), row.format, adder());
        EXPECT_TRUE(importReport(result).startsWith(QLatin1String(row.reportStart))) << importReport(result).toStdString();
        // None of these files gets an address counted: added, present and failed all stay zero,
        // and the white list stays empty.
        EXPECT_EQ(result.added + result.present + result.failed, 0);
    }
    EXPECT_TRUE(whiteList().isEmpty());
}

TEST_F(WhiteListImportTest, RefusedAddsAreCounted)
{
    writeFile(QStringLiteral("contacts.vcf"), kVCards);
    // The callback refuses only its second call, so of the three addresses two are added and one
    // fails. The database is never touched.
    int calls = 0;
    const ImportResult result = importAddressBook(path(QStringLiteral("contacts.vcf")), BookFormat::VCard,
                                                  [&calls](const QString &, const QString &) {
                                                      return ++calls == 2 ? ListAdd::Failed : ListAdd::Added;
                                                  });
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(importReport(result).contains(QStringLiteral("Not stored (the mail database refused them, see the log): 1")));
    // The log entry starts with the path it is given, even one that is not the file read, followed
    // by the counts.
    EXPECT_TRUE(importLogEntry(QStringLiteral("/x/contacts.vcf"), result)
                    .startsWith(QStringLiteral("Address book imported: /x/contacts.vcf\r\nfound 3, new 2")));
}

// A Pegasus export of `count` people: a header line, then name, tab, address, tab.
QByteArray pegasusBook(int count, const QString &domain)
{
    QByteArray bytes = "Name\tAddress\tNotes\r\n";
    // Person i gives "Person i", tab, "personi@domain", tab, as Latin-1 bytes, so every address is
    // distinct and ends with the domain.
    for (int i = 0; i < count; ++i)
        bytes += QStringLiteral("Person %1\tperson%1@%2\t\r\n").arg(i).arg(domain).toLatin1();
    return bytes;
}

// The stepwise import counts every address handed over; a stop asked when half are in ends it
// there: those stay on the list, none of the rest is added, and the report and the log say so.
TEST_F(WhiteListImportTest, StepwiseImportCountsAndStopsBetweenTwoAddresses)
{
    // stopAt is the count of handed-over addresses at which a stop is asked. listed is the number
    // of people in the book, not the count expected on the list.
    struct Case {
        const char *name;
        const char *domain;
        int stopAt; // 0: never
        int listed;
    };
    // The two cases use different domains because the database keeps its entries between loop
    // passes; listed counts only the entries with the current case's domain.
    for (const Case &c : {Case{"to the end", "whole.example", 0, 400}, Case{"stopped halfway", "half.example", 200, 400}}) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("book.txt"), pegasusBook(400, QLatin1String(c.domain)));
        const auto listed = [&] {
            int n = 0;
            for (const auto &entry : whiteList())
                n += entry.first.endsWith(QLatin1String(c.domain)) ? 1 : 0;
            return n;
        };
        WorkProgress progress;
        QList<qint64> counts;
        // The slot records done only while the work is running and only when the value changed, so
        // repeated signals for one count are kept once. Asking a stop when done reaches stopAt
        // ends the import before the next address, so handled is exactly stopAt.
        QObject::connect(&progress, &WorkProgress::changed, [&] {
            if (progress.running() && (counts.isEmpty() || counts.last() != progress.done()))
                counts.append(progress.done());
            if (c.stopAt && progress.done() == c.stopAt)
                progress.requestStop();
        });
        const ImportResult result = test::runTask(
            importAddressBookStepwise(path(QStringLiteral("book.txt")), BookFormat::Pegasus, adder(), &progress));
        // With no stop, all 400 addresses are handled and added; with a stop at 200, exactly 200
        // are.
        const int expected = c.stopAt ? c.stopAt : c.listed;
        EXPECT_EQ(result.stopped, c.stopAt != 0);
        EXPECT_EQ(result.handled, expected);
        EXPECT_EQ(result.added, expected);
        EXPECT_EQ(listed(), expected);
        EXPECT_FALSE(progress.running());
        // One count per address, from 0, in order.
        ASSERT_EQ(counts.size(), expected + 1);
        for (int i = 0; i <= expected; ++i)
            EXPECT_EQ(counts[i], i);
        const QString report = importReport(result);
        // Only the stopped case's report and log mention the stop, with the 200 and the 400.
        EXPECT_EQ(report.contains(QStringLiteral("Stopped after 200 of 400 addresses; the rest were not imported.")),
                  c.stopAt != 0)
            << report.toStdString();
        EXPECT_EQ(importLogEntry(QStringLiteral("/x/book.txt"), result)
                      .startsWith(QStringLiteral("Address book imported (stopped after 200 addresses): /x/book.txt")),
                  c.stopAt != 0);
    }
}

// The window that started the import may close in the middle: the import ends there without
// touching it.
TEST_F(WhiteListImportTest, StepwiseImportEndsWhenItsProgressGoes)
{
    writeFile(QStringLiteral("book.txt"), pegasusBook(50, QStringLiteral("example.org")));
    // The WorkProgress is allocated here and deleted from inside the callback on its tenth call;
    // the book of 50 people makes sure that call comes.
    auto *progress = new WorkProgress;
    int calls = 0;
    const ImportResult result = test::runTask(importAddressBookStepwise(
        path(QStringLiteral("book.txt")), BookFormat::Pegasus,
        [&](const QString &address, const QString &memo) {
            // The tenth address is still stored after the delete, because the callback goes on to
            // add it. So handled and the list both come to ten, and the import reports itself
            // stopped there.
            if (++calls == 10)
                delete progress;
            return addToWhiteList(test::databaseOf(*ctx), address, memo);
        },
        progress));
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.handled, 10);
    EXPECT_EQ(whiteList().size(), 10);
}

} // namespace
