// Reads 100,000 rows of six columns (integer, double, 30 characters of
// Japanese text, decimal, timestamp, NULL) from a PostgreSQL server through
// CTarnDBARowset and, in the same run, through libpq as a program that wants
// the rows fast would read them: one PQexecParams of the SELECT, its whole
// result in text, with the same conversions written out by hand. Prints the
// rowset-to-direct time ratio; the rowset reads through a cursor in batches
// that grow up to a few MiB, so that no result is ever whole in client
// memory. Before the passes, one read through the rowset alone shows how far
// it raises the process's peak resident memory.
//
// The server is named by VESKDBA_BENCH_POSTGRESQL, a libpq connection string;
// bench/run-postgresql.sh starts a throwaway one and runs a benchmark on it.
#include <iconv.h>
#include <libpq-fe.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "PgBenchConnection.h"
#include "RowsetReadPasses.h"

const char bench::kBenchmarkName[] = "PostgreSQL rowset read benchmark";

namespace {

using bench::Check;
using bench::PgConnect;
using bench::PgRun;
using bench::Totals;

constexpr const char* kSelect =
    "SELECT id, ratio, name, amount, stamp, missing FROM bench_rows ORDER BY id";

// The table, made afresh by the server: 30 characters of text a row (26 kanji
// and kana, then a changing 4-digit number).
void Fill(const std::string& conninfo) {
    PGconn* connection = PgConnect(conninfo);
    PgRun(connection, "DROP TABLE IF EXISTS bench_rows");
    PgRun(connection,
          "CREATE TABLE bench_rows(id integer PRIMARY KEY, ratio double precision, "
          "name varchar(30), amount numeric(12,2), stamp timestamp, missing text)");
    PgRun(
        connection,
        "INSERT INTO bench_rows SELECT i, i * 0.25, "
        "'東京都千代田区丸の内一丁目株式会社見本商事営業部第' || lpad((i % 10000)::text, 4, '0'), "
        "(i * 37 % 10000000) / 100.0, "
        "make_timestamp(2000 + i % 30, i % 12 + 1, i % 28 + 1, i % 24, i % 60, (i * 7) % 60), "
        "NULL FROM generate_series(0, 99999) AS i");
    PQfinish(connection);
}

std::string g_conninfo;

// --- Directly on libpq -------------------------------------------------------------

template <class Number>
bool ToNumber(const char* text, int length, Number& value) {
    const auto [end, error] = std::from_chars(text, text + length, value);
    return error == std::errc() && end == text + length;
}

// numeric(12,2) as the server writes it: digits, a point, two digits.
bool ToCents(const char* text, int length, long long& cents) {
    if (length < 4 || text[length - 3] != '.') return false;
    long long units = 0;
    int fraction = 0;
    if (!ToNumber(text, length - 3, units) || !ToNumber(text + length - 2, 2, fraction)) {
        return false;
    }
    cents = units * 100 + fraction;
    return true;
}

// Adds the rows of one fetched batch to `totals`; false on a value that does
// not convert.
bool AddBatch(const PGresult* batch, iconv_t descriptor, std::string& buffer, Totals& totals) {
    CString name;
    COleDateTime stamp;
    const int rows = PQntuples(batch);
    for (int row = 0; row < rows; ++row) {
        long long id = 0;
        double ratio = 0;
        long long cents = 0;
        if (!ToNumber(PQgetvalue(batch, row, 0), PQgetlength(batch, row, 0), id) ||
            !ToNumber(PQgetvalue(batch, row, 1), PQgetlength(batch, row, 1), ratio) ||
            !bench::ToCp932(descriptor, PQgetvalue(batch, row, 2), PQgetlength(batch, row, 2),
                            buffer, name) ||
            !ToCents(PQgetvalue(batch, row, 3), PQgetlength(batch, row, 3), cents) ||
            !bench::ToDate(PQgetvalue(batch, row, 4), PQgetlength(batch, row, 4), stamp)) {
            return false;
        }
        totals.ids += id;
        totals.ratios += ratio;
        totals.nameBytes += static_cast<std::size_t>(name.GetLength());
        totals.amounts += cents;
        totals.stamps += stamp.m_dt;
        totals.nulls += PQgetisnull(batch, row, 5);
    }
    return true;
}

void Direct(benchmark::State& state) {
    PGconn* connection = PgConnect(g_conninfo);
    iconv_t descriptor = iconv_open("CP932", "UTF-8");
    Check(descriptor != reinterpret_cast<iconv_t>(-1), "iconv_open");
    std::string buffer;
    for (auto _ : state) {
        Totals totals;
        PGresult* rows =
            PQexecParams(connection, kSelect, 0, nullptr, nullptr, nullptr, nullptr, 0);
        Check(PQresultStatus(rows) == PGRES_TUPLES_OK, "SELECT");
        const bool converted = AddBatch(rows, descriptor, buffer, totals);
        PQclear(rows);
        Check(converted, "conversion");
        Check(totals.nulls == bench::kRows, "row count");
        benchmark::DoNotOptimize(totals);
    }
    iconv_close(descriptor);
    PQfinish(connection);
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// First in the process, so that the peak it reaches is its own.
void PrintRowsetPeakMemory() {
    const long before = PeakResidentKiB();
    bench::Ref<CTarnDBASession> session = bench::OpenSession("PostgreSQL", g_conninfo.c_str());
    CTarnDBARowset* rows = nullptr;
    Check(session->OpenRowset(&rows, kSelect, TARNDBA_READONLY, 0) != 0, "OpenRowset");
    bench::Ref<CTarnDBARowset> rowset(rows);
    CString name;
    int isNull = 0;
    int count = 0;
    while (rowset->MoveNext() && !rowset->IsEOF()) {
        Check(rowset->GetColumn(3, name, isNull), "GetColumn");
        ++count;
    }
    Check(count == bench::kRows, "row count");
    const double grewMiB = (PeakResidentKiB() - before) / 1024.0;
    std::printf(
        "peak resident memory of a rowset read of %d rows: +%.1f MiB (goal below 16 MiB) %s\n\n",
        count, grewMiB, grewMiB < 16 ? "ok" : "ABOVE GOAL");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_conninfo = bench::PgConninfo();
    Fill(g_conninfo);
    PrintRowsetPeakMemory();
    const auto throughRowset = [](benchmark::State& state) {
        bench::ReadThroughRowset(state, "PostgreSQL", g_conninfo.c_str(), kSelect);
    };
    bench::RunRowsetReadPasses(Direct, throughRowset, "directly on libpq");
    benchmark::Shutdown();
    return 0;
}
