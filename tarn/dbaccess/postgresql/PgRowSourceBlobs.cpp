// PgRowSource: the bytea columns of a read-only SELECT, each streamed by the
// key of its own row. The server tells the table a column comes from, not
// which instance of it: over a self-join, or a subquery or WITH that holds
// one, the key among the caller's columns may be of another row. So a result
// column that names a column of a table that its FROM clause names alone
// (`table` or `schema.table`, with or without an alias: not a subquery, a
// function, a view or a join in parentheses) is tied to that FROM item by its
// qualifier, or by the only item there is, and the item's key columns are
// selected after the caller's columns, qualified the same way. The statement
// is checked against the caller's before it is used; any other bytea, and
// every one of a statement whose rows are not rows of its tables (DISTINCT,
// GROUP BY, a compound) or that begins with WITH, is fetched whole.

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgRowSource.h"

namespace tarn::dbaccess {

class PgRowSource::InstanceKeys {
  public:
    InstanceKeys(PgRowSource& source, PgConnection& connection)
        : m_source(source), m_connection(connection), m_sql(source.m_query) {}

    Status Run() {
        std::vector<TextSpan> items;
        std::size_t from = 0;
        if (!ReadSelectList(m_sql, items, from)) return Status();
        m_fromItems = ReadFromItems(m_sql, from);
        m_listed = MapItems(items);
        std::vector<PgSourceColumn>& columns = m_source.m_columns;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].form != PgValueForm::kBytea || columns[i].table == 0) continue;
            TARN_DBA_RETURN_IF_ERROR(AddKeyFor(i));
        }
        if (m_hidden.empty()) return Status();
        const std::string rewritten = m_sql.substr(0, from) + m_hidden + " " + m_sql.substr(from);
        PgResultHandle description;
        // A statement the server cannot take this way is fetched as it is.
        if (!m_connection.Describe(rewritten, m_source.m_parameterTypes, description).ok() ||
            !Matches(description.get())) {
            return Status();
        }
        m_source.m_query = rewritten;
        m_source.m_rowKeys = std::move(m_keys);
        for (const Streamed& streamed : m_streamed) {
            PgSourceColumn& column = columns[streamed.column];
            column.streamed = true;
            column.rowKey = streamed.key;
            column.origin = streamed.name;
        }
        return Status();
    }

  private:
    struct Streamed {
        std::size_t column;
        std::size_t key;
        std::string name;  // in its table
    };
    // A key selected after the caller's columns: of `table` in `instance`.
    struct Selected {
        Oid table;
        std::string instance;
        std::vector<int> numbers;  // in the table
    };

    // Per column the column reference of its item (none for an expression),
    // where each item of the list gives one column: none is a star.
    std::vector<ColumnReference> MapItems(const std::vector<TextSpan>& items) const {
        std::vector<ColumnReference> listed;
        if (items.size() != m_source.m_columns.size()) return listed;
        for (const TextSpan& item : items) {
            ColumnReference reference;
            if (!ReadColumnReference(m_sql, item, reference)) reference = ColumnReference();
            if (reference.star) return {};
            listed.push_back(reference);
        }
        return listed;
    }

    // The text that names column `i`'s FROM item in SQL, or "" where it is
    // not told.
    std::string Instance(std::size_t i) const {
        const TextSpan qualifier = m_listed.empty() ? TextSpan() : m_listed[i].qualifier;
        if (m_listed.empty() && m_fromItems.size() > 1) return std::string();
        const FromItem* item =
            FindColumnItem(m_sql, m_fromItems, qualifier, NameCase::kFoldedUnquoted);
        if (!item) return std::string();
        if (qualifier.end > qualifier.begin) return Text(qualifier);
        const bool aliased = item->alias.end > item->alias.begin;
        return Text(aliased ? item->alias
                            : TextSpan{item->name.front().begin, item->name.back().end});
    }

    Status AddKeyFor(std::size_t i) {
        const std::string instance = Instance(i);
        if (instance.empty()) return Status();
        const PgSourceColumn& column = m_source.m_columns[i];
        const std::string table = std::to_string(column.table);
        std::string name;
        TARN_DBA_RETURN_IF_ERROR(ReadColumnName(table, column.tableColumn, name));
        for (std::size_t k = 0; k < m_selected.size(); ++k) {
            if (m_selected[k].table == column.table && m_selected[k].instance == instance) {
                m_streamed.push_back({i, k, name});
                return Status();
            }
        }
        std::vector<Key> keys;
        TARN_DBA_RETURN_IF_ERROR(ReadKeys(m_connection, table, keys));
        if (keys.empty()) return Status();
        PgRowKey key;
        TARN_DBA_RETURN_IF_ERROR(ReadTableName(m_connection, table, key.table));
        Selected selected{column.table, instance, {}};
        for (const KeyColumn& part : keys.front()) {
            m_hidden += ", " + instance + "." + QuoteIdentifier(part.name);
            key.names.push_back(part.name);
            key.fields.push_back(static_cast<int>(m_source.m_columns.size() + m_fields++));
            selected.numbers.push_back(part.number);
        }
        m_streamed.push_back({i, m_keys.size(), name});
        m_keys.push_back(std::move(key));
        m_selected.push_back(std::move(selected));
        return Status();
    }

    Status ReadColumnName(const std::string& table, int number, std::string& name) {
        const std::string numberText = std::to_string(number);
        PgParameters parameters;
        parameters.AddText(table.c_str());
        parameters.AddText(numberText.c_str());
        PgResultHandle found;
        TARN_DBA_RETURN_IF_ERROR(m_connection.Run(
            "SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = $1 AND attnum = $2",
            parameters, found));
        if (PQntuples(found.get()) != 1) return TARN_DBA_ERROR(message::kNotARowSource, nullptr);
        name = PQgetvalue(found.get(), 0, 0);
        return Status();
    }

    // The caller's columns as they were, and each key column of its table.
    bool Matches(const PGresult* description) const {
        const std::vector<PgSourceColumn>& columns = m_source.m_columns;
        if (PQnfields(description) != static_cast<int>(columns.size() + m_fields)) return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int field = static_cast<int>(i);
            if (PQftable(description, field) != columns[i].table ||
                PQftablecol(description, field) != columns[i].tableColumn) {
                return false;
            }
        }
        for (std::size_t k = 0; k < m_selected.size(); ++k) {
            for (std::size_t part = 0; part < m_selected[k].numbers.size(); ++part) {
                const int field = m_keys[k].fields[part];
                if (PQftable(description, field) != m_selected[k].table ||
                    PQftablecol(description, field) != m_selected[k].numbers[part]) {
                    return false;
                }
            }
        }
        return true;
    }

    std::string Text(TextSpan span) const {
        return m_sql.substr(span.begin, span.end - span.begin);
    }

    PgRowSource& m_source;
    PgConnection& m_connection;
    const std::string m_sql;
    std::vector<FromItem> m_fromItems;
    std::vector<ColumnReference> m_listed;  // per column, or empty
    std::string m_hidden;                   // ", instance.key ..." for every key
    std::size_t m_fields = 0;               // selected after the caller's columns
    std::vector<PgRowKey> m_keys;
    std::vector<Selected> m_selected;  // per key of m_keys
    std::vector<Streamed> m_streamed;
};

Status PgRowSource::StreamByInstanceKeys(PgConnection& connection) {
    return InstanceKeys(*this, connection).Run();
}

}  // namespace tarn::dbaccess
