// SQLite's memory allocations fail once in turn, each in a run of its own,
// under writes and reads of encrypted values and BLOBs through the library:
// a run that fails must say why and leave the database as it was or as the
// run committed it; a run that gets past the failure must give what a run
// without one gives. SQLite takes the failing allocator before its first
// use, so this binary has a main of its own.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "VeskDBAccess/VeskDBAccess.h"
#include "tests/faults/PatternBytes.h"
#include "tests/platform/TempDir.h"
#include "tools/veskdba/Ref.h"

namespace {

using veskdba::Ref;

// SQLite's own allocator, with the allocation numbered `failAt` (counted from
// 1 since Arm, reallocations included) failing; none with 0.
class FailingAllocator {
  public:
    // Must run before SQLite is initialised, since sqlite3_config refuses changes afterwards. The
    // first call fills s_default with the current methods; the second installs a copy with only
    // the two allocating methods replaced, so freeing and sizing still go to the allocator that
    // made the block.
    static bool Install() {
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &s_default) != SQLITE_OK) return false;
        sqlite3_mem_methods methods = s_default;
        methods.xMalloc = &Malloc;
        methods.xRealloc = &Realloc;
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }
    // Clears the count and the failed flag, so Failed() has to be read before the next Arm.
    static void Arm(long failAt) {
        s_failAt = failAt;
        s_count = 0;
        s_failed = false;
    }
    static long Count() { return s_count; }
    static bool Failed() { return s_failed; }

  private:
    // With failAt 0 the count stands still. Otherwise exactly one call fails: with failAt 3, calls
    // 1 and 2 pass, the third matches, and from the fourth on the count is past 3, so whatever
    // SQLite allocates while recovering succeeds.
    static bool FailsNow() {
        if (s_failAt == 0 || ++s_count != s_failAt) return false;
        s_failed = true;
        return true;
    }
    static void* Malloc(int size) { return FailsNow() ? nullptr : s_default.xMalloc(size); }
    // A failed reallocation leaves `old` untouched and still owned by SQLite, as the contract of
    // realloc demands.
    static void* Realloc(void* old, int size) {
        return FailsNow() ? nullptr : s_default.xRealloc(old, size);
    }

    static inline sqlite3_mem_methods s_default{};
    static inline long s_failAt = 0;
    static inline long s_count = 0;
    static inline bool s_failed = false;
};

// The error record as one line; empty when there is none.
std::string Record(const CTarnBaseClass* object) {
    // Accepting null and giving "" lets callers join the records of a library object and the
    // object beneath it without checks. A message "out of memory" with code "SQLITE_NOMEM" becomes
    // "out of memory [SQLITE_NOMEM]".
    if (object == nullptr || !object->HasTarnErrorInfo()) return "";
    return std::string(object->GetTarnErrorMessage()) + " [" +
           (object->GetTarnErrorCode() ? object->GetTarnErrorCode() : "") + "]";
}

// Starts as a failure, so an early return needs to set only the report. Only Read fills `output`;
// the writing scenario leaves it empty and is judged by the database contents.
struct Outcome {
    bool succeeded = false;
    std::string report;
    std::string output;
};

