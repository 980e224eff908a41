// Reads 100,000 rows of a SQLite table through CVeskDBARowset1 and, in the
// same run, against a floor: plain columns against CTarnDBARowset alone;
// base64 and encrypted columns of 30 characters against a loop on sqlite3
// that decodes with OpenSSL directly, its contexts keyed once. Prints the
// wrapper-to-floor time ratios.
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "LibrarySessions.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "tests/support/HandWrittenStringEA.h"

const char bench::kBenchmarkName[] = "column read benchmark";

namespace {

using bench::Check;
using bench::Ref;

constexpr int kRows = 100000;
constexpr int kRepetitions = 5;

// --- The database ---------------------------------------------------------------

// A temporary database of kRows rows, each with a 30-character text and an
// integer, the same text base64-encoded and encrypted; one connection to it
// through each library, and one on sqlite3 itself for the floors.
class Workspace {
  public:
    Workspace() {
        Check(RAND_bytes(keyBytes, sizeof keyBytes) == 1, "key bytes");
        Check(TarnBpCreateEncryptionKey(keyBytes, sizeof keyBytes, key) != 0, "key");
        Fill();
        m_sessions.Open(m_path, key);
        // Without SQLite's connection mutex, as the database library opens its own.
        Check(sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK,
              "sqlite3_open_v2");
    }
    ~Workspace() {
        sqlite3_close(m_db);
        OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // A read-only rowset of `select` through either library.
    void OpenRows(const char* select, Ref<CTarnDBARowset>& rows) {
        CTarnDBARowset* rowset = nullptr;
        Check(m_sessions.Tarn().OpenRowset(&rowset, select, TARNDBA_READONLY, 0) != 0,
              "OpenRowset (TarnDBAccess)");
        rows.reset(rowset);
    }
    void OpenRows(const char* select, Ref<CVeskDBARowset1>& rows) {
        CVeskDBARowset1* rowset = nullptr;
        Check(m_sessions.Vesk().OpenRowset(&rowset, select, TARNDBA_READONLY, 0) != 0,
              "OpenRowset (VeskDBAccess)");
        rows.reset(rowset);
    }

    sqlite3* db() const { return m_db; }

    unsigned char keyBytes[32];
    CTarnBpEncryptionKey key;

  private:
    void Fill() {
        sqlite3* db = nullptr;
        Check(sqlite3_open(m_path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
        Check(sqlite3_exec(db,
                           "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(30), "
                           "amount INTEGER, TnEN64_name VARCHAR(60), TnENEA_name VARCHAR(100));"
                           "BEGIN",
                           nullptr, nullptr, nullptr) == SQLITE_OK,
              "CREATE TABLE");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert,
                                 nullptr) == SQLITE_OK,
              "prepare INSERT");
        for (int row = 1; row <= kRows; ++row) {
            char text[31];
            std::snprintf(text, sizeof text, "customer %08d abcdefghijkl", row);
            CString encrypted;
            Check(TarnBpStringEncodeEA(text, key, encrypted) != 0, "encryption");
            const CString base64 = TarnBpStringEncode64(text);
            sqlite3_bind_int(insert, 1, row);
            sqlite3_bind_text(insert, 2, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, row * 7);
            sqlite3_bind_text(insert, 4, base64, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, encrypted, -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(insert) == SQLITE_DONE, "INSERT");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "COMMIT");
        sqlite3_close(db);
    }
    bench::TempDirectory m_dir{"veskdba-bench-"};  // declared first, so removed last
    std::string m_path = m_dir.PathOf("rows.db");
    bench::LibrarySessions m_sessions;
    sqlite3* m_db = nullptr;
};

Workspace* g_workspace = nullptr;

// --- The floors: sqlite3 and OpenSSL by hand ---------------------------------------

// Steps through every row of `select` on sqlite3, handing `read` the text of
// its one column; all rows must be seen.
template <class Read>
void EverySqliteRow(benchmark::State& state, const char* select, Read read) {
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(g_workspace->db(), select, -1, &statement, nullptr) == SQLITE_OK,
              "prepare SELECT");
        int count = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            read(sqlite3_column_text(statement, 0), sqlite3_column_bytes(statement, 0));
            ++count;
        }
        sqlite3_finalize(statement);
        Check(step == SQLITE_DONE && count == kRows, "reading every row");
    }
}

