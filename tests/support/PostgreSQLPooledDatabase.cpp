#include "tests/support/PostgreSQLPooledDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testsupport {
namespace {

// Of two dbname keywords in a connection string, libpq takes the last.
std::string WithDatabase(const std::string& conninfo, const std::string& name) {
    return conninfo + " dbname=" + name;
}

// A new database on the server, named for the test.
std::string CreatedDatabase(const std::string& poolerConninfo) {
    const std::string name = UniqueTestObjectName();
    PostgreSQLDirectConnection server(poolerConninfo);
    std::string error;
    if (!server.TryExec("CREATE DATABASE " + name, error)) {
        throw std::runtime_error("cannot create database " + name + ": " + error);
    }
    return name;
}

}  // namespace

PostgreSQLPooledDatabase::PostgreSQLPooledDatabase(const std::string& poolerConninfo)
    : PostgreSQLPooledDatabase(poolerConninfo, CreatedDatabase(poolerConninfo)) {}

PostgreSQLPooledDatabase::PostgreSQLPooledDatabase(const std::string& poolerConninfo,
                                                   const std::string& name)
    : PostgreSQLDirectConnection(WithDatabase(poolerConninfo, name)),
      m_poolerConninfo(poolerConninfo),
      m_name(name),
      m_dataSource(WithDatabase(poolerConninfo, name)) {}

PostgreSQLPooledDatabase::~PostgreSQLPooledDatabase() {
    // FORCE ends the sessions on it: the pooler's, the library's, this one.
    try {
        PostgreSQLDirectConnection server(m_poolerConninfo);
        std::string error;
        EXPECT_TRUE(server.TryExec("DROP DATABASE " + m_name + " WITH (FORCE)", error))
            << "dropping database " << m_name << ": " << error;
    } catch (const std::exception& lost) {
        ADD_FAILURE() << "dropping database " << m_name << ": " << lost.what();
    }
}

}  // namespace testsupport
