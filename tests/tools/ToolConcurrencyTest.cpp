// Writers side by side: tool processes inserting at once, and writers of the
// library going on while a rekey runs in a process of its own. No row may be
// lost, none may end under the wrong key, and every failure must be reported.
#include <VeskDBAccess.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "Ref.h"
#include "ToolRunner.h"
#include "input/KeyFile.h"

namespace {

using veskdba::Ref;

template <class T>
T* Create(CIDVDACCESS id) {
    CTarnBaseClass* object = nullptr;
    VeskDBACreateInstance(id, &object);
    return static_cast<T*>(object);
}

std::string SecretOf(long id) { return "秘密 " + std::to_string(id); }

// The error record as one line; empty when there is none.
std::string Record(const CTarnBaseClass& object) {
    if (!object.HasTarnErrorInfo()) return "";
    return std::string(object.GetTarnErrorMessage()) + " [" +
           (object.GetTarnErrorCode() ? object.GetTarnErrorCode() : "") + "]";
}

// One connection of the library, read and written under either of two keys:
// two sessions of the library over one session of the database library, so
// that both share its transactions.
class TwoKeyConnection {
  public:
    TwoKeyConnection(const testsupport::TestDatabase& database, const CTarnBpEncryptionKey& oldKey,
                     const CTarnBpEncryptionKey& newKey) {
        CTarnBaseClass* object = nullptr;
        TarnDBACreateInstance(CIDDBA_DATASOURCE, &object);
        m_dataSource = Ref<CTarnDBADataSource>(static_cast<CTarnDBADataSource*>(object));
        EXPECT_TRUE(m_dataSource->Open(database.Provider(), database.DataSource().c_str(), "", ""))
            << Record(*m_dataSource.get());
        EXPECT_TRUE(m_dataSource->CreateSession(m_session.Out())) << Record(*m_dataSource.get());
        m_old = Ref<CVeskDBASession1>(Create<CVeskDBASession1>(CIDVDA_SESSION1));
        m_old->Initialize(m_session.get(), CVeskDBAEncryptionKey(oldKey));
        m_new = Ref<CVeskDBASession1>(Create<CVeskDBASession1>(CIDVDA_SESSION1));
        m_new->Initialize(m_session.get(), CVeskDBAEncryptionKey(newKey));
    }

    CVeskDBASession1* Old() const { return m_old.get(); }
    CVeskDBASession1* New() const { return m_new.get(); }

    // Adds a row under the key that the table is under now, which a look at
    // its first row tells: the look and the write share a transaction, and a
    // transaction on SQLite holds the write lock from its start, so a rekey
    // can neither start nor end between them. False with `report` set when
    // anything fails; the row is then not there.
    bool InsertUnderTheTablesKey(long id, std::string& report) {
        if (!m_session->StartTransaction()) {
            report = Record(*m_session.get());
            return false;
        }
        CVeskDBASession1* session = IsUnderOldKey() ? Old() : New();
        CVeskDBARowset1* opened = nullptr;
        bool written = session->OpenRowset(&opened, "docs", TARNDBA_UPDATABLE, 0) != 0;
        Ref<CVeskDBARowset1> rowset(opened);
        written = written && rowset->AddNew() && rowset->SetColumn("id", id, 0) &&
                  rowset->SetColumn("TnENEA_secret", SecretOf(id).c_str(), 0) && rowset->Update();
        if (!written) {
            report = opened != nullptr ? Record(*rowset->GetTarnDBARowset())
                                       : Record(*session->GetTarnDBASession());
            m_session->Rollback();
            return false;
        }
        if (!m_session->Commit()) {
            report = Record(*m_session.get());
            m_session->Rollback();
            return false;
        }
        return true;
    }

  private:
    bool IsUnderOldKey() {
        CVeskDBARowset1* opened = nullptr;
        if (!Old()->OpenRowset(&opened, "SELECT \"TnENEA_secret\" FROM docs LIMIT 1",
                               TARNDBA_READONLY, 0)) {
            return false;
        }
        Ref<CVeskDBARowset1> rowset(opened);
        CString value;
        int isNull = 0;
        return rowset->MoveNext() && !rowset->IsEOF() &&
               rowset->GetColumn("TnENEA_secret", value, isNull);
    }

