// What the rowset read benchmarks of both backends share: the rows they read,
// the pass through CTarnDBARowset, and the conversions that their direct
// passes write out by hand.
#ifndef BENCH_ROWSETREADPASSES_H_
#define BENCH_ROWSETREADPASSES_H_

#include <iconv.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

#include "BenchSupport.h"
#include "tarn/dbaccess/TarnDBAccess.h"

namespace bench {

// Rows of six columns: integer, double, 30 characters of Japanese text,
// decimal of two places, date-time, NULL.
constexpr int kRows = 100000;

// Runs of each pass; the ratio is of their medians.
constexpr int kRepetitions = 5;

// The most time the rowset pass may take against the direct pass.
constexpr double kTargetRatio = 1.3;

// What one pass reads from every row, summed so that nothing is optimised away.
struct Totals {
    long long ids = 0;
    double ratios = 0;
    std::size_t nameBytes = 0;
    long long amounts = 0;
    double stamps = 0;
    int nulls = 0;
};

// A session of the database that `provider` and `dataSource` open, which
// holds its connection of its own.
inline Ref<CTarnDBASession> OpenSession(const char* provider, const char* dataSource) {
    CTarnBaseClass* created = nullptr;
    Check(TarnDBACreateInstance(CIDDBA_DATASOURCE, &created) != 0, "factory");
    Ref<CTarnDBADataSource> source(static_cast<CTarnDBADataSource*>(created));
    Check(source->Open(provider, dataSource, "", "") != 0, "Open");
    CTarnDBASession* opened = nullptr;
    Check(source->CreateSession(&opened) != 0, "CreateSession");
    return Ref<CTarnDBASession>(opened);
}

// Reads every row of `select` through a rowset of the database that
// `provider` and `dataSource` open, as a caller would.
inline void ReadThroughRowset(benchmark::State& state, const char* provider, const char* dataSource,
                              const char* select) {
    Ref<CTarnDBASession> session = OpenSession(provider, dataSource);
    for (auto _ : state) {
        CTarnDBARowset* rows = nullptr;
        Check(session->OpenRowset(&rows, select, TARNDBA_READONLY, 0) != 0, "OpenRowset");
        Ref<CTarnDBARowset> rowset(rows);
        Totals totals;
        long id = 0;
        double ratio = 0;
        CString name;
        __int64 amount = 0;
        unsigned char scale = 0;
        COleDateTime stamp;
        CString missing;
        int isNull = 0;
        while (rowset->MoveNext() && !rowset->IsEOF()) {
            Check(rowset->GetColumn(1, id, isNull) && rowset->GetColumn(2, ratio, isNull) &&
                      rowset->GetColumn(3, name, isNull) &&
                      rowset->GetColumn(4, amount, scale, isNull) &&
                      rowset->GetColumn(5, stamp, isNull) && rowset->GetColumn(6, missing, isNull),
                  "GetColumn");
            totals.ids += id;
            totals.ratios += ratio;
            totals.nameBytes += static_cast<std::size_t>(name.GetLength());
            totals.amounts += amount;
            totals.stamps += stamp.m_dt;
            totals.nulls += isNull;
        }
        Check(totals.nulls == kRows, "row count");
        benchmark::DoNotOptimize(totals);
    }
}

// Runs the pass `direct` ("rows/direct") and `throughRowset` ("rows/rowset"),
// then prints the median time of the second against the
// first, which reads `directly` ("directly on sqlite3").
inline void RunRowsetReadPasses(void (*direct)(benchmark::State&),
                                void (*throughRowset)(benchmark::State&), const char* directly) {
    for (const auto& [name, function] :
         {std::pair<const char*, void (*)(benchmark::State&)>{"rows/direct", direct},
          {"rows/rowset", throughRowset}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    if (!reporter.Ratio("rows/rowset", "rows/direct", ratio)) return;
    std::printf(
        "\nmedian time through CTarnDBARowset / %s, %d rows: %.3fx (target at most %.1fx) %s\n",
        directly, kRows, ratio, kTargetRatio, Verdict(ratio, kTargetRatio));
}

inline int Digits(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// "YYYY-MM-DD HH:MM:SS"
inline bool ToDate(const char* text, int length, COleDateTime& date) {
    if (length != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return false;
    }
    return date.SetDateTime(Digits(text, 4), Digits(text + 5, 2), Digits(text + 8, 2),
                            Digits(text + 11, 2), Digits(text + 14, 2), Digits(text + 17, 2)) == 0;
}

// UTF-8 into code page 932 through `descriptor`, in `buffer`, reused.
inline bool ToCp932(iconv_t descriptor, const char* utf8, int length, std::string& buffer,
                    CString& out) {
    buffer.resize(static_cast<std::size_t>(length));
    char* in = const_cast<char*>(utf8);
    std::size_t inLeft = static_cast<std::size_t>(length);
    char* outPointer = &buffer[0];
    std::size_t outLeft = buffer.size();
    if (iconv(descriptor, &in, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
        return false;
    }
    out = CString(buffer.data(), static_cast<int>(buffer.size() - outLeft));
    return true;
}

}  // namespace bench

#endif  // BENCH_ROWSETREADPASSES_H_