// SetUp builds a pristine database with one row, and ForEachFailure copies it over the working
// file before each run, so no run sees what an earlier one wrote.
class SqliteAllocation : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The allocator's state is static and outlives each fixture, so it is disarmed before the
        // setup uses SQLite.
        FailingAllocator::Arm(0);
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1);
        m_pristine = PathOf("pristine.db");
        m_database = PathOf("run.db");
        Outcome outcome;
        {
            // The enclosing block ends the session before the file is copied below.
            Session session(m_pristine, m_key, outcome);
            ASSERT_TRUE(outcome.report.empty()) << outcome.report;
            ASSERT_TRUE(session.Execute(
                "CREATE TABLE docs (id INTEGER PRIMARY KEY, TnENEA_secret VARCHAR(200), "
                "TnENEA_file BLOB)"));
            ASSERT_TRUE(session.Insert(1, "secret 1", PatternBytes(3000, 1), outcome))
                << outcome.report;
        }
        std::filesystem::copy_file(m_pristine, m_database);
        // Read opens the working file, not the pristine one, so the copy has to exist before this
        // baseline is taken.
        m_before = Contents();
    }

    // A session of its own data source; `outcome.report` says why when there
    // is none.
    struct Session {
        // A constructor has no result to return, so callers must look at `outcome.report` before
        // they use `session`, which is not usable after a failure.
        Session(const std::string& path, const CVeskDBAEncryptionKey& key, Outcome& outcome) {
            CTarnBaseClass* object = nullptr;
            VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object);
            dataSource = Ref<CVeskDBADataSource1>(static_cast<CVeskDBADataSource1*>(object));
            if (!dataSource->Open("SQLite", path.c_str(), "", "", key) ||
                !dataSource->CreateSession(session.Out())) {
                // The cause may be recorded in the library's object or in the TarnDBAccess object
                // beneath it, so both records go into the report.
                outcome.report =
                    Record(dataSource.get()) + Record(dataSource->GetTarnDBADataSource());
            }
        }
        bool Execute(const char* sql) {
            Ref<CVeskDBACommand1> command;
            return session->CreateCommand(command.Out()) && command->Execute(sql, 0);
        }
        // Opens a rowset of its own for each row and lets go of it on return, so none is held here
        // when the caller commits or rolls back.
        bool Insert(long id, const char* secret, const std::string& bytes, Outcome& outcome) {
            Ref<CVeskDBARowset1> rowset;
            if (!session->OpenRowset(rowset.Out(), "docs", TARNDBA_UPDATABLE, 0)) {
                outcome.report = Record(session.get()) + Record(session->GetTarnDBASession());
                return false;
            }
            CTarnBaseClass* object = nullptr;
            VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object);
            Ref<CVeskDBABLOBData1> blob(static_cast<CVeskDBABLOBData1*>(object));
            blob->Copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long>(bytes.size()));
            // The chain stops at the first call that fails, so the records read below belong to
            // that call. Update comes last because it stores the row that AddNew began.
            if (rowset->AddNew() && rowset->SetColumn("id", id, 0) &&
                rowset->SetColumn("TnENEA_secret", secret, 0) &&
                rowset->SetBLOBColumn("TnENEA_file", blob.get()) && rowset->Update()) {
                return true;
            }
            outcome.report = Record(rowset.get()) + Record(rowset->GetTarnDBARowset());
            return false;
        }

        // Members are destroyed in reverse order, so the session goes before the data source that
        // created it; keep this order.
        Ref<CVeskDBADataSource1> dataSource;
        Ref<CVeskDBASession1> session;
    };

    // Every row, decoded; the first failure ends it with a report.
    Outcome Read() {
        Outcome outcome;
        Session session(m_database, m_key, outcome);
        if (!outcome.report.empty()) return outcome;
        Ref<CVeskDBARowset1> rowset;
        if (!session.session->OpenRowset(rowset.Out(), "SELECT * FROM docs ORDER BY id",
                                         TARNDBA_READONLY, 0)) {
            outcome.report =
                Record(session.session.get()) + Record(session.session->GetTarnDBASession());
            return outcome;
        }
        while (true) {
            long id = 0;
            int isNull = 0;
            CString secret;
            Ref<CVeskDBABLOBData1> blob;
            // A new rowset stands before its first row, and moving past the last row is a success
            // too. The end is therefore told by IsEOF after a successful move, and that is the
            // only way out of the loop that counts as success.
            if (!rowset->MoveNext()) break;
            if (rowset->IsEOF()) {
                outcome.succeeded = true;
                return outcome;
            }
            if (!rowset->GetColumn("id", id, isNull) ||
                !rowset->GetColumn("TnENEA_secret", secret, isNull) ||
                !rowset->GetBLOBColumn("TnENEA_file", blob.Out())) {
                break;
            }
            // The explicit length keeps zero bytes, which the pattern contains, from cutting the
            // value short.
            const std::string bytes(reinterpret_cast<const char*>(blob->GetData()),
                                    blob->GetLength());
            // A hash stands in for the BLOB to keep failure messages short. std::hash gives equal
            // results for equal strings within one run of the program, which is all these
            // comparisons need.
            outcome.output += std::to_string(id) + "=" + secret.str() + "," +
                              std::to_string(std::hash<std::string>()(bytes)) + "\n";
        }
        outcome.report = Record(rowset.get()) + Record(rowset->GetTarnDBARowset());
        return outcome;
    }

    std::string Contents() {
        // Disarmed so that the check cannot be failed itself. This also clears Failed(), so
        // callers must have read it already.
        FailingAllocator::Arm(0);
        const Outcome outcome = Read();
        return outcome.succeeded ? outcome.output : "unreadable: " + outcome.report;
    }

    // Runs `scenario` with each of SQLite's allocations failing in turn, on a
    // fresh copy of the pristine database, until a run meets no failure.
    void ForEachFailure(const std::function<Outcome()>& scenario) {
        std::filesystem::copy_file(m_pristine, m_database,
                                   std::filesystem::copy_options::overwrite_existing);
        // Runs with the allocator disarmed, and gives the output and the contents that later runs
        // are measured against.
        const Outcome clean = scenario();
        ASSERT_TRUE(clean.succeeded) << clean.report;
        const std::string committed = Contents();
        // The number of allocations need not be known: if a scenario makes 40, the run with failAt
        // 41 meets no failure and ends the loop.
        for (long failAt = 1;; ++failAt) {
            std::filesystem::copy_file(m_pristine, m_database,
                                       std::filesystem::copy_options::overwrite_existing);
            FailingAllocator::Arm(failAt);
            const Outcome outcome = scenario();
            // Read before the disarming below, which resets the flag.
            const bool failed = FailingAllocator::Failed();
            FailingAllocator::Arm(0);
            if (!failed) break;
            const std::string where = "allocation " + std::to_string(failAt);
            // SQLite can get over the loss of some allocations, so a run may succeed although one
            // failed; it must then match the clean run in full.
            if (outcome.succeeded) {
                EXPECT_EQ(outcome.output, clean.output) << where;
                EXPECT_EQ(Contents(), committed) << where;
                continue;
            }
            // The report names the cause, not some failure that came of it.
            EXPECT_NE(outcome.report.find("SQLITE_NOMEM"), std::string::npos)
                << where << ": " << outcome.report;
            // An error can be reported after the commit has taken effect, so both states are
            // accepted. Anything between them is not: in the writing test, rows 1 and 2 without
            // row 3 match neither.
            const std::string now = Contents();
            EXPECT_TRUE(now == m_before || now == committed)
                << where << ": neither as it was nor as committed:\n"
                << now;
        }
    }

    CTarnBpEncryptionKey m_key;
    // Written only in SetUp; its values are readable only with m_key, which is generated anew for
    // each test.
    std::string m_pristine;
    std::string m_database;
    std::string m_before;
};

