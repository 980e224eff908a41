// SqliteRowSource: the BLOB columns of a SELECT, read in place. sqlite3_step
// loads every value of a result row whole, so a result column that names a
// BLOB column of a table is selected as typeof() of it, which reads no value,
// and the rowid of its row is selected after the caller's columns; the cursor
// reads the bytes through incremental blob I/O. Every other column stays as
// written and where it was, and the statement is checked against the
// caller's before it is used. A column that cannot be told to be a table's
// column of the row (an expression, a subquery or its column, a view's
// column, a star or an unqualified name over a join, a table WITHOUT ROWID), or whose order the
// statement sorts by, or whose alias it names anywhere else, is loaded as before, as is every
// column of a statement whose rows are not rows of its tables (DISTINCT, GROUP BY, a compound) or
// that begins with WITH. A join that SQLite makes through an automatic index
// copies into it what it reads of the table, the storage class included,
// and with it the BLOB: beyond this rewrite, only an index on the joined
// column helps.
#include "tarn/dbaccess/sqlite/SqliteRowSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"
#include "tarn/dbaccess/sqlite/SqliteTableFacts.h"

namespace tarn::dbaccess {

namespace {

std::string TextOrEmpty(const char* text) { return text ? text : ""; }

bool SameText(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Both name the same column of the same table, or are both no table's.
bool SameOrigin(sqlite3_stmt* a, int i, sqlite3_stmt* b, int j) {
    return SameText(sqlite3_column_database_name(a, i), sqlite3_column_database_name(b, j)) &&
           SameText(sqlite3_column_table_name(a, i), sqlite3_column_table_name(b, j)) &&
           SameText(sqlite3_column_origin_name(a, i), sqlite3_column_origin_name(b, j)) &&
           SameText(sqlite3_column_decltype(a, i), sqlite3_column_decltype(b, j));
}

// The column number that an ORDER BY word gives, 0 for none.
unsigned long long ColumnNumber(const std::string& word) {
    if (word.empty() || !IsAsciiDigit(word[0])) return 0;
    const bool hex = word.size() > 1 && (word[1] == 'x' || word[1] == 'X');
    return std::strtoull(word.c_str(), nullptr, hex ? 16 : 10);
}

}  // namespace

class SqliteRowSource::BlobSelect {
  public:
    BlobSelect(SqliteRowSource& source, SqliteConnection& connection, const std::string& sql,
               sqlite3_stmt* statement)
        : m_source(source),
          m_connection(connection),
          m_sql(sql),
          m_statement(statement),
          m_count(source.m_columns.size()),
          m_expressions(m_count),
          m_typed(m_count, false) {}

    Status Run(StatementHandle& statement) {
        if (!ReadSelectList(m_sql, m_items, m_from) || !MapColumns()) return Status();
        m_fromItems = ReadFromItems(m_sql, m_from);
        MarkColumnsKeptAsWritten();
        if (m_source.hasRowid()) m_rowidExpressions.push_back(m_source.m_rowidName);
        for (std::size_t i = 0; i < m_count; ++i) TARN_DBA_RETURN_IF_ERROR(Link(i));
        StatementHandle rewritten;
        if (AnyTyped() && m_connection.PrepareSingle(Rewritten(), rewritten).ok() && rewritten &&
            Matches(rewritten.get())) {
            for (std::size_t i = 0; i < m_count; ++i) {
                m_source.m_columns[i].fetchedAsType = m_typed[i];
            }
            statement = std::move(rewritten);
        } else if (!m_source.hasRowid()) {
            // The rowids would be of no use: no statement selects them.
            m_source.ForgetRowids();
        }
        return Status();
    }

  private:
    struct Item {
        TextSpan span;
        bool reference = false;  // a column or a star: ColumnReference
        ColumnReference read;
        std::size_t firstColumn = 0;
        std::size_t columns = 1;
    };

    struct Table {
        std::string schema;
        std::string name;
        SqliteTableFacts facts;
    };

    std::string Text(TextSpan span) const {
        return m_sql.substr(span.begin, span.end - span.begin);
    }
    std::string ColumnName(std::size_t i) const {
        return TextOrEmpty(sqlite3_column_name(m_statement, static_cast<int>(i)));
    }

    // Which columns each item of the list gives: one, or for a star the
    // columns that the others leave, as many as SQLite makes of each star
    // over the FROM clause where there are several.
    bool MapColumns() {
        std::size_t stars = 0;
        for (const TextSpan& span : m_items) {
            Item item;
            item.span = span;
            item.reference = ReadColumnReference(m_sql, span, item.read);
            if (item.reference && item.read.star) ++stars;
            m_mapped.push_back(item);
        }
        const std::size_t others = m_mapped.size() - 1;
        std::size_t next = 0;
        for (std::size_t k = 0; k < m_mapped.size(); ++k) {
            Item& item = m_mapped[k];
            item.firstColumn = next;
            if (item.reference && item.read.star) {
                if (stars > 1 && !CountStarColumns(item)) return false;
                if (stars == 1) item.columns = m_count > others ? m_count - others : 0;
            }
            next += item.columns;
            if (next > m_count) return false;
            m_columnItems.insert(m_columnItems.end(), item.columns, k);
        }
        return next == m_count;
    }

