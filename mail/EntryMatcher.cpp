#include "mail/EntryMatcher.h"

#include "mail/TextSearch.h"

#include <algorithm>
#include <cstring>

namespace ostrela {

namespace {

std::uint32_t keyAt(const char *p)
{
    std::uint32_t k;
    std::memcpy(&k, p, sizeof k);
    return k;
}

unsigned slot(std::uint32_t key)
{
    return (key * 2654435761u) >> 16;
}

} // namespace

EntryMatcher::EntryMatcher(const QList<QByteArray> &entries) : m_entries(entries)
{
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray &e = entries[i];
        if (e.size() < kKeyLength) {
            if (!e.isEmpty())
                m_short.push_back(i);
            continue;
        }
        const std::uint32_t key = keyAt(e.constData());
        m_keyed.push_back({key, i});
        const unsigned s = slot(key);
        m_maybe[s >> 6] |= std::uint64_t(1) << (s & 63);
    }
    std::stable_sort(m_keyed.begin(), m_keyed.end());
}

void EntryMatcher::match(QByteArrayView text, std::vector<char> &found) const
{
    found.assign(static_cast<std::size_t>(m_entries.size()), 0);
    for (int i : m_short)
        found[i] = text::find(text, m_entries[i]) >= 0;
    const char *d = text.data();
    const qsizetype n = text.size();
    for (qsizetype pos = 0; pos + kKeyLength <= n; ++pos) {
        const std::uint32_t key = keyAt(d + pos);
        const unsigned s = slot(key);
        if (!((m_maybe[s >> 6] >> (s & 63)) & 1))
            continue;
        auto range = std::equal_range(m_keyed.begin(), m_keyed.end(), Keyed{key, 0});
        for (auto it = range.first; it != range.second; ++it) {
            const QByteArray &e = m_entries[it->index];
            if (!found[it->index] && e.size() <= n - pos && std::memcmp(d + pos, e.constData(), e.size()) == 0)
                found[it->index] = 1;
        }
    }
}

} // namespace ostrela
