// The test server and the databases tests get on it, checked through libpq
// alone: what the library will be given reaches the test's own schema, and
// tests running side by side never meet.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "tests/support/TestDatabase.h"

namespace testsupport {
namespace {

// The single value `sql` gives on a new connection to `conninfo`.
std::string QueryOnNewConnection(const std::string& conninfo, const std::string& sql) {
    PGconn* connection = PQconnectdb(conninfo.c_str());
    EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
    const std::string value = PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "<no row>";
    PQclear(result);
    PQfinish(connection);
    return value;
}

TEST(PostgreSQLTestDatabase, TheDataSourceReachesTheTestsOwnSchema) {
    ASSERT_EQ(CurrentBackend(), Backend::kPostgreSQL);
    TestDatabase database;
    EXPECT_STREQ(database.Provider(), "PostgreSQL");
    database.Exec("CREATE TABLE t (v text); INSERT INTO t VALUES ('日本語')");

    EXPECT_EQ(QueryOnNewConnection(database.DataSource(),
                                   "SELECT current_schema() || ':' || count(*) FROM t"),
              database.QueryText("SELECT current_schema()") + ":1");
    EXPECT_EQ(database.QueryText("SELECT v FROM t"), "日本語");
    EXPECT_EQ(database.QueryText("SELECT NULL"), "NULL");
    EXPECT_EQ(database.QueryText("SELECT ''"), "");
}

TEST(PostgreSQLTestDatabase, DatabasesAreApartAndGoWithTheirObjects) {
    TestDatabase kept;
    auto dropped = std::make_unique<TestDatabase>();
    const std::string droppedName = dropped->QueryText("SELECT current_schema()");
    ASSERT_NE(droppedName, kept.QueryText("SELECT current_schema()"));

    dropped->Exec("CREATE TABLE t (v integer); INSERT INTO t VALUES (1)");
    kept.Exec("CREATE TABLE t (v integer)");
    EXPECT_EQ(kept.QueryText("SELECT count(*) FROM t"), "0");

    const std::filesystem::path folder = dropped->Folder();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    dropped.reset();
    EXPECT_EQ(
        kept.QueryText("SELECT count(*) FROM pg_namespace WHERE nspname = '" + droppedName + "'"),
        "0");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace testsupport
