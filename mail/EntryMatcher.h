#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <cstdint>
#include <vector>

namespace ostrela {

// Finds which of a list of entries occur in a text (letter case as written), in one pass over the
// text instead of one search per entry. Entries of four bytes or more are looked up by their first
// four bytes at every position of the text; shorter ones are searched one by one.
class EntryMatcher {
public:
    EntryMatcher() = default;
    explicit EntryMatcher(const QList<QByteArray> &entries);

    // found[k] is set for every entry k that occurs in `text`; `found` is resized to the entries.
    void match(QByteArrayView text, std::vector<char> &found) const;

private:
    static constexpr int kKeyLength = 4;
    struct Keyed {
        std::uint32_t key;
        int index;
        bool operator<(const Keyed &o) const { return key < o.key; }
    };
    QList<QByteArray> m_entries;
    std::vector<Keyed> m_keyed;  // sorted by key
    std::vector<int> m_short;    // entries shorter than the key
    std::array<std::uint64_t, 65536 / 64> m_maybe{}; // hashed keys present in m_keyed
};

} // namespace ostrela
