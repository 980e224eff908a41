// A rowset's cache of answers keyed by column name, the name compared as an
// exact byte string. Names are looked up as they arrive, a const char*, without
// building a string: the cache keeps its own copy of every name and indexes the
// answers by views into those copies.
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
        const auto found = m_values.find(name);
        return found == m_values.end() ? nullptr : &found->second;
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
};

#endif  // VESKDBACCESS_VESKDBANAMECACHE_H_
