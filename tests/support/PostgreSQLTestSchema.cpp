/*
 * Creates a uniquely named schema on construction and drops it on destruction. The connection uses
 * the same search_path string that is handed out as the data source, so unqualified names resolve
 * alike on both.
 */
#include "tests/support/PostgreSQLTestSchema.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testsupport {
namespace {

std::string WithSearchPath(const std::string& conninfo, const std::string& schema) {
    return conninfo + " options='-c search_path=" + schema + "'";
}

}  // namespace

PostgreSQLTestSchema::PostgreSQLTestSchema(const std::string& conninfo)
    : PostgreSQLTestSchema(UniqueTestObjectName(), conninfo) {}

// The connection opens before its schema exists; PostgreSQL accepts a search_path naming a missing
// schema, so CREATE SCHEMA can follow.
PostgreSQLTestSchema::PostgreSQLTestSchema(const std::string& name, const std::string& conninfo)
    : PostgreSQLDirectConnection(WithSearchPath(conninfo, name)),
      m_name(name),
      m_dataSource(WithSearchPath(conninfo, name)) {
    std::string error;
    if (!TryExec("CREATE SCHEMA " + m_name, error)) {
        throw std::runtime_error("cannot create schema " + m_name + ": " + error);
    }
}

PostgreSQLTestSchema::~PostgreSQLTestSchema() {
    // A connection the test left in a transaction would hold the drop forever.
    std::string error;
    EXPECT_TRUE(TryExec("SET lock_timeout = '10s'; DROP SCHEMA " + m_name + " CASCADE", error))
        << "dropping schema " << m_name << ": " << error;
}

}  // namespace testsupport
