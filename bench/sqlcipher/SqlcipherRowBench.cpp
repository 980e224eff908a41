// The rows of veskdba_row_write_bench in a database that SQLCipher encrypts
// whole, under a raw 256-bit key (no key derivation): 100,000 rows written
// in one transaction through one prepared INSERT, then read back by one
// SELECT, with the same code page 932 to UTF-8 conversions (iconv) both ways;
// and the point lookups of veskdba_point_lookup_bench: one prepared SELECT,
// bound, stepped and reset for each id, in a table of its 10,000 rows.
// SQLCipher brings its own SQLite, so this program links nothing of the
// library's; it is built with -DVESKDBA_BENCH_SQLCIPHER=ON (Debian's
// libsqlcipher-dev) and run by hand:
//
//   cmake -S . -B build -DVESKDBA_BENCH_SQLCIPHER=ON
//   cmake --build build --target sqlcipher_row_bench
//   ./build/bench/sqlcipher/sqlcipher_row_bench
//
// Its rows per second stand beside those that veskdba_row_write_bench
// prints for CVeskDBARowset1 with one "TnENEA_" column ("ea/vesk" and
// "ea/vesk-read") and veskdba_point_lookup_bench for its bound lookups
// ("vesk/bound"); bench/sqlcipher/compare-rows.sh runs them in turn and
// prints the ratios.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../BenchSupport.h"
#include "../RowWriteRows.h"

const char bench::kBenchmarkName[] = "SQLCipher row benchmark";

namespace {

using bench::Check;
using bench::Iconv;

constexpr int kRows = bench::kWrittenRows;
// 32 key bytes in hex: SQLCipher takes them as the key itself.
constexpr char kKeyPragma[] =
    "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"";

class Database {
  public:
    Database() {
        Check(sqlite3_open_v2(m_path.c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK,
              "sqlite3_open");
        Exec(kKeyPragma);
        // Only an encrypting build answers this pragma with a row.
        sqlite3_stmt* version = nullptr;
        Check(sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &version, nullptr) == SQLITE_OK &&
                  sqlite3_step(version) == SQLITE_ROW,
              "SQLCipher");
        std::printf("SQLCipher %s\n", sqlite3_column_text(version, 0));
        sqlite3_finalize(version);
    }
    ~Database() { sqlite3_close(db); }

    void Exec(const char* sql) {
        Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }

    sqlite3* db = nullptr;

  private:
    bench::TempDirectory m_dir{"veskdba-sqlcipher-"};
    std::string m_path = m_dir.PathOf("rows.db");
};

Database* g_database = nullptr;

void CreateTable(const std::string& table) {
    g_database->Exec(("CREATE TABLE " + table +
                      " (id INTEGER PRIMARY KEY, amount INTEGER, ratio REAL, "
                      "name VARCHAR(60), note VARCHAR(200))")
                         .c_str());
}

// `rows` rows into `table`, in one transaction, their texts converted to
// UTF-8 as the library converts them.
void Fill(const std::string& table, int rows) {
    sqlite3* const db = g_database->db;
    Iconv toUtf8("UTF-8", "CP932");
    bench::RowValues texts;
    std::string name;
    std::string note;
    g_database->Exec("BEGIN IMMEDIATE");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(
              db,
              ("INSERT INTO " + table + " (amount, ratio, name, note) VALUES (?1, ?2, ?3, ?4)")
                  .c_str(),
              -1, &insert, nullptr) == SQLITE_OK,
          "prepare");
    for (int row = 0; row < rows; ++row) {
        texts.Make(row);
        Check(toUtf8.Convert(texts.name, std::strlen(texts.name), name) &&
                  toUtf8.Convert(texts.note, std::strlen(texts.note), note),
              "conversion");
        bench::InsertRow(insert, texts, name, note);
    }
    sqlite3_finalize(insert);
    g_database->Exec("COMMIT");
}

void Write(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_database->Exec("DROP TABLE IF EXISTS rows");
        CreateTable("rows");
        state.ResumeTiming();
        Fill("rows", kRows);
    }
}

// The texts of columns 2 and 3 of `row`'s current row, back in code page 932.
void ReadTexts(Iconv& toCp932, sqlite3_stmt* row, std::string& name, std::string& note) {
    Check(toCp932.Convert(reinterpret_cast<const char*>(sqlite3_column_text(row, 2)),
                          static_cast<std::size_t>(sqlite3_column_bytes(row, 2)), name) &&
              toCp932.Convert(reinterpret_cast<const char*>(sqlite3_column_text(row, 3)),
                              static_cast<std::size_t>(sqlite3_column_bytes(row, 3)), note),
          "conversion");
}

// Every row of the table that Write left, its texts back in code page 932.
void Read(benchmark::State& state) {
    sqlite3* const db = g_database->db;
    Iconv toCp932("CP932", "UTF-8");
    std::string name;
    std::string note;
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT amount, ratio, name, note FROM rows ORDER BY id", -1,
                                 &select, nullptr) == SQLITE_OK,
              "prepare");
        int rows = 0;
        long long amounts = 0;
        double ratios = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            amounts += sqlite3_column_int64(select, 0);
            ratios += sqlite3_column_double(select, 1);
            ReadTexts(toCp932, select, name, note);
            ++rows;
        }
        sqlite3_finalize(select);
        Check(rows == kRows, "reading every row");
        benchmark::DoNotOptimize(amounts);
        benchmark::DoNotOptimize(ratios);
    }
}

// kLookups rows by id, each its own read as a caller's lookup loop makes
// it, its texts back in code page 932.
void Lookup(benchmark::State& state) {
    sqlite3* const db = g_database->db;
    Iconv toCp932("CP932", "UTF-8");
    std::string name;
    std::string note;
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT amount, ratio, name, note FROM lookups WHERE id = ?1", -1,
                             &select, nullptr) == SQLITE_OK,
          "prepare");
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int lookup = 0; lookup < bench::kLookups; ++lookup) {
            sqlite3_bind_int64(select, 1, bench::IdOfLookup(lookup));
            Check(sqlite3_step(select) == SQLITE_ROW, "a lookup");
            bytes += static_cast<std::size_t>(sqlite3_column_int64(select, 0));
            bytes += static_cast<std::size_t>(sqlite3_column_double(select, 1));
            ReadTexts(toCp932, select, name, note);
            bytes += name.size() + note.size();
            sqlite3_reset(select);
        }
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Database database;
    g_database = &database;
    CreateTable("lookups");  // the table of the lookups
    Fill("lookups", bench::kLookupRows);
    bench::RegisterRowPass("sqlcipher/write", Write);
    bench::RegisterRowPass("sqlcipher/read", Read);
    bench::RegisterRowPass("sqlcipher/lookup", Lookup);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRowRates(reporter, {"sqlcipher/write", "sqlcipher/read"});
    bench::PrintRowRates(reporter, {"sqlcipher/lookup"}, bench::kLookups);
    benchmark::Shutdown();
    return 0;
}
