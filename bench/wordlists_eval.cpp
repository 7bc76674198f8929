// How well the word lists separate spam from ham on the mail corpus.
//
// Every labelled corpus message (ham/, spam/ and the labelled tricky/ files, labels from
// MANIFEST.tsv) is put in the stored form the retrieval client writes, its body texts extracted,
// normalised and scored with the lists as the program reads them from a folder, and tested
// against the word threshold. Prints one row per list entry (how many ham and spam messages it
// hits, how many rejected messages it decides), then the report: list sizes, how close the
// closest ham comes to the threshold, and the share of ham and of spam rejected.
//
//   wordlists_eval [--lists DIR] [--threshold N] [--all] [--show-ham] [--show-missed] [--per-message]
//
// --lists      folder holding near.txt and single.txt (default: the source tree's data/)
// --threshold  the dialog's percentage, 10 ... 100 (default 10, the first-run choice)
// --all        a row for every entry (default: only entries that hit some ham)
// --show-ham   the rejected ham messages with their scores and the entries they hold
// --show-missed  the same for the spam messages that pass
// --per-message  one line per message: label, normalised length, file, numbers of the matching
//                entries (pairs first, counted from 0) - input for trying list changes offline

#include "mail/ContentFilters.h"
#include "mail/TextSearch.h"
#include "mail/WordScoring.h"
#include "tests/support/RetrReply.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrela;

namespace {

struct Options {
    QString lists = QStringLiteral(OSTRELA_SOURCE_DIR "/data");
    int threshold = 10;
    bool all = false;
    bool showHam = false;
    bool showMissed = false;
    bool perMessage = false;
};

struct Entry {
    QByteArray label; // as printed: the single entry, or "A<TAB>B" for a pair
    bool pair = false;
    qint64 length = 0; // what a match adds to the score
    int hits[2] = {0, 0};
    int inRejected[2] = {0, 0};
    int decisive[2] = {0, 0}; // rejected messages that would pass without this entry
};

struct Message {
    QString file;
    int spam = 0; // index into the per-label counters: 0 ham, 1 spam
};

std::vector<Message> labelledMessages(const QString &corpus)
{
    std::vector<Message> messages;
    QFile manifest(QDir(corpus).filePath(QStringLiteral("MANIFEST.tsv")));
    if (!manifest.open(QIODevice::ReadOnly))
        return messages;
    manifest.readLine(); // column names
    while (!manifest.atEnd()) {
        const QByteArrayList cols = manifest.readLine().split('\t');
        if (cols.size() < 2 || (cols[1] != "ham" && cols[1] != "spam"))
            continue;
        messages.push_back({QString::fromUtf8(cols[0]), cols[1] == "spam" ? 1 : 0});
    }
    return messages;
}

std::vector<Entry> entriesOf(const WordLists &lists)
{
    std::vector<Entry> entries;
    for (const NearPair &p : lists.near)
        entries.push_back({p.first + '\t' + p.second, true, p.first.size() + p.second.size()});
    for (const QByteArray &s : lists.single)
        entries.push_back({s, false, s.size()});
    return entries;
}

// Which entries match the normalised text, one search per entry: an independent check of the
// scoring, whose total must agree with wordScore.
std::vector<char> matchesOf(const QByteArray &text, const WordLists &lists)
{
    std::vector<char> matched;
    const QByteArray folded = text::foldCase(text);
    for (const NearPair &p : lists.near)
        matched.push_back(nearDistance(folded, p.foldedFirst, p.foldedSecond).has_value());
    for (const QByteArray &s : lists.single)
        matched.push_back(text::find(text, s) >= 0);
    return matched;
}

bool parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--lists" && i + 1 < argc)
            o.lists = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--threshold" && i + 1 < argc)
            o.threshold = QByteArray(argv[++i]).toInt();
        else if (a == "--all")
            o.all = true;
        else if (a == "--show-ham")
            o.showHam = true;
        else if (a == "--show-missed")
            o.showMissed = true;
        else if (a == "--per-message")
            o.perMessage = true;
        else
            return false;
    }
    return o.threshold > 0;
}

void printEntries(const std::vector<Entry> &entries, bool all)
{
    std::printf("ham\tspam\tham-rej\tham-dec\tspam-dec\tkind\tentry\n");
    for (const Entry &e : entries) {
        if (!all && e.hits[0] == 0)
            continue;
        std::printf("%d\t%d\t%d\t%d\t%d\t%s\t%s\n", e.hits[0], e.hits[1], e.inRejected[0], e.decisive[0],
                    e.decisive[1], e.pair ? "near" : "single", e.label.constData());
    }
}

