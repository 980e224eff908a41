// Threads side by side on one data source, each with a session of its own,
// encrypting and decrypting strings and BLOBs through copies of one key pair.
// Meant for ThreadSanitizer as much as for its own checks: every value must
// come back as written, in its own thread and in the end.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VeskDBAccess/VeskDBAccess.h"
#include "tarn/base/TarnBpString.h"
#include "tests/support/TestDatabase.h"
#include "tools/veskdba/Ref.h"

namespace {

constexpr int kThreads = 8;
// With 8 threads this makes 480 rows, the number counted at the end of the test.
constexpr int kRowsPerThread = 60;

using veskdba::Ref;

// The padding runs from 0 to 39 characters. The longest text, at row 39, has 16 + 39 = 55
// characters, which leaves room for its encrypted form in the VARCHAR(200) column.
std::string TextOf(int thread, int row) {
    return "thread " + std::to_string(thread) + " row " + std::to_string(row) + " " +
           std::string(static_cast<std::size_t>(row % 40), 'x');
}

// Long enough for several blocks of the stored BLOB format.
std::vector<unsigned char> BytesOf(int thread, int row) {
    // Sizes run from 2500 bytes at row 0 to 2500 + 59 * 37 = 4683 at row 59, so different rows
    // differ in length.
    std::vector<unsigned char> bytes(2500 + static_cast<std::size_t>(row) * 37);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the value modulo 256. For the same row, threads start at bytes that are
        // multiples of 31 apart, at most 217, so no two threads share a pattern and a mixed-up
        // BLOB is noticed.
        bytes[i] = static_cast<unsigned char>(i * 7 + static_cast<std::size_t>(thread * 31 + row));
    }
    return bytes;
}

std::string RowQuery(int thread, int row) {
    return "SELECT TnENEA_text, TnENEA_blob FROM t WHERE owner = " + std::to_string(thread) +
           " AND n = " + std::to_string(row);
}

