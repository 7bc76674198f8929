#include "mail/UidlMemory.h"

#include "base/FileReplace.h"

#include <QFileInfo>

#include <algorithm>

namespace ostrela {

namespace {

const QByteArray Header = QByteArrayLiteral("ostrela-uidl 1\n");
const QByteArray StoredWord = QByteArrayLiteral("stored");
const QByteArray TooLargeWord = QByteArrayLiteral("too-large");

bool isUniqueId(QByteArrayView id)
{
    return !id.isEmpty() && id.size() <= 70
           && std::all_of(id.begin(), id.end(), [](char c) { return c >= '!' && c <= '~'; });
}

} // namespace

UidlMemory::UidlMemory(QString path, QString mailbox)
    : m_path(std::move(path)), m_mailbox(mailbox.toUtf8().toPercentEncoding())
{
}

bool UidlMemory::load(QString *error)
{
    m_stored.clear();
    m_tooLarge.clear();
    m_otherLines.clear();
    const QFileInfo info(m_path);
    if (!info.exists())
        return true;
    if (info.size() > MaxFileBytes) {
        if (error)
            *error = QStringLiteral("%1 is larger than %2 bytes").arg(m_path).arg(MaxFileBytes);
        return false;
    }
    QByteArray bytes;
    if (!readWholeFile(m_path, &bytes, error))
        return false;
    if (!bytes.startsWith(Header)) {
        if (error)
            *error = QStringLiteral("%1 is not a list of unique ids").arg(m_path);
        return false;
    }
    for (const QByteArray &line : bytes.mid(Header.size()).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 3 || !isUniqueId(words[2]))
            continue;
        if (words[1] != m_mailbox) {
            m_otherLines += line + '\n';
            continue;
        }
        if (words[0] == StoredWord)
            m_stored.insert(words[2]);
        else if (words[0] == TooLargeWord)
            m_tooLarge.insert(words[2]);
    }
    return true;
}

bool UidlMemory::save(QString *error) const
{
    QByteArray bytes = Header + m_otherLines;
    // Sorted, so the same memory always gives the same file.
    const auto append = [&](const QByteArray &word, const QSet<QByteArray> &ids) {
        QList<QByteArray> sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        for (const QByteArray &id : sorted)
            bytes += word + ' ' + m_mailbox + ' ' + id + '\n';
    };
    append(StoredWord, m_stored);
    append(TooLargeWord, m_tooLarge);
    return replaceFile(m_path, bytes, error);
}

bool UidlMemory::add(Kind kind, const QByteArray &id)
{
    if (!isUniqueId(id) || set(kind).contains(id))
        return false;
    set(kind).insert(id);
    return true;
}

bool UidlMemory::remove(Kind kind, const QByteArray &id)
{
    return set(kind).remove(id);
}

bool UidlMemory::clear(Kind kind)
{
    if (set(kind).isEmpty())
        return false;
    set(kind).clear();
    return true;
}

bool UidlMemory::keepOnly(const QSet<QByteArray> &present)
{
    bool changed = false;
    for (QSet<QByteArray> *ids : {&m_stored, &m_tooLarge}) {
        for (auto it = ids->begin(); it != ids->end();) {
            if (present.contains(*it)) {
                ++it;
            } else {
                it = ids->erase(it);
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace ostrela
