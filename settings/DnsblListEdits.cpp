#include "settings/DnsblListEdits.h"

#include <algorithm>

namespace ostrela {

void insertZoneSorted(QStringList &list, const QString &zone)
{
    const auto at = std::upper_bound(list.begin(), list.end(), zone, [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    list.insert(at, zone);
}

bool moveZone(QStringList &from, QStringList &to, qsizetype index)
{
    if (index < 0 || index >= from.size())
        return false;
    insertZoneSorted(to, from.takeAt(index));
    return true;
}

bool addZone(QStringList &pick, QString &box)
{
    if (box.isEmpty())
        return false;
    insertZoneSorted(pick, box);
    box.clear();
    return true;
}

bool deleteZone(QStringList &pick, qsizetype index)
{
    if (index < 0 || index >= pick.size())
        return false;
    pick.removeAt(index);
    return true;
}

} // namespace ostrela
