#include "tarn/dbaccess/sqlite/SqliteSourceCache.h"

namespace tarn::dbaccess {

namespace {

void AppendName(const char* name, std::string& shape) {
    if (name) shape += name;
    shape += '\0';
}

}  // namespace

std::string SqlitePreparedSource::Shape(sqlite3_stmt* statement) {
    std::string shape;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        AppendName(sqlite3_column_name(statement, i), shape);
        AppendName(sqlite3_column_decltype(statement, i), shape);
        AppendName(sqlite3_column_database_name(statement, i), shape);
        AppendName(sqlite3_column_table_name(statement, i), shape);
        AppendName(sqlite3_column_origin_name(statement, i), shape);
    }
    return shape;
}

std::list<SqliteSourceCache::Entry>::iterator SqliteSourceCache::Find(std::size_t hash,
                                                                      const std::string& key) {
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->hash == hash && entry->key == key) return entry;
    }
    return m_entries.end();
}

// A source taken leaves its entry behind, empty, for its return: the
// entry's node and key are made once for a text, not for each rowset.
bool SqliteSourceCache::Take(const std::string& key, const SqliteSchemaState& now,
                             std::unique_ptr<SqlitePreparedSource>& taken) {
    const auto entry = Find(std::hash<std::string>()(key), key);
    if (entry == m_entries.end() || !entry->prepared) return false;
    if (!(entry->prepared->preparedIn == now)) {
        m_entries.erase(entry);
        return false;
    }
    taken = std::move(entry->prepared);
    return true;
}

void SqliteSourceCache::Give(const std::string& key, std::unique_ptr<SqlitePreparedSource> given) {
    const std::size_t hash = std::hash<std::string>()(key);
    const auto kept = Find(hash, key);
    if (!given->StillDescribed()) {
        if (kept != m_entries.end() && !kept->prepared) m_entries.erase(kept);
        return;
    }
    sqlite3_reset(given->statement.get());
    if (given->holdsBytes) {
        sqlite3_clear_bindings(given->statement.get());
        given->holdsBytes = given->holdsNumbers = false;
    }
    if (kept == m_entries.end()) {
        m_entries.push_front({hash, key, std::move(given)});
        if (m_entries.size() > kCapacity) m_entries.pop_back();
        return;
    }
    kept->prepared = std::move(given);
    m_entries.splice(m_entries.begin(), m_entries, kept);
}

}  // namespace tarn::dbaccess
