// The rows that the row write benchmarks write, in code page 932, and the
// iconv conversions that their hand-written passes make of them. Free of
// the library, for the SQLCipher benchmark too (which brings a sqlite3.h of
// its own).
#ifndef BENCH_ROWWRITEROWS_H_
#define BENCH_ROWWRITEROWS_H_

#include <iconv.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "BenchSupport.h"

namespace bench {

constexpr int kWrittenRows = 100000;

// The point lookups: kLookups by id in a table of the first kLookupRows rows.
constexpr int kLookupRows = 10000;
constexpr int kLookups = 10000;

// The id of lookup `lookup`, one of `ids` rows, in an order that is not the table's.
inline long IdOfLookup(int lookup, int ids = kLookupRows) {
    return 1 + (static_cast<long>(lookup % ids) * 7919) % kLookupRows;
}

// A pass over all the rows: once in each of five repetitions, timed by the
// clock; its median counts.
template <class Function>
void RegisterRowPass(const char* name, Function function) {
    benchmark::RegisterBenchmark(name, function)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

// The rows per second of each of `passes` that ran, each pass of `rows` rows.
inline void PrintRowRates(const RatioReporter& reporter, std::initializer_list<const char*> passes,
                          int rows = kWrittenRows) {
    std::printf("\nrows per second (median pass of %d rows):\n", rows);
    for (const char* pass : passes) {
        double milliseconds = 0;
        if (!reporter.Time(pass, milliseconds) || milliseconds <= 0) continue;
        std::printf("  %-18s %9.0f rows/s\n", pass, rows / (milliseconds / 1000.0));
    }
}

// One iconv descriptor, reused as the library reuses its own.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {
        Check(m_descriptor != reinterpret_cast<iconv_t>(-1), "iconv_open");
    }
    ~Iconv() { iconv_close(m_descriptor); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // `out` holds the converted text; its capacity is kept between calls.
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

// Row `row`: an integer, a double and two strings of Japanese text.
class RowValues {
  public:
    RowValues() {
        Iconv toCp932("CP932", "UTF-8");
        const std::string name = "東京都千代田区丸の内";
        const std::string note = "株式会社見本商事　営業部　ご担当者様";
        Check(toCp932.Convert(name.data(), name.size(), m_namePrefix) &&
                  toCp932.Convert(note.data(), note.size(), m_notePrefix),
              "conversion to code page 932");
    }

    void Make(int row) {
        amount = row * 7L;
        ratio = row * 0.25;
        std::snprintf(name, sizeof name, "%s%06d", m_namePrefix.c_str(), row);
        std::snprintf(note, sizeof note, "%s No.%d", m_notePrefix.c_str(), row);
    }

    long amount = 0;
    double ratio = 0;
    char name[64];
    char note[96];

  private:
    std::string m_namePrefix;
    std::string m_notePrefix;
};

// The hand-written write of one row: `insert` takes ?1 amount, ?2 ratio,
// ?3 name and ?4 note, the texts as stored (UTF-8).
inline void InsertRow(sqlite3_stmt* insert, const RowValues& row, const std::string& name,
                      const std::string& note) {
    sqlite3_bind_int64(insert, 1, row.amount);
    sqlite3_bind_double(insert, 2, row.ratio);
    sqlite3_bind_text(insert, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert) == SQLITE_DONE, "INSERT");
    sqlite3_reset(insert);
}

}  // namespace bench

#endif  // BENCH_ROWWRITEROWS_H_
