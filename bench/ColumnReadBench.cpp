// Reads 100,000 rows of a SQLite table through CVeskDBARowset1 and, in the
// same run, through CTarnDBARowset alone (with the decoder called directly
// for the encoded columns): plain columns, then base64 and encrypted columns
// of 30 characters. Prints the wrapper-to-baseline time ratios.
#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VeskDBAccess/VeskDBAccess.h"

namespace {

constexpr int kRows = 100000;
constexpr int kRepetitions = 5;

template <class T>
struct Releaser {
    void operator()(T* object) const { object->Release(); }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser<T>>;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "column read benchmark: %s failed\n", what);
    std::exit(1);
}

// --- The database ---------------------------------------------------------------

// A temporary database of kRows rows, each with a 30-character text and an
// integer, the same text base64-encoded and encrypted; and one connection to
// it through each library.
class Workspace {
  public:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veskdba-bench-XXXXXX");
        Check(mkdtemp(&pattern[0]) != nullptr, "mkdtemp");
        m_dir = pattern;
        m_path = (m_dir / "rows.db").string();
        Check(TarnBpGenerateEncryptionKey(key) != 0, "key generation");
        Fill();
        OpenTarn();
        OpenVesk();
    }
    ~Workspace() {
        m_veskSession.reset();
        m_veskDataSource.reset();
        m_tarnSession.reset();
        m_tarnDataSource.reset();
        std::filesystem::remove_all(m_dir);
    }

    Ref<CTarnDBARowset> TarnRows(const char* select) {
        CTarnDBARowset* rowset = nullptr;
        Check(m_tarnSession->OpenRowset(&rowset, select, TARNDBA_READONLY, 0) != 0,
              "OpenRowset (TarnDBAccess)");
        return Ref<CTarnDBARowset>(rowset);
    }
    Ref<CVeskDBARowset1> VeskRows(const char* select) {
        CVeskDBARowset1* rowset = nullptr;
        Check(m_veskSession->OpenRowset(&rowset, select, TARNDBA_READONLY, 0) != 0,
              "OpenRowset (VeskDBAccess)");
        return Ref<CVeskDBARowset1>(rowset);
    }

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
    void OpenTarn() {
        CTarnBaseClass* object = nullptr;
        Check(TarnDBACreateInstance(CIDDBA_DATASOURCE, &object) != 0, "TarnDBACreateInstance");
        m_tarnDataSource.reset(static_cast<CTarnDBADataSource*>(object));
        Check(m_tarnDataSource->Open("SQLite", m_path.c_str(), "", "") != 0, "Open (TarnDBAccess)");
        CTarnDBASession* session = nullptr;
        Check(m_tarnDataSource->CreateSession(&session) != 0, "CreateSession (TarnDBAccess)");
        m_tarnSession.reset(session);
    }
    void OpenVesk() {
        CTarnBaseClass* object = nullptr;
        Check(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object) != 0, "VeskDBACreateInstance");
        m_veskDataSource.reset(static_cast<CVeskDBADataSource1*>(object));
        Check(m_veskDataSource->Open("SQLite", m_path.c_str(), "", "",
                                     CVeskDBAEncryptionKey(key)) != 0,
              "Open (VeskDBAccess)");
        CVeskDBASession1* session = nullptr;
        Check(m_veskDataSource->CreateSession(&session) != 0, "CreateSession (VeskDBAccess)");
        m_veskSession.reset(session);
    }

    std::filesystem::path m_dir;
    std::string m_path;
    Ref<CTarnDBADataSource> m_tarnDataSource;
    Ref<CTarnDBASession> m_tarnSession;
    Ref<CVeskDBADataSource1> m_veskDataSource;
    Ref<CVeskDBASession1> m_veskSession;
};

Workspace* g_workspace = nullptr;

// --- Passes ---------------------------------------------------------------------

constexpr char kPlainSelect[] = "SELECT name, amount FROM t ORDER BY id";
constexpr char kBase64Select[] = "SELECT TnEN64_name FROM t ORDER BY id";
constexpr char kEncryptedSelect[] = "SELECT TnENEA_name FROM t ORDER BY id";

// Walks every row of `rows`, running `read` on each; all rows must be seen.
template <class Rowset, class Read>
void EveryRow(Rowset& rows, Read read) {
    int count = 0;
    while (rows.MoveNext() != 0 && rows.IsEOF() == 0) {
        read(rows);
        ++count;
    }
    Check(count == kRows, "reading every row");
}