    // The columns of the star alone over the FROM clause, up to ORDER BY or
    // LIMIT: ORDER BY may number columns that the star alone lacks.
    bool CountStarColumns(Item& item) const {
        const std::size_t end = std::min(FindTopLevelKeyword(m_sql, m_from, "ORDER"),
                                         FindTopLevelKeyword(m_sql, m_from, "LIMIT"));
        const std::string sql =
            "SELECT " + Text(item.span) + " " + m_sql.substr(m_from, end - m_from);
        StatementHandle probe;
        if (!m_connection.PrepareSingle(sql, probe).ok() || !probe) return false;
        item.columns = static_cast<std::size_t>(sqlite3_column_count(probe.get()));
        return true;
    }

    // A column stays as written where the statement could tell typeof() from
    // it: an ORDER BY that names it by its number or its name would sort by
    // the storage class, and its alias, which typeof() would not carry, may
    // be named anywhere else (where SQLite would take a double-quoted name
    // that names nothing for a string).
    void MarkColumnsKeptAsWritten() {
        m_kept.assign(m_count, false);
        for (const std::string& word : OrderByLeadingWords(m_sql, m_from)) {
            const unsigned long long number = ColumnNumber(word);
            if (number > 0 && number <= m_count) m_kept[number - 1] = true;
            for (std::size_t i = 0; i < m_count; ++i) {
                if (EqualsIgnoringAsciiCase(ColumnName(i).c_str(), word.c_str())) m_kept[i] = true;
            }
        }
        for (std::size_t i = 0; i < m_count; ++i) {
            const Item& item = m_mapped[m_columnItems[i]];
            if (item.reference && item.read.alias.end > item.read.alias.begin &&
                NameOccursOutside(m_sql, item.span, NameAt(m_sql, item.read.alias.begin))) {
                m_kept[i] = true;
            }
        }
    }

    Status Link(std::size_t i) {
        SqliteSourceColumn& column = m_source.m_columns[i];
        const Item& item = m_mapped[m_columnItems[i]];
        if (!column.declaredBinary() || column.origin.empty() || !item.reference) return Status();
        const std::string qualifier = Text(item.read.qualifier);
        const bool singleTable = m_source.hasRowid();
        // Only a table of the FROM clause has the rows of its rowid: over a
        // join the qualifier tells which one a column is of.
        if (!singleTable && (m_kept[i] || !FindColumnItem(m_sql, m_fromItems, item.read.qualifier,
                                                          NameCase::kIgnored))) {
            return Status();
        }
        if (item.read.star && StarNamesRepeat(item)) return Status();
        int rowid = 0;
        if (!singleTable) {
            TARN_DBA_RETURN_IF_ERROR(FindRowid(i, qualifier, rowid));
            if (rowid < 0) return Status();
        }
        column.rowid = rowid;
        m_typed[i] = !m_kept[i];
        m_expressions[i] = item.read.star ? StarColumn(item, i) : Text(item.read.expression);
        return Status();
    }

    // A name that repeats would reach only the first of its columns.
    bool StarNamesRepeat(const Item& item) const {
        for (std::size_t i = item.firstColumn; i < item.firstColumn + item.columns; ++i) {
            for (std::size_t j = item.firstColumn; j < i; ++j) {
                if (EqualsIgnoringAsciiCase(ColumnName(i).c_str(), ColumnName(j).c_str())) {
                    return true;
                }
            }
        }
        return false;
    }

    std::string StarColumn(const Item& item, std::size_t i) const {
        const std::string qualifier = Text(item.read.qualifier);
        return (qualifier.empty() ? "" : qualifier + ".") + QuoteIdentifier(ColumnName(i));
    }

    // The rowid selected for the table of column `i` as `qualifier` names
    // it, added where none is yet; -1 where the table has none.
    Status FindRowid(std::size_t i, const std::string& qualifier, int& rowid) {
        const int index = static_cast<int>(i);
        const std::string schema = TextOrEmpty(sqlite3_column_database_name(m_statement, index));
        const std::string table = TextOrEmpty(sqlite3_column_table_name(m_statement, index));
        const SqliteTableFacts* facts = nullptr;
        TARN_DBA_RETURN_IF_ERROR(FactsOf(schema, table, facts));
        rowid = -1;
        if (!facts->rowidTable) return Status();
        const std::string expression =
            (qualifier.empty() ? "" : qualifier + ".") + facts->rowidName;
        for (std::size_t k = 0; k < m_rowidExpressions.size(); ++k) {
            if (m_rowidExpressions[k] == expression) {
                rowid = static_cast<int>(k);
                return Status();
            }
        }
        rowid = static_cast<int>(m_source.m_rowids.size());
        m_source.m_rowids.push_back(
            {schema, table, facts->rowidName, static_cast<int>(m_count) + rowid});
        m_rowidExpressions.push_back(expression);
        m_integerKeys.push_back(facts->integerKey);
        return Status();
    }

