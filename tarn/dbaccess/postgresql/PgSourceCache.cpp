/*
 * Keeps prepared row sources under a key of mode, bound types and text, and supplies what tells
 * whether a kept one still holds. TablesOf names the tables a source takes columns from,
 * ColumnsQuery turns their columns into one text, and CheckQuery fails once that text differs.
 * FieldsOf lists a result's fields for comparison with the kept ones.
 */
#include "tarn/dbaccess/postgresql/PgSourceCache.h"

#include <set>

namespace tarn::dbaccess {

namespace {

// The sources a connection keeps; past them it starts again.
constexpr std::size_t kMostEntries = 64;

// One text of every column of the tables $1.
constexpr char kTableColumns[] =
    "coalesce(string_agg(concat_ws(':', attrelid, attnum, atttypid, atttypmod, attnotnull, "
    "attgenerated, attname), ',' ORDER BY attrelid, attnum), '')";
// System columns have numbers below 1, and a dropped column keeps its row in the catalog, so both
// are left out.
constexpr char kOfTables[] =
    " FROM pg_catalog.pg_attribute WHERE attrelid = ANY ($1::oid[]) AND attnum > 0 AND NOT "
    "attisdropped";

}  // namespace

std::string PgSourceCache::Key(const char* source, bool updatable,
                               const std::vector<Oid>& parameterTypes) {
    // For values of types 23 and 25 an updatable source gets the key "u23,25,:" followed by its
    // text. The types are digits and commas, so the first colon ends them.
    std::string key = updatable ? "u" : "r";
    for (const Oid type : parameterTypes) key += std::to_string(type) + ',';
    return key + ':' + source;
}

// The pointer holds until the entry is forgotten or a Keep at the limit empties the map.
const PgSourceCache::Entry* PgSourceCache::Find(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void PgSourceCache::Keep(const std::string& key, Entry entry) {
    if (m_entries.size() >= kMostEntries) m_entries.clear();
    m_entries[key] = std::move(entry);
}

void PgSourceCache::Forget(const std::string& key) { m_entries.erase(key); }

std::vector<PgSourceCache::Field> PgSourceCache::FieldsOf(const PGresult* result) {
    std::vector<Field> fields(static_cast<std::size_t>(PQnfields(result)));
    for (int i = 0; i < PQnfields(result); ++i) {
        Field& field = fields[static_cast<std::size_t>(i)];
        field.name = PQfname(result, i);
        field.type = PQftype(result, i);
        field.modifier = PQfmod(result, i);
        field.table = PQftable(result, i);
        field.column = PQftablecol(result, i);
    }
    return fields;
}

std::string PgSourceCache::TablesOf(const PgRowSource& source) {
    // The set sorts and removes repeats: columns of tables 20, 10 and 20 give "{10,20}".
    std::set<Oid> tables;
    for (const PgSourceColumn& column : source.columns()) {
        if (column.table != 0) tables.insert(column.table);
    }
    if (tables.empty()) return "";
    std::string array;
    for (const Oid table : tables) array += (array.empty() ? "{" : ",") + std::to_string(table);
    return array + "}";
}

const std::string& PgSourceCache::ColumnsQuery() {
    static const std::string query = std::string("SELECT ") + kTableColumns + kOfTables;
    return query;
}

// A false comparison divides by zero; the values come from the table, so the
// planner cannot fold the division away.
const std::string& PgSourceCache::CheckQuery() {
    // An aggregate without GROUP BY gives one row even when no column is found, so dropped tables
    // are compared too, as ''.
    static const std::string query =
        std::string("SELECT 1 / (") + kTableColumns + " = $2)::int" + kOfTables;
    return query;
}

}  // namespace tarn::dbaccess
