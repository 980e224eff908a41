// Reads 100,000 rows of a SQLite table through CVeskDBARowset1 and, in the
// same run, through CTarnDBARowset alone (with the decoder called directly
// for the encoded columns): plain columns, then base64 and encrypted columns
// of 30 characters. Prints the wrapper-to-baseline time ratios.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "LibrarySessions.h"
#include "VeskDBAccess/VeskDBAccess.h"

const char bench::kBenchmarkName[] = "column read benchmark";

namespace {

using bench::Check;
using bench::Ref;

constexpr int kRows = 100000;
constexpr int kRepetitions = 5;

// --- The database ---------------------------------------------------------------

// A temporary database of kRows rows, each with a 30-character text and an
// integer, the same text base64-encoded and encrypted; and one connection to
// it through each library.
class Workspace {
  public:
    Workspace() {
        Check(TarnBpGenerateEncryptionKey(key) != 0, "key generation");
        Fill();
        m_sessions.Open(m_path, key);
    }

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
};

Workspace* g_workspace = nullptr;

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

// The one text column of every row of `select`, turned into its plain text
// by `plain`: the decoder for the database library alone, nothing for the
// wrapper, which decodes as it reads.
template <class Rowset, class Plain>
void TextReads(benchmark::State& state, const char* select, Plain plain) {
    EveryRow<Rowset>(state, select, [&](Rowset& r) {
        CString text;
        int isNull = 0;
        Check(r.GetColumn(1ul, text, isNull) != 0, "GetColumn(string)");
        CheckText(plain(text));
    });
}

const CString& AsRead(const CString& text) { return text; }

CString DecryptedEA(const CString& stored) {
    CString plain;
    Check(TarnBpStringDecodeEA(stored, g_workspace->key, plain) != 0, "decryption");
    return plain;
}

// --- Summary ----------------------------------------------------------------------

// Sets each pass through the wrapper against its baseline.
class WrapperRatioReporter : public bench::RatioReporter {
  public:
    void PrintRatios() const {
        std::printf("\nmedian time through CVeskDBARowset1 / the baseline, %d rows:\n", kRows);
        PrintRatio("plain columns", "plain/vesk", "plain/tarn", 1.1);
        PrintRatio("TnEN64_ columns", "base64/vesk", "base64/tarn+decoder", 1.2);
        PrintRatio("TnENEA_ columns", "encrypted/vesk", "encrypted/tarn+decoder", 1.2);
    }

  private:
    void PrintRatio(const char* what, const std::string& wrapped, const std::string& baseline,
                    double target) const {
        double ratio = 0;
        if (!Ratio(wrapped, baseline, ratio)) return;
        std::printf("  %-16s %.3fx (target at most %.1fx) %s\n", what, ratio, target,
                    bench::Verdict(ratio, target));
    }
};

void Register() {
    using Tarn = CTarnDBARowset;
    using Vesk = CVeskDBARowset1;
    const auto pass = [](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    pass("plain/tarn", PlainReads<Tarn>);
    pass("plain/vesk", PlainReads<Vesk>);
    pass("base64/tarn+decoder",
         [](benchmark::State& s) { TextReads<Tarn>(s, kBase64Select, TarnBpStringDecode64); });
    pass("base64/vesk", [](benchmark::State& s) { TextReads<Vesk>(s, kBase64Select, AsRead); });
    pass("encrypted/tarn+decoder",
         [](benchmark::State& s) { TextReads<Tarn>(s, kEncryptedSelect, DecryptedEA); });
    pass("encrypted/vesk",
         [](benchmark::State& s) { TextReads<Vesk>(s, kEncryptedSelect, AsRead); });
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