    Status FactsOf(const std::string& schema, const std::string& name,
                   const SqliteTableFacts*& facts) {
        for (const Table& table : m_tables) {
            if (table.schema == schema && table.name == name) {
                facts = &table.facts;
                return Status();
            }
        }
        Table table{schema, name, SqliteTableFacts()};
        TARN_DBA_RETURN_IF_ERROR(ReadTableFacts(m_connection, schema, name, table.facts));
        m_tables.push_back(std::move(table));
        facts = &m_tables.back().facts;
        return Status();
    }

    bool AnyTyped() const {
        for (const bool typed : m_typed) {
            if (typed) return true;
        }
        return false;
    }

    bool ItemTyped(const Item& item) const {
        for (std::size_t i = item.firstColumn; i < item.firstColumn + item.columns; ++i) {
            if (m_typed[i]) return true;
        }
        return false;
    }

    // The caller's statement with typeof() in place of the columns read in
    // place (a star spelled out where it holds one) and the rowids after
    // the last column.
    std::string Rewritten() const {
        std::string list;
        for (const Item& item : m_mapped) {
            if (!list.empty()) list += ",";
            if (!ItemTyped(item)) {
                list += Text(item.span);
                continue;
            }
            for (std::size_t i = item.firstColumn; i < item.firstColumn + item.columns; ++i) {
                if (i > item.firstColumn) list += ",";
                const std::string expression = m_typed[i] ? m_expressions[i] : StarColumn(item, i);
                list += m_typed[i] ? " typeof(" + expression + ")" : " " + expression;
            }
        }
        for (const std::string& rowid : m_rowidExpressions) list += ", " + rowid;
        return m_sql.substr(0, m_items.front().begin) + list + " " + m_sql.substr(m_from);
    }

    // The same columns from the same tables, and each rowid the row's of its table.
    bool Matches(sqlite3_stmt* rewritten) const {
        if (static_cast<std::size_t>(sqlite3_column_count(rewritten)) !=
            m_count + m_rowidExpressions.size()) {
            return false;
        }
        for (std::size_t i = 0; i < m_count; ++i) {
            const int index = static_cast<int>(i);
            if (!m_typed[i] && !SameOrigin(m_statement, index, rewritten, index)) return false;
        }
        // The single table's rowid was checked with the caller's columns.
        if (m_source.hasRowid()) {
            const int index = m_source.rowidIndex();
            return SameOrigin(m_statement, index, rewritten, index);
        }
        for (std::size_t k = 0; k < m_source.m_rowids.size(); ++k) {
            const SqliteRowidColumn& rowid = m_source.m_rowids[k];
            const char* schema = sqlite3_column_database_name(rewritten, rowid.index);
            const char* table = sqlite3_column_table_name(rewritten, rowid.index);
            const char* origin = sqlite3_column_origin_name(rewritten, rowid.index);
            // SQLite names the rowid "rowid", or after the INTEGER PRIMARY KEY that stands for it.
            if (!schema || !table || !origin || rowid.schema != schema || rowid.table != table ||
                (!EqualsIgnoringAsciiCase(origin, "rowid") &&
                 (m_integerKeys[k].empty() ||
                  !EqualsIgnoringAsciiCase(origin, m_integerKeys[k].c_str())))) {
                return false;
            }
        }
        return true;
    }

    SqliteRowSource& m_source;
    SqliteConnection& m_connection;
    const std::string& m_sql;
    sqlite3_stmt* const m_statement;  // as the caller wrote it, or with the single table's rowid
    const std::size_t m_count;        // the caller's columns
    std::vector<TextSpan> m_items;
    std::size_t m_from = 0;
    std::vector<FromItem> m_fromItems;
    std::vector<Item> m_mapped;
    std::vector<std::size_t> m_columnItems;       // per column: its item in m_mapped
    std::vector<bool> m_kept;                     // per column: selected as the caller wrote it
    std::vector<std::string> m_expressions;       // per column read in place: its reference
    std::vector<bool> m_typed;                    // per column: selected as typeof()
    std::vector<std::string> m_rowidExpressions;  // per rowid of m_source.m_rowids
    std::vector<std::string> m_integerKeys;
    std::deque<Table> m_tables;  // where FactsOf's answers stay
};

Status SqliteRowSource::SelectBlobsInPlace(SqliteConnection& connection, const std::string& sql,
                                           StatementHandle& statement) {
    return BlobSelect(*this, connection, sql, statement.get()).Run(statement);
}

}  // namespace tarn::dbaccess
