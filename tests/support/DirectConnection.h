// A test's own way into its database, beside the library, as another program
// would reach it: statements fail the running test when the database refuses
// them.
#ifndef TESTS_SUPPORT_DIRECTCONNECTION_H_
#define TESTS_SUPPORT_DIRECTCONNECTION_H_

#include <string>
#include <vector>

namespace testsupport {

class DirectConnection {
  public:
    virtual ~DirectConnection() = default;

    // Runs one or more statements.
    virtual void Exec(const std::string& sql) = 0;
    // The single value of a query of one row and one column, as text; "NULL"
    // for NULL.
    virtual std::string QueryText(const std::string& sql) = 0;
    // Every row of a query in the database's order, each value as text:
    // "NULL" for NULL, a BLOB (bytea) as X'' around its bytes in upper-case
    // hex.
    virtual std::vector<std::vector<std::string>> QueryRows(const std::string& sql) = 0;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_DIRECTCONNECTION_H_
