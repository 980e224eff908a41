// Reads 100,000 rows of six columns (integer, double, 30 characters of
// Japanese text, decimal, date-time, NULL) through CTarnDBARowset and, in the
// same run, through the sqlite3 C API with the same conversions written out
// by hand. Prints the rowset-to-direct time ratio.
#include <iconv.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "RowsetReadPasses.h"

// A temporary SQLite file is filled once, before timing starts, and then read in two ways that add
// up the same six columns into a Totals. One pass steps sqlite3 itself and converts text, decimals
// and dates by hand; the other goes through the shared rowset pass. Both run the same SELECT, so
// their times differ by the way of reading and not by the data. The workspace pointer must be set
// before the passes run, since both find the database path through it.
const char bench::kBenchmarkName[] = "rowset read benchmark";

namespace {

using bench::Check;
using bench::kRows;
using bench::Totals;

// The column order is a contract: the direct pass reads these by index 0 to 5, the rowset pass by
// 1 to 6.
constexpr const char* kSelect = "SELECT id, ratio, name, amount, stamp, missing FROM rows";

// --- The database ------------------------------------------------------------

class Workspace {
  public:
    Workspace() {
        // Set in the body because path is declared before m_dir, so an initializer for it would
        // run before the directory exists.
        path = m_dir.PathOf("rows.db");
        Fill();
    }

    std::string path;

  private:
    void Fill() {
        sqlite3* db = nullptr;
        Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "open");
        // The trailing BEGIN leaves a transaction open for all the inserts; without it each row
        // would be committed on its own.
        Check(sqlite3_exec(db,
                           "CREATE TABLE rows(id INTEGER, ratio REAL, name VARCHAR(30), "
                           "amount NUMERIC(12,2), stamp DATETIME, missing TEXT);"
                           "BEGIN",
                           nullptr, nullptr, nullptr) == SQLITE_OK,
              "create");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?1, ?2, ?3, ?4, ?5, NULL)", -1,
                                 &insert, nullptr) == SQLITE_OK,
              "prepare");
        // 30 characters: 26 kanji and kana, then a changing 4-digit number.
        const std::string text = "東京都千代田区丸の内一丁目株式会社見本商事営業部第";
        char name[160];
        char stamp[32];
        for (int i = 0; i < kRows; ++i) {
            std::snprintf(name, sizeof name, "%s%04d", text.c_str(), i % 10000);
            // Row 59 gives "2029-12-04 11:59:53". Days stop at 28, so every month accepts them,
            // and the text has the 19 characters that ToDate demands.
            std::snprintf(stamp, sizeof stamp, "20%02d-%02d-%02d %02d:%02d:%02d", i % 30,
                          i % 12 + 1, i % 28 + 1, i % 24, i % 60, (i * 7) % 60);
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_double(insert, 2, i * 0.25);
            sqlite3_bind_text(insert, 3, name, -1, SQLITE_TRANSIENT);
            // Row 3 gives 111 / 100.0 = 1.11. A whole amount, such as 37.00 in row 100, is stored
            // as an integer by the column's NUMERIC affinity.
            sqlite3_bind_double(insert, 4, (i * 37 % 10000000) / 100.0);
            sqlite3_bind_text(insert, 5, stamp, -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(insert) == SQLITE_DONE, "insert");
            sqlite3_reset(insert);
        }
        // An unfinalized statement would make sqlite3_close refuse with SQLITE_BUSY.
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
        sqlite3_close(db);
    }

    bench::TempDirectory m_dir{"tarndba-bench-"};
};

Workspace* g_workspace = nullptr;

// --- Directly on the sqlite3 C API ----------------------------------------------

// The decimal of two places whose nearest double is `real`.
bool ToCents(double real, long long& cents) {
    const long long nearest = std::llround(real * 100.0);
    // The product may round to a neighbouring integer, so each candidate is divided back and must
    // match exactly: 1.11 yields 111, while 1.005 matches none of 100, 99 and 101 and fails.
    for (const long long candidate : {nearest, nearest - 1, nearest + 1}) {
        if (static_cast<double>(candidate) / 100.0 == real) {
            cents = candidate;
            return true;
        }
    }
    return false;
}

// The pointer belongs to the statement and lasts only until the next step or finalize; for NULL it
// is null.
const char* Text(sqlite3_stmt* statement, int column) {
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

void Direct(benchmark::State& state) {
    sqlite3* db = nullptr;
    // Opened as TarnDBAccess opens its connections: one thread at a time, no mutex.
    Check(sqlite3_open_v2(g_workspace->path.c_str(), &db,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
          "open");
    iconv_t descriptor = iconv_open("CP932", "UTF-8");
    Check(descriptor != reinterpret_cast<iconv_t>(-1), "iconv_open");
    std::string buffer;
    for (auto _ : state) {
        // Prepared inside the timed loop, as the rowset pass opens its rowset there; connections
        // are opened outside in both.
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(db, kSelect, -1, &statement, nullptr) == SQLITE_OK, "prepare");
        Totals totals;
        CString name;
        COleDateTime stamp;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            long long cents = 0;
            Check(bench::ToCp932(descriptor, Text(statement, 2), sqlite3_column_bytes(statement, 2),
                                 buffer, name) &&
                      ToCents(sqlite3_column_double(statement, 3), cents) &&
                      bench::ToDate(Text(statement, 4), sqlite3_column_bytes(statement, 4), stamp),
                  "conversion");
            totals.ids += sqlite3_column_int64(statement, 0);
            totals.ratios += sqlite3_column_double(statement, 1);
            totals.nameBytes += static_cast<std::size_t>(name.GetLength());
            totals.amounts += cents;
            totals.stamps += stamp.m_dt;
            totals.nulls += sqlite3_column_type(statement, 5) == SQLITE_NULL ? 1 : 0;
        }
        sqlite3_finalize(statement);
        // The last column is NULL in every row, so the count of nulls doubles as the row count.
        Check(totals.nulls == kRows, "row count");
        benchmark::DoNotOptimize(totals);
    }
    iconv_close(descriptor);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    // Captures nothing, so that it converts to the plain function pointer RunRowsetReadPasses
    // takes.
    const auto throughRowset = [](benchmark::State& state) {
        bench::ReadThroughRowset(state, "SQLite", g_workspace->path.c_str(), kSelect);
    };
    bench::RunRowsetReadPasses(Direct, throughRowset, "directly on sqlite3");
    benchmark::Shutdown();
    return 0;
}
