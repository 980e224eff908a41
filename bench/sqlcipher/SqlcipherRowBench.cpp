// The rows of veskdba_row_write_bench in a database that SQLCipher encrypts
// whole, under a raw 256-bit key (no key derivation): 100,000 rows written
// in one transaction through one prepared INSERT, then read back by one
// SELECT, with the same code page 932 to UTF-8 conversions (iconv) both ways.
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
// "ea/vesk-read").
#include <iconv.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../BenchSupport.h"

const char bench::kBenchmarkName[] = "SQLCipher row benchmark";

namespace {

using bench::Check;

constexpr int kRows = 100000;
constexpr int kRepetitions = 5;
// 32 key bytes in hex: SQLCipher takes them as the key itself.
constexpr char kKeyPragma[] =
    "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"";

class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {
        Check(m_descriptor != reinterpret_cast<iconv_t>(-1), "iconv_open");
    }
    ~Iconv() { iconv_close(m_descriptor); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool Convert(const char* text, std::size_t length, std::string& out) {
        out.resize(length * 3 / 2 + 4);
        char* in = const_cast<char*>(text);
        std::size_t inLeft = length;
        char* outPointer = &out[0];
        std::size_t outLeft = out.size();
        iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_descriptor, &in, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) {
            return false;
        }
        out.resize(out.size() - outLeft);
        return true;
    }

  private:
    iconv_t m_descriptor;
};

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

// The rows of the row write benchmark, in code page 932.
struct RowTexts {
    RowTexts() {
        Iconv toCp932("CP932", "UTF-8");
        const std::string name = "東京都千代田区丸の内";
        const std::string note = "株式会社見本商事　営業部　ご担当者様";
        Check(toCp932.Convert(name.data(), name.size(), namePrefix) &&
                  toCp932.Convert(note.data(), note.size(), notePrefix),
              "conversion to code page 932");
    }
    void Make(int row) {
        std::snprintf(name, sizeof name, "%s%06d", namePrefix.c_str(), row);
        std::snprintf(note, sizeof note, "%s No.%d", notePrefix.c_str(), row);
    }

    std::string namePrefix;
    std::string notePrefix;
    char name[64];
    char note[96];
};

void Write(benchmark::State& state) {
    sqlite3* const db = g_database->db;
    Iconv toUtf8("UTF-8", "CP932");
    RowTexts texts;
    std::string name;
    std::string note;
    for (auto _ : state) {
        state.PauseTiming();
        g_database->Exec("DROP TABLE IF EXISTS rows");
        g_database->Exec(
            "CREATE TABLE rows (id INTEGER PRIMARY KEY, amount INTEGER, ratio REAL, "
            "name VARCHAR(60), note VARCHAR(200))");
        state.ResumeTiming();
        g_database->Exec("BEGIN IMMEDIATE");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(
                  db, "INSERT INTO rows (amount, ratio, name, note) VALUES (?1, ?2, ?3, ?4)", -1,
                  &insert, nullptr) == SQLITE_OK,
              "prepare");
        for (int row = 0; row < kRows; ++row) {
            texts.Make(row);
            Check(toUtf8.Convert(texts.name, std::strlen(texts.name), name) &&
                      toUtf8.Convert(texts.note, std::strlen(texts.note), note),
                  "conversion");
            sqlite3_bind_int64(insert, 1, row * 7L);
            sqlite3_bind_double(insert, 2, row * 0.25);
            sqlite3_bind_text(insert, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
            Check(sqlite3_step(insert) == SQLITE_DONE, "INSERT");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        g_database->Exec("COMMIT");
    }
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
            Check(
                toCp932.Convert(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                                static_cast<std::size_t>(sqlite3_column_bytes(select, 2)), name) &&
                    toCp932.Convert(reinterpret_cast<const char*>(sqlite3_column_text(select, 3)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(select, 3)),
                                    note),
                "conversion");
            ++rows;
        }
        sqlite3_finalize(select);
        Check(rows == kRows, "reading every row");
        benchmark::DoNotOptimize(amounts);
        benchmark::DoNotOptimize(ratios);
    }
}

class RateReporter : public bench::RatioReporter {
  public:
    void PrintRates() const {
        std::printf("\nrows per second (median pass of %d rows):\n", kRows);
        for (const char* pass : {"sqlcipher/write", "sqlcipher/read"}) {
            double milliseconds = 0;
            if (!Time(pass, milliseconds) || milliseconds <= 0) continue;
            std::printf("  %-16s %9.0f rows/s\n", pass, kRows / (milliseconds / 1000.0));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Database database;
    g_database = &database;
    for (const auto& [name, function] :
         {std::pair{"sqlcipher/write", Write}, std::pair{"sqlcipher/read", Read}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRates();
    benchmark::Shutdown();
    return 0;
}
