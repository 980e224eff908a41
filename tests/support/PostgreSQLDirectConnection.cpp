/*
 * Runs a test's SQL over one libpq connection and turns the results into text. The constructor
 * either connects or throws, so the other methods start from a connection that was once open.
 * Exec, QueryText and QueryRows report a refused statement as a non-fatal GoogleTest failure and
 * return, so the test runs on; TryExec hands the server's report to its caller instead.
 */
#include "tests/support/PostgreSQLDirectConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <random>
#include <stdexcept>

namespace testsupport {
namespace {

// The server's notices (what DROP ... CASCADE took along, say) are not the
// test's output.
void IgnoreNotice(void* /*context*/, const char* /*message*/) {}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

}  // namespace

std::string UniqueTestObjectName() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // Gives, say, test_4711_1_90210: lower-case letters, digits and underscores, which PostgreSQL
    // takes without quotes.
    return "test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random());
}

PostgreSQLDirectConnection::PostgreSQLDirectConnection(const std::string& conninfo)
    : m_connection(PQconnectdb((conninfo + " client_encoding=UTF8").c_str())) {
    // PQconnectdb gives an object for a failed connection too, and the destructor does not run
    // when the constructor throws, so it is freed here. The message is copied first because it
    // lies in that object.
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(m_connection);
        PQfinish(m_connection);
        throw std::runtime_error("cannot reach the test server (" + conninfo + "): " + message);
    }
    PQsetNoticeProcessor(m_connection, IgnoreNotice, nullptr);
}

PostgreSQLDirectConnection::~PostgreSQLDirectConnection() { PQfinish(m_connection); }

bool PostgreSQLDirectConnection::TryExec(const std::string& sql, std::string& error) {
    // PQexec gives the result of the last statement run, and a failure stops the ones after it;
    // the error text is left alone on success.
    Result result(PQexec(m_connection, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    error = PQerrorMessage(m_connection);
    return false;
}

void PostgreSQLDirectConnection::Exec(const std::string& sql) {
    std::string error;
    EXPECT_TRUE(TryExec(sql, error)) << sql << ": " << error;
}

std::string PostgreSQLDirectConnection::QueryText(const std::string& sql) {
    Result result(PQexec(m_connection, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQerrorMessage(m_connection);
        return "<error>";
    }
    if (PQntuples(result.get()) != 1 || PQnfields(result.get()) != 1) {
        ADD_FAILURE() << sql << ": " << PQntuples(result.get()) << " rows of "
                      << PQnfields(result.get()) << " columns, not one value";
        return "<error>";
    }
    // PQgetvalue gives an empty string for NULL, so this test keeps the two apart.
    if (PQgetisnull(result.get(), 0, 0)) return "NULL";
    return std::string(PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0));
}

std::vector<std::vector<std::string>> PostgreSQLDirectConnection::QueryRows(
    const std::string& sql) {
    constexpr Oid kByteaOid = 17;
    std::vector<std::vector<std::string>> rows;
    Result result(PQexec(m_connection, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQerrorMessage(m_connection);
        return rows;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::vector<std::string> values;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            std::string text(PQgetvalue(result.get(), row, column),
                             PQgetlength(result.get(), row, column));
            // NULL is tested first: its text is empty, and substr(2) below would throw on it.
            if (PQgetisnull(result.get(), row, column)) {
                text = "NULL";
            } else if (PQftype(result.get(), column) == kByteaOid) {
                // The server's hex form: \x and the bytes in lower case.
                for (char& ch : text) ch = static_cast<char>(std::toupper(ch));
                // The bytes 0A FF come as \x0aff, become \X0AFF and give X'0AFF'; an empty value
                // gives X''.
                text = "X'" + text.substr(2) + "'";
            }
            values.push_back(std::move(text));
        }
        rows.push_back(std::move(values));
    }
    return rows;
}

}  // namespace testsupport