// --- Passes ---------------------------------------------------------------------

constexpr char kPlainSelect[] = "SELECT name, amount FROM t ORDER BY id";
constexpr char kBase64Select[] = "SELECT TnEN64_name FROM t ORDER BY id";
constexpr char kEncryptedSelect[] = "SELECT TnENEA_name FROM t ORDER BY id";

// Reads every row of `select`, running `read` on each; all rows must be seen.
template <class Rowset, class Read>
void EveryRow(benchmark::State& state, const char* select, Read read) {
    for (auto _ : state) {
        Ref<Rowset> rows;
        g_workspace->OpenRows(select, rows);
        int count = 0;
        while (rows->MoveNext() != 0 && rows->IsEOF() == 0) {
            read(*rows);
            ++count;
        }
        Check(count == kRows, "reading every row");
    }
}

void CheckText(const CString& text) { Check(text.GetLength() == 30, "a text read"); }

// The text and the integer of every row.
template <class Rowset>
void PlainReads(benchmark::State& state) {
    EveryRow<Rowset>(state, kPlainSelect, [](Rowset& r) {
        CString name;
        long amount = 0;
        int isNull = 0;
        Check(r.GetColumn(1ul, name, isNull) != 0, "GetColumn(string)");
        CheckText(name);
        Check(r.GetColumn(2ul, amount, isNull) != 0, "GetColumn(long)");
        benchmark::DoNotOptimize(amount);
    });
}

// The one text column of every row of `select`, decoded as it is read.
void WrappedTextReads(benchmark::State& state, const char* select) {
    EveryRow<CVeskDBARowset1>(state, select, [](CVeskDBARowset1& r) {
        CString text;
        int isNull = 0;
        Check(r.GetColumn(1ul, text, isNull) != 0, "GetColumn(string)");
        CheckText(text);
    });
}

// The floors hand every value over as a CString, as a caller receives it.
void Base64Floor(benchmark::State& state) {
    std::string bytes;
    EverySqliteRow(state, kBase64Select, [&](const unsigned char* text, int length) {
        Check(handwritten::DecodeBase64(text, length, bytes), "EVP_DecodeBlock");
        CheckText(CString(bytes.data(), static_cast<int>(bytes.size())));
    });
}

void EncryptedFloor(benchmark::State& state) {
    handwritten::StringEA decryptor(g_workspace->keyBytes);
    Check(decryptor.ok(), "keying the contexts");
    std::string plain;
    EverySqliteRow(state, kEncryptedSelect, [&](const unsigned char* text, int length) {
        Check(decryptor.Decrypt(text, length, plain), "decryption");
        CheckText(CString(plain.data(), static_cast<int>(plain.size())));
    });
}

// --- Summary ----------------------------------------------------------------------

// Sets each pass through the wrapper against its floor.
class WrapperRatioReporter : public bench::RatioReporter {
  public:
    void PrintRatios() const {
        std::printf("\nmedian time through CVeskDBARowset1 / the floor, %d rows:\n", kRows);
        PrintTimeRatio("plain columns", "plain/vesk", "plain/tarn", 1.1);
        PrintTimeRatio("TnEN64_ columns", "base64/vesk", "base64/sqlite3+EVP", 1.3);
        PrintTimeRatio("TnENEA_ columns", "encrypted/vesk", "encrypted/sqlite3+EVP", 1.3);
    }
};

void Register() {
    const auto pass = [](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    pass("plain/tarn", PlainReads<CTarnDBARowset>);
    pass("plain/vesk", PlainReads<CVeskDBARowset1>);
    pass("base64/sqlite3+EVP", Base64Floor);
    pass("base64/vesk", [](benchmark::State& s) { WrappedTextReads(s, kBase64Select); });
    pass("encrypted/sqlite3+EVP", EncryptedFloor);
    pass("encrypted/vesk", [](benchmark::State& s) { WrappedTextReads(s, kEncryptedSelect); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    Register();
    WrapperRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