class Threads : public ::testing::Test {
  protected:
    void SetUp() override {
        CTarnBpEncryptionKey key;
        ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
        // The pair is made from one key, so what m_EncodeKey encrypts, m_DecodeKey must be able to
        // decrypt.
        m_keys = CVeskDBAEncryptionKey(key);
        CTarnBaseClass* object = nullptr;
        ASSERT_EQ(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object), 1);
        m_dataSource = Ref<CVeskDBADataSource1>(static_cast<CVeskDBADataSource1*>(object));
        ASSERT_NE(m_dataSource->Open(m_database.Provider(), m_database.DataSource().c_str(), "", "",
                                     m_keys),
                  0);
        m_database.Exec(
            "CREATE TABLE t(id INTEGER PRIMARY KEY, owner INTEGER, n INTEGER, "
            "TnENEA_text VARCHAR(200), TnENEA_blob BLOB)");
    }

    // One thread's work: each row written in a transaction of its own and read
    // back at once; the key pair's copy of this thread also used directly.
    static void Work(CVeskDBASession1* session, const CVeskDBAEncryptionKey& shared, int thread,
                     std::vector<std::string>& failures) {
        // Copied inside the worker, so several threads may be reading the same shared pair at
        // once.
        const CVeskDBAEncryptionKey keys(shared);
        // Failures are only collected here, in the list belonging to this thread; the main thread
        // reports them after the join.
        const auto fail = [&](const std::string& what, int row) {
            failures.push_back("thread " + std::to_string(thread) + " row " + std::to_string(row) +
                               ": " + what);
        };
        for (int row = 0; row < kRowsPerThread; ++row) {
            if (!WriteRow(session, thread, row)) fail("write", row);
            if (!ReadsBack(session, thread, row)) fail("read back", row);
            CString encrypted;
            CString decrypted;
            const CString plain(TextOf(thread, row).c_str());
            // The chain stops at the first failure, so the output of a failed encryption is never
            // decrypted.
            if (!TarnBpStringEncodeEA(plain, keys.m_EncodeKey, encrypted) ||
                !TarnBpStringDecodeEA(encrypted, keys.m_DecodeKey, decrypted) ||
                decrypted != plain) {
                fail("direct round trip", row);
            }
        }
    }

    static bool WriteRow(CVeskDBASession1* session, int thread, int row) {
        if (!session->StartTransaction()) return false;
        // Stays false when the rowset cannot be opened, so that case is rolled back as well. The
        // block below also ends the rowset and BLOB references before the transaction is finished.
        bool written = false;
        {
            CVeskDBARowset1* opened = nullptr;
            if (session->OpenRowset(&opened, "t", TARNDBA_UPDATABLE, 0)) {
                Ref<CVeskDBARowset1> rowset(opened);
                Ref<CVeskDBABLOBData1> blob(NewBLOB());
                const std::vector<unsigned char> bytes = BytesOf(thread, row);
                blob->Copy(bytes.data(), static_cast<unsigned long>(bytes.size()));
                // AddNew has to come first and Update last, and any failed step skips the rest.
                // The braces in long{thread} pass a long without a narrowing cast.
                written = rowset->AddNew() && rowset->SetColumn("owner", long{thread}, 0) &&
                          rowset->SetColumn("n", long{row}, 0) &&
                          rowset->SetColumn("TnENEA_text", TextOf(thread, row).c_str(), 0) &&
                          rowset->SetBLOBColumn("TnENEA_blob", blob.get()) && rowset->Update();
            }
        }
        if (!written) {
            session->Rollback();
            return false;
        }
        return session->Commit() != 0;
    }

    static bool ReadsBack(CVeskDBASession1* session, int thread, int row) {
        CVeskDBARowset1* opened = nullptr;
        if (!session->OpenRowset(&opened, RowQuery(thread, row).c_str(), TARNDBA_READONLY, 0)) {
            return false;
        }
        Ref<CVeskDBARowset1> rowset(opened);
        CString text;
        // Starts as null, so a call that succeeded without setting it would count as a failure.
        int isNull = 1;
        CVeskDBABLOBData1* read = nullptr;
        // MoveNext can succeed without reaching a row, so IsEOF is what tells that the query found
        // nothing.
        if (!rowset->MoveNext() || rowset->IsEOF() ||
            !rowset->GetColumn("TnENEA_text", text, isNull) || isNull ||
            !rowset->GetBLOBColumn("TnENEA_blob", &read)) {
            return false;
        }
        Ref<CVeskDBABLOBData1> blob(read);
        const std::vector<unsigned char> expected = BytesOf(thread, row);
        return text == CString(TextOf(thread, row).c_str()) && !blob->IsNull() &&
               std::vector<unsigned char>(blob->GetData(), blob->GetData() + blob->GetLength()) ==
                   expected;
    }

    // The caller takes over the reference and has to put it in a Ref.
    static CVeskDBABLOBData1* NewBLOB() {
        CTarnBaseClass* object = nullptr;
        VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object);
        return static_cast<CVeskDBABLOBData1*>(object);
    }

    // Members are destroyed in reverse order, so the data source reference is given up before the
    // database goes away.
    testsupport::TestDatabase m_database;
    CVeskDBAEncryptionKey m_keys;
    Ref<CVeskDBADataSource1> m_dataSource;
};

TEST_F(Threads, SessionsOfOneDataSourceWriteAndReadEncryptedValuesAtOnce) {
    // The data source hands out the sessions from this thread alone.
    std::vector<CVeskDBASession1*> sessions(kThreads, nullptr);
    for (CVeskDBASession1*& session : sessions) {
        ASSERT_EQ(m_dataSource->CreateSession(&session), 1);
    }
    // Sized before any thread starts and never resized, so each worker can append to its own
    // element without a lock.
    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The thread number is captured by value because the loop variable changes; everything
        // captured by reference outlives the workers, which are joined below.
        threads.emplace_back([&, thread] {
            Work(sessions[thread], m_keys, thread, failures[thread]);
            // Given up in the thread that used it, while others still work.
            sessions[thread]->Release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<std::string>& list : failures) {
        for (const std::string& failure : list) ADD_FAILURE() << failure;
    }

    // A new session reads all rows again, which catches a row that was right when written but was
    // damaged by later work in another thread.
    CVeskDBASession1* opened = nullptr;
    ASSERT_EQ(m_dataSource->CreateSession(&opened), 1);
    Ref<CVeskDBASession1> session(opened);
    for (int thread = 0; thread < kThreads; ++thread) {
        for (int row = 0; row < kRowsPerThread; ++row) {
            EXPECT_TRUE(ReadsBack(session.get(), thread, row)) << thread << " " << row;
        }
    }
    // ReadsBack looks only at the first matching row, so a row written twice would show up only in
    // this count.
    EXPECT_EQ(m_database.QueryText("SELECT count(*) FROM t"),
              std::to_string(kThreads * kRowsPerThread));
}

}  // namespace
