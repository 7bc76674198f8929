#pragma once

#include <QString>
#include <QStringList>

namespace ostrela {

// The configuration dialog's edits of the two DNSBL lists. Both lists are kept sorted without regard
// to case: an entry moved or added lands in its alphabetical place, after any entries that compare
// equal to it. Nothing checks for duplicates or for the form of a zone name.

// Inserts `zone` into the sorted `list` at its alphabetical place.
void insertZoneSorted(QStringList &list, const QString &zone);

// ">>>" and "<<<": moves entry `index` of `from` into `to`. False (and nothing changes) when `index`
// names no entry, as when no entry is selected.
bool moveZone(QStringList &from, QStringList &to, qsizetype index);

// "Add": when `box` is not empty, adds its text to the pick list and empties the box.
bool addZone(QStringList &pick, QString &box);

// "Delete": removes entry `index` of the pick list; false when `index` names no entry.
bool deleteZone(QStringList &pick, qsizetype index);

} // namespace ostrela