struct Totals {
    int total[2] = {0, 0};
    int rejected[2] = {0, 0};
    double closestHam = 0; // the highest share of matched characters in any ham, in percent
    int disagreements = 0;
};

// Scores one message and adds it to the entry rows and the totals. False: unreadable.
bool evaluate(const QString &corpus, const Message &m, const WordLists &lists, const Options &opt,
              std::vector<Entry> &entries, Totals &t)
{
    QFile f(QDir(corpus).filePath(m.file));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    BodyExtraction body = extractBodyFrom(test::storedFromRaw(f.readAll()));
    QByteArray &text = body.texts.BodyText;
    normaliseBody(text);
    const qint64 score = wordScore(text, lists);
    const bool reject = reachesWordThreshold(score, text.size(), opt.threshold);
    const std::vector<char> matched = matchesOf(text, lists);
    qint64 sum = 0;
    QByteArrayList names;
    QByteArrayList numbers;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!matched[k])
            continue;
        Entry &e = entries[k];
        sum += e.length;
        ++e.hits[m.spam];
        if (reject) {
            ++e.inRejected[m.spam];
            if (!reachesWordThreshold(score - e.length, text.size(), opt.threshold))
                ++e.decisive[m.spam];
        }
        names += "[" + e.label + "]";
        numbers += QByteArray::number(static_cast<qulonglong>(k));
    }
    if (sum != score) {
        ++t.disagreements;
        std::fprintf(stderr, "score %lld but entries give %lld: %s\n", static_cast<long long>(score),
                     static_cast<long long>(sum), qPrintable(m.file));
    }
    ++t.total[m.spam];
    t.rejected[m.spam] += reject ? 1 : 0;
    if (m.spam == 0 && !text.isEmpty())
        t.closestHam = std::max(t.closestHam, 100.0 * static_cast<double>(score) / static_cast<double>(text.size()));
    if (opt.perMessage)
        std::printf("message\t%s\t%lld\t%s\t%s\n", m.spam ? "spam" : "ham", static_cast<long long>(text.size()),
                    qPrintable(m.file), numbers.join(' ').constData());
    if ((reject && m.spam == 0 && opt.showHam) || (!reject && m.spam == 1 && opt.showMissed))
        std::printf("%s: %s score %lld of %lld: %s\n", m.spam ? "spam passed" : "ham rejected", qPrintable(m.file),
                    static_cast<long long>(score), static_cast<long long>(text.size()), names.join(' ').constData());
    return true;
}

void printReport(const WordLists &lists, const Options &opt, const Totals &t)
{
    std::printf("lists: %lld near pairs, %lld single entries\n", static_cast<long long>(lists.near.size()),
                static_cast<long long>(lists.single.size()));
    std::printf("closest ham: matches cover %.2f %% of its text (rejected from %.2f %%)\n", t.closestHam,
                opt.threshold / 10.0);
    std::printf("word test at %d%%: ham rejected %d of %d (%.2f %%), spam rejected %d of %d (%.2f %%)\n",
                opt.threshold, t.rejected[0], t.total[0], 100.0 * t.rejected[0] / t.total[0], t.rejected[1],
                t.total[1], 100.0 * t.rejected[1] / t.total[1]);
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        std::fprintf(stderr, "usage: wordlists_eval [--lists DIR] [--threshold N] [--all] [--show-ham] "
                             "[--show-missed] [--per-message]\n");
        return 2;
    }
    const LoadedWordLists loaded = loadWordLists(opt.lists);
    if (!loaded.complete) {
        std::fprintf(stderr, "near.txt or single.txt not found in %s\n", qPrintable(opt.lists));
        return 1;
    }
    const QString corpus = QStringLiteral(OSTRELA_CORPUS);
    const std::vector<Message> messages = labelledMessages(corpus);
    if (messages.empty()) {
        std::fprintf(stderr, "no labelled messages in %s\n", qPrintable(corpus));
        return 1;
    }
    std::vector<Entry> entries = entriesOf(loaded.lists);
    Totals totals;
    for (const Message &m : messages) {
        if (!evaluate(corpus, m, loaded.lists, opt, entries, totals)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(m.file));
            return 1;
        }
    }
    printEntries(entries, opt.all);
    printReport(loaded.lists, opt, totals);
    return totals.disagreements == 0 ? 0 : 1;
}
