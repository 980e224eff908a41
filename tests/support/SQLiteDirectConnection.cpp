/*
 * Runs SQL on a SQLite file through a handle that lives for one call only. Each public call opens
 * the file, runs its statement, reports trouble as a test failure rather than an exception, then
 * closes the handle. Callers therefore still get a value after a failure: a marker string from
 * QueryText, or the rows read so far from QueryRows.
 */
#include "tests/support/SQLiteDirectConnection.h"

#include <gtest/gtest.h>

#include <utility>

namespace testsupport {

SQLiteDirectConnection::SQLiteDirectConnection(std::string path) : m_path(std::move(path)) {}

sqlite3* SQLiteDirectConnection::OpenFile() {
    sqlite3* db = nullptr;
    if (sqlite3_open(m_path.c_str(), &db) != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the error message, so it is read
        // first, and it needs closing like a good one.
        ADD_FAILURE() << m_path << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void SQLiteDirectConnection::Exec(const std::string& sql) {
    sqlite3* db = OpenFile();
    if (db == nullptr) return;
    // Runs all the statements in the text, one after another, and stops at the first error. The
    // message belongs to the handle, so it must be read before the close.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::string SQLiteDirectConnection::QueryText(const std::string& sql) {
    sqlite3* db = OpenFile();
    if (db == nullptr) return "<no database>";
    std::string text = "<error>";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else if (sqlite3_step(statement) != SQLITE_ROW) {
        ADD_FAILURE() << sql << ": no row: " << sqlite3_errmsg(db);
    } else {
        EXPECT_EQ(sqlite3_column_count(statement), 1) << sql;
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
            text = "NULL";
        } else {
            // An empty BLOB has no text pointer.
            const unsigned char* bytes = sqlite3_column_text(statement, 0);
            // The byte count is asked for after the text, since fetching the text may convert the
            // value. Passing the length keeps embedded zero bytes in the result.
            text = bytes == nullptr ? std::string()
                                    : std::string(reinterpret_cast<const char*>(bytes),
                                                  sqlite3_column_bytes(statement, 0));
        }
        // A second step must find the end; another row fails the test, though the first row's
        // value is still returned.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql << ": more than one row";
    }
    // Finalizing comes before closing, because sqlite3_close refuses while a statement is open.
    // After a failed prepare the statement is null, which finalize accepts.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

namespace {

std::string ValueText(sqlite3_stmt* statement, int column) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) return "NULL";
    if (type == SQLITE_BLOB) {
        static const char kDigits[] = "0123456789ABCDEF";
        const auto* bytes =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        std::string hex = "X'";
        for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
            // High half first, then low: byte 0xA7 gives digit 10, "A", then digit 7, "7", so a
            // one-byte blob reads X'A7' and an empty one X''.
            hex += kDigits[bytes[i] >> 4];
            hex += kDigits[bytes[i] & 0xF];
        }
        return hex + "'";
    }
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

}  // namespace

std::vector<std::vector<std::string>> SQLiteDirectConnection::QueryRows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = OpenFile();
    if (db == nullptr) return rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row.push_back(ValueText(statement, i));
            }
            rows.push_back(std::move(row));
        }
        // The loop ends on any code but a row, so only this check tells a complete result from one
        // cut short by an error.
        EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

}  // namespace testsupport
