// A data source of the library opened on a SQLite file with a key pair, and
// one session on it, for tests that go the whole way through the library.
#ifndef TESTS_VESKDBACCESS_SQLITECONNECTION_H_
#define TESTS_VESKDBACCESS_SQLITECONNECTION_H_

#include <gtest/gtest.h>

#include <string>

#include "VeskDBAccess/VeskDBAccess.h"

class SQLiteConnection {
  public:
    SQLiteConnection(const std::string& path, const CVeskDBAEncryptionKey& key) {
        CTarnBaseClass* object = nullptr;
        EXPECT_EQ(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object), 1);
        m_dataSource = static_cast<CVeskDBADataSource1*>(object);
        EXPECT_NE(m_dataSource->Open("SQLite", path.c_str(), "", "", key), 0)
            << m_dataSource->GetTarnErrorMessage();
        EXPECT_EQ(m_dataSource->CreateSession(&m_session), 1);
    }
    ~SQLiteConnection() {
        if (m_session != nullptr) m_session->Release();
        m_dataSource->Release();
    }
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Null when the data source gave no session.
    CVeskDBASession1* Session() const { return m_session; }

  private:
    CVeskDBADataSource1* m_dataSource = nullptr;
    CVeskDBASession1* m_session = nullptr;
};

#endif  // TESTS_VESKDBACCESS_SQLITECONNECTION_H_
