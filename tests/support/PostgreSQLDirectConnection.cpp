#include "tests/support/PostgreSQLDirectConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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
    return "test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random());
}

PostgreSQLDirectConnection::PostgreSQLDirectConnection(const std::string& conninfo)
    : m_connection(PQconnectdb((conninfo + " client_encoding=UTF8").c_str())) {
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(m_connection);
        PQfinish(m_connection);
        throw std::runtime_error("cannot reach the test server (" + conninfo + "): " + message);
    }
    PQsetNoticeProcessor(m_connection, IgnoreNotice, nullptr);
}

PostgreSQLDirectConnection::~PostgreSQLDirectConnection() { PQfinish(m_connection); }

bool PostgreSQLDirectConnection::TryExec(const std::string& sql, std::string& error) {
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
    if (PQgetisnull(result.get(), 0, 0)) return "NULL";
    return std::string(PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0));
}

}  // namespace testsupport