    Ref<CTarnDBADataSource> m_dataSource;
    Ref<CTarnDBASession> m_session;
    Ref<CVeskDBASession1> m_old;
    Ref<CVeskDBASession1> m_new;
};

class ToolConcurrencyTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        Ok({"sql", "db",
            "CREATE TABLE docs (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200))"});
    }

    // Every row of docs read through `session`, as "id=secret" lines in id
    // order; a value that does not decrypt under its key shows as "id=?".
    std::string ReadAll(CVeskDBASession1* session) {
        CVeskDBARowset1* opened = nullptr;
        EXPECT_TRUE(session->OpenRowset(
            &opened, "SELECT id, \"TnENEA_secret\" FROM docs ORDER BY id", TARNDBA_READONLY, 0));
        Ref<CVeskDBARowset1> rowset(opened);
        std::string lines;
        while (opened != nullptr && rowset->MoveNext() && !rowset->IsEOF()) {
            long id = 0;
            CString value;
            int isNull = 0;
            rowset->GetColumn("id", id, isNull);
            const bool decrypted = rowset->GetColumn("TnENEA_secret", value, isNull) != 0;
            lines += std::to_string(id) + "=" + (decrypted ? value.str() : "?") + "\n";
        }
        return lines;
    }
};

TEST_F(ToolConcurrencyTest, InsertsOfManyProcessesAtOnceAllLand) {
    NewKey("key");
    constexpr long kProcesses = 16;
    std::vector<RunningTool> runs;
    for (long id = 1; id <= kProcesses; ++id) {
        runs.push_back(Start({"insert", "db", "docs", "id=" + std::to_string(id),
                              "secret=" + SecretOf(id), "--key", "key", "--allow-unproven-key"}));
    }
    std::string expected;
    for (long id = 1; id <= kProcesses; ++id) {
        const ToolResult result = runs[static_cast<std::size_t>(id - 1)].Wait();
        EXPECT_EQ(result.status, 0) << id << ": " << result.err;
        expected += std::to_string(id) + "," + SecretOf(id) + "\r\n";
    }
    EXPECT_EQ(Ok({"query", "db", "SELECT id, \"TnENEA_secret\" FROM docs ORDER BY id", "--key",
                  "key", "--format", "csv", "--plain-names"}),
              "id,secret\r\n" + expected);
}

// Rows that come before the rekey are rekeyed with the others; rows that wait
// for it are written under the new key. SQLite alone: there a transaction
// holds the write lock from its start, while a rekey on PostgreSQL keeps no
// other writer off the table.
TEST_F(ToolConcurrencyTest, SQLiteOnlyWritersWithTheTablesKeyDuringARekeyLoseNothing) {
    const CTarnBpEncryptionKey oldKey = veskdba::ReadKeyFile(PathOf(NewKey("old")));
    const CTarnBpEncryptionKey newKey = veskdba::ReadKeyFile(PathOf(NewKey("new")));
    constexpr long kRowsBefore = 4000;
    TwoKeyConnection setup(Database(), oldKey, newKey);
    {
        ASSERT_TRUE(setup.Old()->StartTransaction());
        CVeskDBARowset1* opened = nullptr;
        ASSERT_TRUE(setup.Old()->OpenRowset(&opened, "docs", TARNDBA_UPDATABLE, 0));
        Ref<CVeskDBARowset1> rowset(opened);
        for (long id = 1; id <= kRowsBefore; ++id) {
            ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn("id", id, 0) &&
                        rowset->SetColumn("TnENEA_secret", SecretOf(id).c_str(), 0) &&
                        rowset->Update());
        }
        ASSERT_TRUE(setup.Old()->Commit());
    }

    RunningTool rekey = Start({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    constexpr int kWriters = 4;
    constexpr long kRowsPerWriter = 30;
    std::mutex lock;
    std::vector<long> written;
    std::vector<std::pair<long, std::string>> refusals;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            TwoKeyConnection connection(Database(), oldKey, newKey);
            for (long row = 1; row <= kRowsPerWriter; ++row) {
                const long id = kRowsBefore + writer * kRowsPerWriter + row;
                std::string report;
                const bool ok = connection.InsertUnderTheTablesKey(id, report);
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (ok) {
                        written.push_back(id);
                    } else {
                        refusals.emplace_back(id, report);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    const ToolResult result = rekey.Wait();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "rekeyed ")) << result.out;

    // Every writer waits its turn, so none is expected to fail; one that does
    // must say why.
    for (const auto& [id, report] : refusals) {
        EXPECT_FALSE(report.empty()) << id << " failed without a report";
        ADD_FAILURE() << id << " refused: " << report;
    }
    std::sort(written.begin(), written.end());
    std::string expected;
    for (long id = 1; id <= kRowsBefore; ++id)
        expected += std::to_string(id) + "=" + SecretOf(id) + "\n";
    for (long id : written) expected += std::to_string(id) + "=" + SecretOf(id) + "\n";
    EXPECT_EQ(ReadAll(setup.New()), expected);
}

}  // namespace
