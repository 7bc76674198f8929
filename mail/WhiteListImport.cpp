#include "mail/WhiteListImport.h"

#include "base/WorkProgress.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace ostrela {

namespace {

// Reads the book; on a read failure or a file problem the result says so and holds no address.
ImportResult readBookFile(const QString &path, BookFormat format)
{
    ImportResult result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        result.readError = QStringLiteral("There is no file at ") + path + QLatin1Char('.');
        return result;
    }
    if (info.size() > bookFileLimit) {
        result.read.problem = BookProblem::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.readError = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    // One byte past the limit shows a file that grew since it was measured.
    const QByteArray bytes = file.read(bookFileLimit + 1);
    result.read = readAddressBook(format, bytes);
    if (bytes.size() > bookFileLimit) {
        result.read = BookRead{};
        result.read.problem = BookProblem::TooLarge;
        return result;
    }
    return result;
}

void handOver(ImportResult &result, const BookAddress &entry, const WhiteListAdd &add)
{
    switch (add(entry.address, entry.name)) {
    case ListAdd::Added: ++result.added; break;
    case ListAdd::Present: ++result.present; break;
    case ListAdd::NoAddress:
    case ListAdd::Failed: ++result.failed; break;
    }
    ++result.handled;
}

// How long the import works before the window gets a turn.
constexpr auto workSlice = std::chrono::milliseconds(30);

} // namespace

ImportResult importAddressBook(const QString &path, BookFormat format, const WhiteListAdd &add)
{
    ImportResult result = readBookFile(path, format);
    for (const BookAddress &entry : std::as_const(result.read.addresses))
        handOver(result, entry, add);
    return result;
}

QCoro::Task<ImportResult> importAddressBookStepwise(QString path, BookFormat format, WhiteListAdd add,
                                                    WorkProgress *progress)
{
    const QPointer<WorkProgress> watch(progress);
    ImportResult result = readBookFile(path, format);
    const QList<BookAddress> addresses = result.read.addresses;
    if (watch)
        watch->begin(QStringLiteral("Importing addresses"), addresses.size());
    QElapsedTimer slice;
    slice.start();
    for (const BookAddress &entry : addresses) {
        if (slice.elapsed() >= workSlice.count()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            slice.restart();
        }
        if (progress && (!watch || watch->stopRequested())) {
            result.stopped = true;
            break;
        }
        handOver(result, entry, add);
        if (watch)
            watch->setDone(result.handled);
    }
    if (watch)
        watch->finish();
    co_return result;
}

QString importReport(const ImportResult &result)
{
    if (!result.readError.isEmpty())
        return result.readError;
    if (result.read.problem != BookProblem::None)
        return bookProblemText(result.read.problem);
    const int found = int(result.read.addresses.size());
    QStringList lines;
    if (found == 0) {
        lines.append(QStringLiteral("No e-mail addresses were found in this file."));
    } else {
        lines.append(QStringLiteral("Addresses found: %1").arg(found));
        lines.append(QStringLiteral("New on the white list: %1").arg(result.added));
        lines.append(QStringLiteral("Already trusted: %1").arg(result.present));
    }
    if (result.failed > 0)
        lines.append(QStringLiteral("Not stored (the mail database refused them, see the log): %1").arg(result.failed));
    if (result.read.cut)
        lines.append(QStringLiteral("Only the first %1 addresses of this file were read.").arg(wabAddressLimit));
    if (result.read.rejected > 0)
        lines.append(QStringLiteral("Entries that are not e-mail addresses, skipped: %1").arg(result.read.rejected));
    if (result.stopped)
        lines.append(QStringLiteral("Stopped after %1 of %2 addresses; the rest were not imported.")
                         .arg(result.handled)
                         .arg(found));
    return lines.join(QStringLiteral("\r\n"));
}

QString importLogEntry(const QString &path, const ImportResult &result)
{
    if (!result.readError.isEmpty() || result.read.problem != BookProblem::None)
        return QStringLiteral("Address book not imported: ") + path + QStringLiteral("\r\n") + importReport(result) +
               QStringLiteral("\r\n");
    // One pass over the markers: a path that holds "%2" stays as it is.
    return QStringLiteral("Address book imported%1: %2\r\nfound %3, new %4, already trusted %5, not stored %6\r\n")
        .arg(result.stopped ? QStringLiteral(" (stopped after %1 addresses)").arg(result.handled) : QString(), path,
             QString::number(result.read.addresses.size()), QString::number(result.added),
             QString::number(result.present), QString::number(result.failed));
}

} // namespace ostrela
