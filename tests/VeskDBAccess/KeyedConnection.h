// A data source of the library opened with a key pair, and one session on it,
// for tests that go the whole way through the library.
#ifndef TESTS_VESKDBACCESS_KEYEDCONNECTION_H_
#define TESTS_VESKDBACCESS_KEYEDCONNECTION_H_

#include <gtest/gtest.h>

#include <string>

#include "VeskDBAccess/VeskDBAccess.h"

class KeyedConnection {
  public:
    KeyedConnection(const char* provider, const std::string& dataSource,
                    const CVeskDBAEncryptionKey& key) {
        CTarnBaseClass* object = nullptr;
        EXPECT_EQ(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object), 1);
        m_dataSource = static_cast<CVeskDBADataSource1*>(object);
        EXPECT_NE(m_dataSource->Open(provider, dataSource.c_str(), "", "", key), 0)
            << m_dataSource->GetTarnErrorMessage();
        EXPECT_EQ(m_dataSource->CreateSession(&m_session), 1);
    }
    ~KeyedConnection() {
        if (m_session != nullptr) m_session->Release();
        m_dataSource->Release();
    }
    KeyedConnection(const KeyedConnection&) = delete;
    KeyedConnection& operator=(const KeyedConnection&) = delete;

    // Null when the data source gave no session.
    CVeskDBASession1* Session() const { return m_session; }

  private:
    CVeskDBADataSource1* m_dataSource = nullptr;
    CVeskDBASession1* m_session = nullptr;
};

#endif  // TESTS_VESKDBACCESS_KEYEDCONNECTION_H_
