// The address-book readers: each format as a table of small files made here, damaged and foreign
// files, and the limits of the WAB scan at the edges of its buffer.
#include "mail/AddressBookImport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QList>

using namespace ostrela;

namespace {

// A UTF-16LE text followed by its NUL character, as an address book stores it.
QByteArray utf16z(const char *text)
{
    // Widens each byte of an ASCII text to a UTF-16LE code unit by appending a zero high byte,
    // then ends it with one UTF-16 NUL; for example "ab" becomes 61 00 62 00 00 00, six bytes.
    // Bytes above 0x7F are copied as the low byte unchanged, so callers pass plain ASCII only.
    QByteArray out;
    for (const char *p = text; *p; ++p) {
        out.append(*p);
        out.append('\0');
    }
    // These two zero bytes are the single UTF-16 NUL character. The "cut in the middle of its NUL"
    // row chops one of them to leave a half terminator.
    out.append(2, '\0');
    return out;
}

// Unlike utf16z, this adds no terminator. The QString's code units are copied in the machine's
// byte order, which gives UTF-16LE on little-endian hosts to match the FF FE mark the vCard row
// puts in front.
QByteArray utf16le(const char *text)
{
    const QString s = QString::fromLatin1(text);
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// Concatenates the parts in the order given, so a row can lay out junk, texts and terminators
// exactly as a book file would hold them.
QByteArray bytes(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray &part : parts)
        out += part;
    return out;
}

// Keeps the reader's order, so the EXPECT_EQ checks below test both which addresses were found and
// the order they came in.
QStringList addressesOf(const BookRead &read)
{
    QStringList out;
    for (const BookAddress &a : read.addresses)
        out.append(a.address);
    return out;
}

// Runs parallel to addressesOf, one name per address, so the name lists in the rows line up index
// by index with the address lists.
QStringList namesOf(const BookRead &read)
{
    QStringList out;
    for (const BookAddress &a : read.addresses)
        out.append(a.name);
    return out;
}

// Bytes between the texts of a book, ending as every field does, with a NUL character.
const QByteArray kJunk = QByteArray("\x01\x02\x03\x04garbage\xff\xfe\0\0", 15);

// A table row shared by several readers. names defaults to empty: the WAB test instead requires
// every name to be empty, and the vCard test skips the name check for rows that leave it out.
struct Row {
    const char *what;
    QByteArray file;
    QStringList addresses;
    QStringList names = {};
};

TEST(AddressBookWab, Scan)
{
    // The rows expect duplicates to be dropped regardless of letter case, keeping the first
    // spelling. A text is only picked up when a NUL comes before it, and a text cut at the end of
    // the buffer yields nothing.
    const QList<Row> rows = {
        {"three texts, two equal", bytes({kJunk, utf16z("ann@example.com"), kJunk, utf16z("bob@example.org"), utf16z("ann@example.com"), kJunk}),
         {"ann@example.com", "bob@example.org"}},
        {"every printable character, z and braces among them",
         bytes({kJunk, utf16z("zed{x}|y~@amazon.com"), kJunk}), {"zed{x}|y~@amazon.com"}},
        {"a space two characters before the @ stops the scan", bytes({kJunk, utf16z("ab cd@example.com"), kJunk}), {}},
        {"a space right before the @ is no address either", bytes({kJunk, utf16z("abc @example.com"), kJunk}), {}},
        {"apostrophes at both ends are removed", bytes({kJunk, utf16z("'carl@example.net'"), kJunk}), {"carl@example.net"}},
        {"letter case differs: one address", bytes({kJunk, utf16z("Dee@Example.com"), utf16z("dee@example.com"), kJunk}),
         {"Dee@Example.com"}},
        {"a text right at the start, after a NUL", bytes({QByteArray(2, '\0'), utf16z("eve@example.com")}), {"eve@example.com"}},
        {"a text at the very start without a NUL before it", utf16z("fay@example.com") + kJunk, {}},
        {"a text cut by the end of the buffer", bytes({kJunk, utf16z("gus@example.com").chopped(2)}), {}},
        {"a text cut in the middle of its NUL", bytes({kJunk, utf16z("gus@example.com").chopped(1)}), {}},
        {"@ as the first bytes", QByteArray("\0@\0\0\0", 5), {}},
        {"@ as the last byte", QByteArray("\0\0a\0\0@", 6), {}},
        {"only the @", QByteArray("\0@", 2), {}},
        {"a character with a high byte is not ASCII", bytes({kJunk, QByteArray("\0\0h\0\x61\x01" "b\0@\0x\0.\0y\0\0\0", 18)}), {}},
        {"no text before the @", bytes({kJunk, utf16z("@example.com"), kJunk}), {}},
        {"two @", bytes({kJunk, utf16z("a@b@example.com"), kJunk}), {}},
        {"nothing after the @", bytes({kJunk, utf16z("ian@"), kJunk}), {}},
        {"single-byte text is not UTF-16", bytes({QByteArray("\0jo@example.com\0", 16), kJunk}), {}},
        {"a run longer than any address", bytes({kJunk, QByteArray(2, '\0'), utf16z((QByteArray(300, 'a') + "@example.com").constData())}), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row is scanned on its own, so a row's expectation never depends on what an earlier
        // row found.
        const BookRead read = scanWab(row.file);
        EXPECT_EQ(addressesOf(read), row.addresses);
        // Finding no address is not a problem here. Only the cases in DamagedAndForeign report
        // one.
        EXPECT_EQ(read.problem, BookProblem::None);
        // A WAB scan supplies addresses only, so every name it returns must be empty.
        for (const QString &name : namesOf(read)) {
            EXPECT_TRUE(name.isEmpty());
        }
    }
}

// Every way of cutting a buffer with addresses at both edges: no read outside it, and never an
// address that is not in it whole.
TEST(AddressBookWab, EveryCut)
{
    // The two leading zero bytes give the first text a NUL before it. kim sits at the front edge
    // and lee runs to the very end. Each text is 15 characters, or 32 bytes with its NUL, so the
    // file is 2 + 32 + 15 + 32 = 81 bytes.
    const QByteArray file = bytes({QByteArray(2, '\0'), utf16z("kim@example.com"), kJunk, utf16z("lee@example.com")});
    // Both bounds run up to file.size() inclusive, so the empty cut and the whole file are both
    // tried: 82 × 83 / 2 = 3403 slices in all.
    for (qsizetype from = 0; from <= file.size(); ++from) {
        for (qsizetype to = from; to <= file.size(); ++to) {
            const QByteArray cut = file.mid(from, to - from);
            const QStringList found = addressesOf(scanWab(cut));
            // A slice may find zero, one or both addresses. Anything other than the two complete
            // addresses would mean the scan read past the slice or accepted a truncated text.
            for (const QString &a : found) {
                EXPECT_TRUE(a == QLatin1String("kim@example.com") || a == QLatin1String("lee@example.com"))
                    << from << ".." << to << ": " << a.toStdString();
            }
        }
    }
    // The uncut file finds both addresses, in file order, so the loop above is not passing merely
    // because nothing is ever found.
    EXPECT_EQ(addressesOf(scanWab(file)), (QStringList{"kim@example.com", "lee@example.com"}));
}

TEST(AddressBookWab, KeepsAtMost5001)
{
    // A leading NUL lets the first text count. Each text's own terminator then serves as the NUL
    // before the next text.
    QByteArray file(2, '\0');
    for (int i = 0; i < 5003; ++i)
        file += utf16z(QByteArray("u" + QByteArray::number(i) + "@example.com").constData());
    const BookRead read = scanWab(file);
    // 5003 addresses, u0 to u5002, are written. The expected 5001 with u5000 last means the first
    // 5001 are kept in order, and cut reports that the rest were dropped.
    ASSERT_EQ(read.addresses.size(), 5001);
    EXPECT_EQ(read.addresses.last().address, QStringLiteral("u5000@example.com"));
    EXPECT_TRUE(read.cut);
}

TEST(AddressBookWab, DamagedAndForeign)
{
    // Unlike the Scan rows, each of these rows names the problem it expects, and none of them may
    // yield an address.
    const struct {
        const char *what;
        QByteArray file;
        BookProblem problem;
    } rows[] = {
        {"empty", QByteArray(), BookProblem::Empty},
        {"a text file", QByteArray("Name,E-mail Address\r\nAnn,ann@example.com\r\n"), BookProblem::NotBinary},
        {"a vCard", QByteArray("BEGIN:VCARD\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n"), BookProblem::NotBinary},
        {"binary without texts", QByteArray(4096, '\xff') + QByteArray(1, '\0'), BookProblem::None},
        {"zeros and @ only", QByteArray(1000, '\0') + QByteArray(1000, '@'), BookProblem::None},
        {"alternating zero and @", QByteArray("\0@", 2).repeated(1000), BookProblem::None},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const BookRead read = scanWab(row.file);
        EXPECT_EQ(read.problem, row.problem);
        EXPECT_TRUE(read.addresses.isEmpty());
        // Each problem the scan reports must have a message, so the user is never shown an empty
        // explanation.
        if (row.problem != BookProblem::None) {
            EXPECT_FALSE(bookProblemText(row.problem).isEmpty());
        }
    }
}

TEST(AddressBookOutlookExpress, Records)
{
    const QList<Row> rows = {
        {"name, address, quoted multi-line note",
         "Name,E-mail Address,Notes\r\nAnn Able,ann@example.com,\"first line\r\nbob@example.org,second\r\nthird, with comma\"\r\n"
         "Carl,carl@example.net,\r\n",
         {"ann@example.com", "carl@example.net"}, {"Ann Able", "Carl"}},
        {"an empty name is not imported", "Name,E-mail Address\r\n,dee@example.com\r\nEve,eve@example.com\r\n",
         {"eve@example.com"}, {"Eve"}},
        {"address column first, quoted comma in the name",
         "E-mail Address,Name\r\nfay@example.com,\"Fay, Dr.\"\r\n", {"fay@example.com"}, {"Fay, Dr."}},
        {"the address column as the last column", "Nickname,Name,E-mail Address\nx,Gus,gus@example.com\n",
         {"gus@example.com"}, {"Gus"}},
        {"no @, empty address, short record",
         "Name,E-mail Address\r\nHal,hal.example.com\r\nIan,\r\nJo\r\nKim,  kim@example.com  \r\n", {"kim@example.com"}, {"Kim"}},
        {"display name and angle brackets", "Name,E-mail Address\r\nLee,Lee Low <lee@example.com>\r\n",
         {"lee@example.com"}, {"Lee"}},
        {"cp1252 names", "Name,E-mail Address\r\nRen\xe9,rene@example.com\r\n", {"rene@example.com"}, {QString::fromUtf8("René")}},
        {"UTF-8 with a mark", "\xef\xbb\xbfName,E-mail Address\r\nZo\xc3\xab,zoe@example.com\r\n", {"zoe@example.com"},
         {QString::fromUtf8("Zoë")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows cover cp1252 and UTF-8 input with a byte-order mark. The expected names show
        // both encodings decoded to the same Unicode text.
        const BookRead read = readOutlookExpress(row.file);
        EXPECT_EQ(read.problem, BookProblem::None);
        EXPECT_EQ(addressesOf(read), row.addresses);
        EXPECT_EQ(namesOf(read), row.names);
    }
}

// The first line is a header and is never imported, even when it looks like a record. A line needs
// its second tab to count, and empty names, empty addresses and values without @ are all skipped.
TEST(AddressBookPegasus, Lines)
{
    const QList<Row> rows = {
        {"name, address, further fields; the header line never counts",
         "Head\thead@example.com\tx\r\nAnn\tann@example.com\tPhone\tMore\r\n",
         {"ann@example.com"}, {"Ann"}},
        {"a line without its second tab is skipped", "h\r\nBob\tbob@example.com\r\nCarl\tcarl@example.com\t\r\n",
         {"carl@example.com"}, {"Carl"}},
        {"empty name, empty address, no @", "h\n\tdee@example.com\t\nEve\t\t\nFay\tfay.example.com\t\nGus\t gus@example.com \t\n",
         {"gus@example.com"}, {"Gus"}},
        {"only a header", "Ann\tann@example.com\tx\n", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const BookRead read = readPegasus(row.file);
        EXPECT_EQ(addressesOf(read), row.addresses);
        EXPECT_EQ(namesOf(read), row.names);
    }
}

TEST(AddressBookVCard, Cards)
{
    // The rows expect folded lines to be joined before parsing; "ann@exa" + "mple.com" becomes one
    // address. They also expect the name to come from N when FN is missing, and an agent's nested
    // card to add nothing.
    const QList<Row> rows = {
        {"several EMAIL lines, folded lines, FN",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  Able\r\nN:Able;Ann;;;\r\nEMAIL;TYPE=INTERNET;TYPE=HOME:ann@exa\r\n mple.com\r\n"
         "EMAIL;TYPE=INTERNET,WORK:ann.able@work.example\r\nEND:VCARD\r\n",
         {"ann@example.com", "ann.able@work.example"}, {"Ann Able", "Ann Able"}},
        {"a group prefix, lower case, a tab folding, no FN",
         "begin:vcard\nversion:4.0\nn:Bell;Bob;B.;Dr.;\nitem1.email;pref=1:bob@\n\texample.org\nend:vcard\n",
         {"bob@example.org"}, {"Bob B. Bell"}},
        {"vCard 2.1 quoted-printable with a soft line break and a charset",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ren=C3=A9 =\r\nDupont\r\n"
         "EMAIL;INTERNET;QUOTED-PRINTABLE:rene=40exam=\r\nple.fr\r\nEND:VCARD\r\n",
         {"rene@example.fr"}, {QString::fromUtf8("René Dupont")}},
        {"escaped characters in the name, mailto:",
         "BEGIN:VCARD\r\nFN:Carl\\, Jr.\r\nEMAIL:mailto:carl@example.net\r\nEND:VCARD\r\n", {"carl@example.net"},
         {"Carl, Jr."}},
        {"two cards, the same address twice", "BEGIN:VCARD\r\nEMAIL:dee@example.com\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Dee\r\n"
                                              "EMAIL:DEE@example.com\r\nEND:VCARD\r\n",
         {"dee@example.com"}, {"Dee"}},
        {"a card without END at the end of the file", "BEGIN:VCARD\r\nFN:Eve\r\nEMAIL:eve@example.com\r\n", {"eve@example.com"}, {"Eve"}},
        {"no email, broken lines, a photo", "BEGIN:VCARD\r\nFN:Fay\r\nnonsense without colon\r\nPHOTO;ENCODING=b:AAAA\r\n BBBB\r\n"
                                           "EMAIL:not-an-address\r\nEND:VCARD\r\n",
         {}},
        {"an agent card inside a card", "BEGIN:VCARD\r\nFN:Gus\r\nAGENT:\r\nBEGIN:VCARD\r\nEMAIL:agent@example.com\r\nEND:VCARD\r\n"
                                        "EMAIL:gus@example.com\r\nEND:VCARD\r\n",
         {"gus@example.com"}, {"Gus"}},
        {"UTF-16 with a mark", QByteArray("\xff\xfe", 2) + utf16le("BEGIN:VCARD\nEMAIL:h@x.y\nEND:VCARD\n"),
         {"h@x.y"}, {""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const BookRead read = readVCards(row.file);
        EXPECT_EQ(read.problem, BookProblem::None);
        EXPECT_EQ(addressesOf(read), row.addresses);
        // The "no email" row gives no names at all, so its name list is not compared. The UTF-16
        // row gives {""}, which is not empty, and is checked.
        if (!row.names.isEmpty()) {
            EXPECT_EQ(namesOf(read), row.names);
        }
    }
}

TEST(AddressBookCsv, Exports)
{
    // Each export's rows expect every address column to be read and one value split on " ::: ".
    // When there is no display-name column, the name is built from the first, middle and last
    // names.
    const QList<Row> rows = {
        {"a Thunderbird export",
         "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name\r\n"
         "Ann,Able,\"Able, Ann\",,ann@example.com,ann@home.example,\r\n",
         {"ann@example.com", "ann@home.example"}, {"Able, Ann", "Able, Ann"}},
        {"a Google export with several addresses in one value",
         "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value\n"
         "Bob Bell,Bob,Bell,* Home,bob@example.org ::: bob@else.example,Work,bob@work.example\n",
         {"bob@example.org", "bob@else.example", "bob@work.example"}, {"Bob Bell", "Bob Bell", "Bob Bell"}},
        {"an Outlook export with semicolons and first and last names",
         "First Name;Middle Name;Last Name;E-mail Address;E-mail Type;E-mail Display Name\r\n"
         "Carl;J.;Cole;carl@example.net;SMTP;Carl (carl@example.net)\r\n",
         {"carl@example.net"}, {"Carl J. Cole"}},
        {"quoted commas, doubled quotes and a line break in a field",
         "\"Name\",\"Email\",\"Notes\"\n\"Dee \"\"D\"\" Day\",\"dee@example.com\",\"a, b\nc\"\n\"Eve\",\"eve@example.com\",\"\"\n",
         {"dee@example.com", "eve@example.com"}, {"Dee \"D\" Day", "Eve"}},
        {"tab-delimited, no name columns", "E-mail\tPhone\nfay@example.com\t123\n", {"fay@example.com"}, {""}},
        {"values that are no addresses are skipped", "Name,Email\nGus,gus at example.com\nHal,hal@example.com\n,\n",
         {"hal@example.com"}, {"Hal"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const BookRead read = readCsv(row.file);
        EXPECT_EQ(read.problem, BookProblem::None);
        EXPECT_EQ(addressesOf(read), row.addresses);
        EXPECT_EQ(namesOf(read), row.names);
    }
}

TEST(AddressBookText, DamagedAndForeign)
{
    // The size comes from the literal (its NULs inside count, its terminating one does not).
    static constexpr char wab[] = "\0\0a\0@\0b\0\0\0";
    // Each row chooses a format explicitly through readAddressBook. This tests the dispatch as
    // well as each reader's rejection of input that is not its own.
    const struct {
        const char *what;
        BookFormat format;
        QByteArray file;
        BookProblem problem;
    } rows[] = {
        {"empty CSV", BookFormat::Csv, QByteArray(), BookProblem::Empty},
        {"CSV without an address column", BookFormat::Csv, "Name,Phone\nAnn,123\n", BookProblem::NoColumns},
        {"a WAB read as CSV", BookFormat::Csv, QByteArray(wab, sizeof wab - 1), BookProblem::NotText},
        {"Outlook Express without its columns", BookFormat::OutlookExpress, "Full Name,Email\nAnn,ann@example.com\n",
         BookProblem::NoColumns},
        {"Outlook Express with the columns in other letter case", BookFormat::OutlookExpress,
         "name,e-mail address\nAnn,ann@example.com\n", BookProblem::NoColumns},
        {"a vCard file without cards", BookFormat::VCard, "Name,Email\nAnn,ann@example.com\n", BookProblem::NoCards},
        {"a binary as vCard", BookFormat::VCard, QByteArray(100, '\0'), BookProblem::NotText},
        {"Pegasus over a binary", BookFormat::Pegasus, QByteArray("x\0y", 3), BookProblem::NotText},
        {"an unclosed quote runs to the end", BookFormat::Csv, "Name,Email\n\"Ann,ann@example.com\nBob,bob@example.com\n",
         BookProblem::None},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The unclosed-quote row reports no problem, yet the quote swallows the rest of the file
        // into one field, so no address is found.
        const BookRead read = readAddressBook(row.format, row.file);
        EXPECT_EQ(read.problem, row.problem);
        // This holds for every row, including the one that reports no problem.
        EXPECT_TRUE(read.addresses.isEmpty());
    }
}

TEST(AddressBookText, SplitDelimited)
{
    // The rows expect spaces around unquoted fields to be trimmed and those inside quotes kept. A
    // doubled quote becomes one quote, a quote in mid-field is literal, and blank lines, including
    // "\r\r\n", give no record.
    const struct {
        const char *text;
        QList<QStringList> records;
    } rows[] = {
        {"a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {" a , \"b, c\" ,d\n", {{"a", "b, c", "d"}}},
        {"\"x\"\"y\",\" z \"\n", {{"x\"y", " z "}}},
        {"a,\n\n,b\r\r\n", {{"a", ""}, {"", "b"}}},
        {"\"line\r\nbreak\",2", {{"line\r\nbreak", "2"}}},
        {"a\"b,c", {{"a\"b", "c"}}},
        {"\"open,to end", {{"open,to end"}}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(splitDelimited(QString::fromLatin1(row.text), QLatin1Char(',')), row.records) << row.text;
}

TEST(AddressBookText, AddressShape)
{
    // An empty expected address means the candidate is rejected: there is text missing on either
    // side of the @, a second @, whitespace inside, or nothing at all.
    const struct {
        const char *candidate;
        const char *address;
    } rows[] = {
        {"ann@example.com", "ann@example.com"},
        {"  Ann <ann@example.com> ", "ann@example.com"},
        {"a@b", "a@b"},
        {"@example.com", ""},
        {"ann@", ""},
        {"a@b@c", ""},
        {"ann example@x.y", ""},
        {"ann@exam\tple.com", ""},
        {"", ""},
        {"<>", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(bookAddress(QString::fromLatin1(row.candidate)), QLatin1String(row.address)) << row.candidate;
    // 247 'a' characters plus "@x.y.zzz" (8 characters) make a 255-character candidate, which is
    // expected to be rejected despite having a valid shape.
    EXPECT_EQ(bookAddress(QString(255 - 8, QLatin1Char('a')) + QStringLiteral("@x.y.zzz")), QString());
}

} // namespace
