// A rowset's cache of answers keyed by column name, the name compared as an
// exact byte string. Names are looked up as they arrive, a const char*, without
// building a string: the cache keeps its own copy of every name and indexes the
// answers by views into those copies. The name found last is tried first, with
// no hashing, since a reading loop asks for the same column row after row.
#ifndef VESKDBACCESS_VESKDBANAMECACHE_H_
#define VESKDBACCESS_VESKDBANAMECACHE_H_

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

template <class Value>
class CVeskDBANameCache {
  public:
    CVeskDBANameCache() = default;
    // The index points into the cache's own names: a copy would point into the
    // original's.
    CVeskDBANameCache(const CVeskDBANameCache&) = delete;
    CVeskDBANameCache& operator=(const CVeskDBANameCache&) = delete;

    // The answer kept for `name`, or null.
    const Value* Find(std::string_view name) const {
        if (m_lastFound != nullptr && m_lastFound->first == name) return &m_lastFound->second;
        const auto found = m_values.find(name);
        if (found == m_values.end()) return nullptr;
        m_lastFound = &*found;
        return &found->second;
    }

    // Keeps `value` for `name`; an answer already kept stays as it is.
    void Add(std::string_view name, const Value& value) {
        if (m_values.count(name) != 0) return;
        const std::string& kept = m_names.emplace_back(name);
        m_values.emplace(kept, value);
    }

  private:
    // A deque never moves its elements as it grows, so the views stay valid.
    std::deque<std::string> m_names;
    std::unordered_map<std::string_view, Value> m_values;
    // Nodes of the map stay where they are when it grows.
    mutable const typename decltype(m_values)::value_type* m_lastFound = nullptr;
};

#endif  // VESKDBACCESS_VESKDBANAMECACHE_H_