TEST_F(SqliteAllocation, WritesInATransaction) {
    ForEachFailure([this] {
        Outcome outcome;
        Session session(m_database, m_key, outcome);
        if (!outcome.report.empty()) return outcome;
        CVeskDBASession1& s = *session.session;
        if (!s.StartTransaction()) {
            outcome.report = Record(&s) + Record(s.GetTarnDBASession());
            return outcome;
        }
        if (!session.Insert(2, "secret 2", PatternBytes(5000, 2), outcome) ||
            !session.Insert(3, "secret 3", PatternBytes(100, 3), outcome)) {
            // Insert has already stored its report, so nothing the rollback does to the error
            // records can hide the cause.
            s.Rollback();
            return outcome;
        }
        if (!s.Commit()) {
            // Taken before the rollback, which works on the same session and could replace its
            // record.
            outcome.report = Record(&s) + Record(s.GetTarnDBASession());
            s.Rollback();
            return outcome;
        }
        outcome.succeeded = true;
        return outcome;
    });
}

// Nothing is written here, so the contents before and after a clean run are the same, and a failed
// read must leave exactly those.
TEST_F(SqliteAllocation, Reads) {
    ForEachFailure([this] { return Read(); });
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the tests, because the first database they open initialises SQLite and the
    // allocator could no longer be replaced.
    if (!FailingAllocator::Install()) {
        std::fprintf(stderr, "SQLite refused the allocator\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
