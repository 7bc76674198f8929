#pragma once

#include "mail/AddressBookImport.h"
#include "mail/ListFilters.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace ostrela {

class WorkProgress;

// One address-book import into the white list.
struct ImportResult {
    QString readError;  // the file could not be read; nothing was imported
    BookRead read;      // what the file gave
    int added = 0;      // addresses stored
    int present = 0;    // addresses that were on the list already
    int failed = 0;     // addresses the database refused
    bool stopped = false; // stopped on request before every address was handed over
    int handled = 0;    // addresses handed over (all of them unless stopped)
};

// The white list's adding operation, addToWhiteList(address, memo) of the list routines.
using WhiteListAdd = std::function<ListAdd(const QString &address, const QString &memo)>;

// Reads the file at `path` in `format` (a file over bookFileLimit is not read) and hands every
// address it holds, with the contact's name as the memo, to `add`, in the order found.
ImportResult importAddressBook(const QString &path, BookFormat format, const WhiteListAdd &add);

// The same import for a window: the addresses are handed over one by one, and every few hundredths
// of a second the caller's thread gets a turn, so the window redraws and its Stop button works.
// `progress` (which may be null, or go away meanwhile) counts the addresses handed over of those
// found. A stop ends the import between two addresses: those handed over stay on the list, the rest
// are not imported.
QCoro::Task<ImportResult> importAddressBookStepwise(QString path, BookFormat format, WhiteListAdd add,
                                                    WorkProgress *progress);

// The message the user sees after an import: the counts of found, new and already trusted
// addresses, or why the file gave none.
QString importReport(const ImportResult &result);
// The event log's entry for an import (ends with CR LF).
QString importLogEntry(const QString &path, const ImportResult &result);

} // namespace ostrela
