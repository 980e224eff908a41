// A rowset's cache of answers keyed by column name, the name compared as an
// exact byte string. Names are looked up as they arrive, a const char*, without
// building a string: the cache keeps its own copy of every name. The name found
// last is tried first, with no hashing, since a reading loop asks for the same
// column row after row. The first few names sit in the cache itself, searched
// in turn, so that a rowset asked about a few columns allocates nothing for
// them; the rest are indexed by views into their copies.
#ifndef VESKDBACCESS_VESKDBANAMECACHE_H_
#define VESKDBACCESS_VESKDBANAMECACHE_H_

#include <array>
#include <cstddef>
#include <forward_list>
#include <string>
#include <string_view>
#include <unordered_map>

template <class Value>
class CVeskDBANameCache {
  public:
    CVeskDBANameCache() = default;
    // The index and the last found point into the cache's own entries: a copy
    // would point into the original's.
    CVeskDBANameCache(const CVeskDBANameCache&) = delete;
    CVeskDBANameCache& operator=(const CVeskDBANameCache&) = delete;

    // The answer kept for `name`, or null.
    const Value* Find(std::string_view name) const {
        if (m_lastFound != nullptr && m_lastFound->name == name) return &m_lastFound->value;
        const Entry* found = Search(name);
        if (found == nullptr) return nullptr;
        m_lastFound = found;
        return &found->value;
    }

    // Keeps `value` for `name`; an answer already kept stays as it is.
    void Add(std::string_view name, const Value& value) {
        if (Search(name) != nullptr) return;
        if (m_firstCount < m_first.size()) {
            Entry& entry = m_first[m_firstCount++];
            entry.name.assign(name);
            entry.value = value;
            return;
        }
        m_more.push_front({std::string(name), value});
        const Entry& kept = m_more.front();
        m_index.emplace(kept.name, &kept);
    }

  private:
    struct Entry {
        std::string name;
        Value value{};
    };

    static constexpr std::size_t kFirstNames = 3;

    const Entry* Search(std::string_view name) const {
        for (std::size_t i = 0; i < m_firstCount; ++i) {
            if (m_first[i].name == name) return &m_first[i];
        }
        if (m_index.empty()) return nullptr;
        const auto found = m_index.find(name);
        return found == m_index.end() ? nullptr : found->second;
    }

    std::array<Entry, kFirstNames> m_first;
    std::size_t m_firstCount = 0;
    // The names past the first: a list's nodes never move, so the views stay valid.
    std::forward_list<Entry> m_more;
    std::unordered_map<std::string_view, const Entry*> m_index;
    mutable const Entry* m_lastFound = nullptr;
};

#endif  // VESKDBACCESS_VESKDBANAMECACHE_H_
