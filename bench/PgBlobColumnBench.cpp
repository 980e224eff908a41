// Reads `SELECT id, "TnENEA_photo"` over 100,000 rows of a PostgreSQL table
// through CVeskDBARowset1, as `veskdba query --blobs size` reads it: each
// row's id, and each BLOB's plain size from its stream. The same SELECT
// without the BLOB column, through the same rowset in the same run, is the
// baseline; the BLOBs are 1,000-byte values encrypted by the library, or
// NULLs. Prints each ratio, and beside them the library's read of the
// encrypted values against libpq's one PQexecParams of the same SELECT, its
// result whole in text (as the rowset fetches) and in binary: what moving the
// values costs whoever reads them.
//
// The server is named by VESKDBA_BENCH_POSTGRESQL, a libpq connection string;
// bench/run-postgresql.sh starts a throwaway one and runs a benchmark on it.
#include <libpq-fe.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PgBenchConnection.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "platform/ShellApi.h"

const char bench::kBenchmarkName[] = "PostgreSQL BLOB column benchmark";

namespace {

using bench::Check;
using bench::Ref;

constexpr int kRows = 100000;
constexpr unsigned long kValueBytes = 1000;
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;

Ref<CVeskDBASession1> g_session;

void Execute(const std::string& sql) {
    CVeskDBACommand1* created = nullptr;
    Check(g_session->CreateCommand(&created) != 0, "CreateCommand");
    Ref<CVeskDBACommand1> command(created);
    Check(command->Execute(sql.c_str(), 0) != 0, sql.c_str());
}

// Row 0 gets an encrypted value through the library; the server copies it
// into the other rows, which the reads cannot tell from values of their own.
void Fill() {
    for (const char* table : {"bench_photos", "bench_no_photos"}) {
        Execute(std::string("DROP TABLE IF EXISTS ") + table);
        Execute(std::string("CREATE TABLE ") + table +
                " (id integer PRIMARY KEY, \"TnENEA_photo\" bytea)");
    }
    CVeskDBARowset1* created = nullptr;
    Check(g_session->OpenRowset(&created, "bench_photos", TARNDBA_UPDATABLE, 0) != 0, "OpenRowset");
    Ref<CVeskDBARowset1> rowset(created);
    std::vector<unsigned char> photo(kValueBytes);
    for (unsigned long i = 0; i < kValueBytes; ++i) photo[i] = static_cast<unsigned char>(i * 7);
    IStream* stream = SHCreateMemStream(photo.data(), kValueBytes);
    Check(rowset->AddNew() != 0 && rowset->SetColumn(1, 0L, 0) != 0 &&
              rowset->SetBLOBColumn(2, stream, kValueBytes, 0) != 0 && rowset->Update() != 0,
          "writing the photo");
    stream->Release();
    Execute(
        "INSERT INTO bench_photos SELECT i, (SELECT \"TnENEA_photo\" FROM bench_photos "
        "WHERE id = 0) FROM generate_series(1, " +
        std::to_string(kRows - 1) + ") AS i");
    Execute("INSERT INTO bench_no_photos SELECT i, NULL FROM generate_series(0, " +
            std::to_string(kRows - 1) + ") AS i");
}

// Every row's id, and with `withBlob` its BLOB's size as a stream gives it.
void ReadRows(benchmark::State& state, const char* table, bool withBlob) {
    const std::string select = std::string("SELECT id") + (withBlob ? ", \"TnENEA_photo\"" : "") +
                               " FROM " + table + " ORDER BY id";
    for (auto _ : state) {
        CVeskDBARowset1* created = nullptr;
        Check(g_session->OpenRowset(&created, select.c_str(), TARNDBA_READONLY, 0) != 0,
              "OpenRowset");
        Ref<CVeskDBARowset1> rowset(created);
        long long ids = 0;
        unsigned long long bytes = 0;
        int rows = 0;
        while (rowset->MoveNext() != 0 && rowset->IsEOF() == 0) {
            long id = 0;
            int isNull = 0;
            Check(rowset->GetColumn(1, id, isNull) != 0, "GetColumn");
            ids += id;
            ++rows;
            if (!withBlob) continue;
            ISequentialStream* stream = nullptr;
            unsigned long length = 0;
            Check(rowset->GetBLOBColumn(2, stream, isNull, length) != 0, "GetBLOBColumn");
            if (stream) stream->Release();
            bytes += length;
        }
        Check(rows == kRows, "row count");
        benchmark::DoNotOptimize(ids);
        benchmark::DoNotOptimize(bytes);
    }
}

std::string g_conninfo;

void DirectRead(benchmark::State& state, int format) {
    PGconn* connection = bench::PgConnect(g_conninfo);
    for (auto _ : state) {
        PGresult* rows =
            PQexecParams(connection, "SELECT id, \"TnENEA_photo\" FROM bench_photos ORDER BY id", 0,
                         nullptr, nullptr, nullptr, nullptr, format);
        Check(PQresultStatus(rows) == PGRES_TUPLES_OK && PQntuples(rows) == kRows, "SELECT");
        PQclear(rows);
    }
    PQfinish(connection);
}

template <class... Arguments>
void Register(const char* name, void (*pass)(benchmark::State&, Arguments...),
              Arguments... arguments) {
    benchmark::RegisterBenchmark(name, pass, arguments...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_conninfo = bench::PgConninfo();
    const std::string& server = g_conninfo;
    CTarnBpEncryptionKey key;
    Check(TarnBpGenerateEncryptionKey(key) != 0, "key generation");
    CTarnBaseClass* object = nullptr;
    Check(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object) != 0, "VeskDBACreateInstance");
    Ref<CVeskDBADataSource1> dataSource(static_cast<CVeskDBADataSource1*>(object));
    Check(dataSource->Open("PostgreSQL", server.c_str(), "", "", CVeskDBAEncryptionKey(key)) != 0,
          "Open");
    CVeskDBASession1* session = nullptr;
    Check(dataSource->CreateSession(&session) != 0, "CreateSession");
    g_session.reset(session);
    Fill();
    Register("Encrypted/WithoutColumn", ReadRows, "bench_photos", false);
    Register("Encrypted/WithColumn", ReadRows, "bench_photos", true);
    Register("Null/WithoutColumn", ReadRows, "bench_no_photos", false);
    Register("Null/WithColumn", ReadRows, "bench_no_photos", true);
    Register("Encrypted/DirectText", DirectRead, 0);
    Register("Encrypted/DirectBinary", DirectRead, 1);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("With the BLOB column against without it (median of %d runs of %d rows):\n",
                kRepetitions, kRows);
    reporter.PrintTimeRatio("1,000-byte encrypted values", "Encrypted/WithColumn",
                            "Encrypted/WithoutColumn", kGoal);
    reporter.PrintTimeRatio("NULLs", "Null/WithColumn", "Null/WithoutColumn", kGoal);
    double text = 0;
    double binary = 0;
    if (reporter.Ratio("Encrypted/WithColumn", "Encrypted/DirectText", text) &&
        reporter.Ratio("Encrypted/WithColumn", "Encrypted/DirectBinary", binary)) {
        std::printf(
            "  encrypted values against libpq's whole result: %.2fx of text, %.2fx of "
            "binary\n",
            text, binary);
    }
    g_session.reset();
    benchmark::Shutdown();
    return 0;
}
