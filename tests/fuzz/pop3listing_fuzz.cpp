// The retrieval client's readers of a whole UIDL or LIST listing over arbitrary server bytes, read
// the way the client reads them: the stream is cut where the reply scanner finds its end (fed whole
// and in pieces), then both readers take the reply. Every entry keeps the bounds the client relies
// on (a number of 1 or more, an id of 1 to 70 printable characters, a size of at most 15 digits),
// the entries are the ones a plain line-by-line reading finds, a listing written from the entries
// reads back the same, and reading the whole stream or only the reply the scanner cut gives the
// same entries.
#include "mail/Pop3Reply.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QList>

#include <map>

using namespace ostrela;

namespace {

struct Entries {
    std::map<int, QByteArray> ids;
    std::map<int, qint64> sizes;
    bool operator==(const Entries &) const = default;
};

Entries readBoth(QByteArrayView reply)
{
    return {parseUidlListing(reply), parseListListing(reply)};
}

bool allDigits(QByteArrayView text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The rule read plainly, line by line from a split of the whole reply.
Entries readPlainly(QByteArrayView reply)
{
    Entries entries;
    const qsizetype statusEnd = reply.indexOf('\n');
    if (statusEnd < 0)
        return entries;
    const QList<QByteArray> lines = reply.sliced(statusEnd + 1).toByteArray().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == ".")
            break;
        const qsizetype space = line.indexOf(' ');
        // A message number: 1 to 9 digits, not 0.
        if (space < 1 || space > 9 || !allDigits(line.first(space)))
            continue;
        const int number = line.first(space).toInt();
        if (number <= 0)
            continue;
        const QByteArray value = line.sliced(space + 1);
        bool printable = !value.isEmpty() && value.size() <= 70;
        for (char c : value)
            printable = printable && c >= '!' && c <= '~';
        if (printable)
            entries.ids.try_emplace(number, value);
        const QByteArray size = value.split(' ').first();
        if (!size.isEmpty() && size.size() <= 15 && allDigits(size))
            entries.sizes.try_emplace(number, size.toLongLong());
    }
    return entries;
}

void checkBounds(const Entries &entries)
{
    for (const auto &[number, id] : entries.ids) {
        FUZZ_CHECK(number >= 1);
        FUZZ_CHECK(!id.isEmpty() && id.size() <= 70);
        for (char c : id)
            FUZZ_CHECK(c >= '!' && c <= '~');
    }
    for (const auto &[number, size] : entries.sizes) {
        FUZZ_CHECK(number >= 1);
        FUZZ_CHECK(size >= 0 && size < 1'000'000'000'000'000);
    }
}

// A listing as a server would write it for the given entries.
template<typename Value, typename Write>
QByteArray listingOf(const std::map<int, Value> &entries, Write write)
{
    QByteArray listing = "+OK\r\n";
    for (const auto &[number, value] : entries)
        listing += QByteArray::number(number) + ' ' + write(value) + "\r\n";
    return listing + ".\r\n";
}

// Where the scanner says the reply ends (bytes of the stream, end included), or -1.
template<typename Cut>
qsizetype endWhenFed(QByteArrayView stream, Cut &&cut)
{
    RetrReplyScanner scanner;
    qsizetype offset = 0;
    qsizetype end = -1;
    cut(stream, [&](QByteArrayView piece) {
        if (end >= 0)
            return;
        const qsizetype found = scanner.feed(piece);
        if (found >= 0)
            end = offset + found;
        offset += piece.size();
    });
    return end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input = fuzz::inputView(data, size);
    const std::uint8_t seed = data[0];
    const QByteArrayView stream = input.sliced(1);

    const Entries whole = readBoth(stream);
    checkBounds(whole);
    FUZZ_CHECK(whole == readPlainly(stream));

    // Written back as a listing, the entries read the same, and the scanner ends that listing at
    // its last byte.
    const QByteArray ids = listingOf(whole.ids, [](const QByteArray &id) { return id; });
    const QByteArray sizes = listingOf(whole.sizes, [](qint64 n) { return QByteArray::number(n); });
    FUZZ_CHECK(parseUidlListing(ids) == whole.ids);
    FUZZ_CHECK(parseListListing(sizes) == whole.sizes);
    FUZZ_CHECK(endWhenFed(ids, [](QByteArrayView s, auto &&feed) { feed(s); }) == ids.size());
    FUZZ_CHECK(endWhenFed(sizes, [](QByteArrayView s, auto &&feed) { feed(s); }) == sizes.size());

    // The client keeps the bytes up to the scanner's end; whatever the pieces, that is one place.
    const qsizetype end = endWhenFed(stream, [](QByteArrayView s, auto &&feed) { feed(s); });
    FUZZ_CHECK(endWhenFed(stream, [seed](QByteArrayView s, auto &&feed) { fuzz::feedInPieces(s, seed, feed); })
               == end);
    if (end < 0)
        return 0;
    const Entries cut = readBoth(stream.first(end));
    if (stream[0] == '-') {
        // A refusal is its status line alone.
        FUZZ_CHECK(cut.ids.empty() && cut.sizes.empty());
    } else {
        // The first "." line lies at or before the scanner's end, so the rest changes nothing.
        FUZZ_CHECK(cut == whole);
    }
    return 0;
}