// Checks that a read of a 30-character text succeeded.
void CheckText(int result, const CString& text) {
    if (result == 0 || text.GetLength() != 30) Check(false, "a column read");
}

void PlainTarn(benchmark::State& state) {
    for (auto _ : state) {
        Ref<CTarnDBARowset> rows = g_workspace->TarnRows(kPlainSelect);
        EveryRow(*rows, [](CTarnDBARowset& r) {
            CString name;
            long amount = 0;
            int isNull = 0;
            CheckText(r.GetColumn(1ul, name, isNull), name);
            Check(r.GetColumn(2ul, amount, isNull) != 0, "GetColumn(long)");
            benchmark::DoNotOptimize(amount);
        });
    }
}

void PlainVesk(benchmark::State& state) {
    for (auto _ : state) {
        Ref<CVeskDBARowset1> rows = g_workspace->VeskRows(kPlainSelect);
        EveryRow(*rows, [](CVeskDBARowset1& r) {
            CString name;
            long amount = 0;
            int isNull = 0;
            CheckText(r.GetColumn(1ul, name, isNull), name);
            Check(r.GetColumn(2ul, amount, isNull) != 0, "GetColumn(long)");
            benchmark::DoNotOptimize(amount);
        });
    }
}

void Base64TarnAndDecoder(benchmark::State& state) {
    for (auto _ : state) {
        Ref<CTarnDBARowset> rows = g_workspace->TarnRows(kBase64Select);
        EveryRow(*rows, [](CTarnDBARowset& r) {
            CString stored;
            int isNull = 0;
            const int result = r.GetColumn(1ul, stored, isNull);
            CheckText(result, TarnBpStringDecode64(stored));
        });
    }
}

void Base64Vesk(benchmark::State& state) {
    for (auto _ : state) {
        Ref<CVeskDBARowset1> rows = g_workspace->VeskRows(kBase64Select);
        EveryRow(*rows, [](CVeskDBARowset1& r) {
            CString name;
            int isNull = 0;
            CheckText(r.GetColumn(1ul, name, isNull), name);
        });
    }
}

void EncryptedTarnAndDecoder(benchmark::State& state) {
    const CTarnBpEncryptionKey& key = g_workspace->key;
    for (auto _ : state) {
        Ref<CTarnDBARowset> rows = g_workspace->TarnRows(kEncryptedSelect);
        EveryRow(*rows, [&](CTarnDBARowset& r) {
            CString stored;
            CString name;
            int isNull = 0;
            Check(r.GetColumn(1ul, stored, isNull) != 0, "GetColumn(string)");
            CheckText(TarnBpStringDecodeEA(stored, key, name), name);
        });
    }
}

void EncryptedVesk(benchmark::State& state) {
    for (auto _ : state) {
        Ref<CVeskDBARowset1> rows = g_workspace->VeskRows(kEncryptedSelect);
        EveryRow(*rows, [](CVeskDBARowset1& r) {
            CString name;
            int isNull = 0;
            CheckText(r.GetColumn(1ul, name, isNull), name);
        });
    }
}

// --- Summary ----------------------------------------------------------------------

// Keeps the median real time of every pass for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                m_seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void PrintRatios() const {
        std::printf("\nmedian time through CVeskDBARowset1 / the baseline, %d rows:\n", kRows);
        PrintRatio("plain columns", "plain/vesk", "plain/tarn", 1.1);
        PrintRatio("TnEN64_ columns", "base64/vesk", "base64/tarn+decoder", 1.2);
        PrintRatio("TnENEA_ columns", "encrypted/vesk", "encrypted/tarn+decoder", 1.2);
    }

  private:
    void PrintRatio(const char* what, const std::string& wrapped, const std::string& baseline,
                    double target) const {
        const auto w = m_seconds.find(wrapped);
        const auto b = m_seconds.find(baseline);
        if (w == m_seconds.end() || b == m_seconds.end() || b->second == 0) return;
        const double ratio = w->second / b->second;
        std::printf("  %-16s %.3fx (target at most %.1fx) %s\n", what, ratio, target,
                    ratio <= target ? "ok" : "SLOWER THAN TARGET");
    }

    std::map<std::string, double> m_seconds;
};

void Register() {
    const auto pass = [](const char* name, void (*function)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    pass("plain/tarn", PlainTarn);
    pass("plain/vesk", PlainVesk);
    pass("base64/tarn+decoder", Base64TarnAndDecoder);
    pass("base64/vesk", Base64Vesk);
    pass("encrypted/tarn+decoder", EncryptedTarnAndDecoder);
    pass("encrypted/vesk", EncryptedVesk);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
