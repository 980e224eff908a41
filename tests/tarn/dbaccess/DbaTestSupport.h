// What the TarnDBAccess tests share: owning references, code page 932 text
// from UTF-8 literals, and a fixture with a fresh database of the backend
// under test and one session on it.
#ifndef TESTS_TARN_DBACCESS_DBATESTSUPPORT_H_
#define TESTS_TARN_DBACCESS_DBATESTSUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tarn/dbaccess/TarnDBAccess.h"
#include "tests/support/TestDatabase.h"

namespace dbatest {

template <class T>
struct Releaser {
    void operator()(T* object) const {
        if (object) object->Release();
    }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser<T>>;

// The code page 932 bytes of UTF-8 text (the test fails on text without them).
std::string Cp932(const std::string& utf8);

using testsupport::ForBackend;
using testsupport::GeneratedKeyType;

// A query of the texts of `expression` over the rows of `from`, joined by
// commas in the order of `orderBy`.
std::string JoinedQuery(const std::string& expression, const std::string& from,
                        const std::string& orderBy);

// The error record of `object` as one line, for failure messages.
std::string Report(const CTarnBaseClass& object);

Ref<CTarnDBADataSource> OpenDataSource(const char* provider, const std::string& dataSource);
Ref<CTarnDBASession> CreateSession(CTarnDBADataSource& dataSource);
// A command on `session`; null (and a failed test) on failure.
Ref<CTarnDBACommand> CreateCommand(CTarnDBASession& session);

class DbaTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs one statement on the fixture's session; the test fails if it fails.
    void Exec(const std::string& sql);
    // A rowset of the fixture's session; null (and a failed test) on failure.
    Ref<CTarnDBARowset> Open(const std::string& source, int mode = TARNDBA_READONLY,
                             unsigned long maxRows = 0);
    // The single value of a one-row query, as text ("NULL" for NULL).
    std::string QueryText(const std::string& sql);

    testsupport::TestDatabase m_database;
    Ref<CTarnDBADataSource> m_dataSource;
    Ref<CTarnDBASession> m_session;
    Ref<CTarnDBACommand> m_command;
};

}  // namespace dbatest

#endif  // TESTS_TARN_DBACCESS_DBATESTSUPPORT_H_
