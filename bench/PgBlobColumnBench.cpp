// Reads `SELECT id, "TnENEA_photo"` over the rows of a PostgreSQL table
// through CVeskDBARowset1, as `veskdba query --blobs size` reads it: each
// row's id, and each BLOB's plain size from its stream. The same SELECT
// without the BLOB column, through the same rowset in the same run, is the
// baseline. The BLOBs are values encrypted by the library (1,000 bytes over
// 100,000 rows, 8 KiB over 10,000 and 256 KiB over 1,000), or NULLs. Prints
// each ratio, and beside them the library's read of the 1,000-byte values
// against libpq's one PQexecParams of the same SELECT, its result whole in
// text (as the rowset fetches) and in binary: what moving the values costs
// whoever reads them.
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
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;

Ref<CVeskDBASession1> g_session;

void Execute(const std::string& sql) {
    CVeskDBACommand1* created = nullptr;
    Check(g_session->CreateCommand(&created) != 0, "CreateCommand");
    Ref<CVeskDBACommand1> command(created);
    Check(command->Execute(sql.c_str(), 0) != 0, sql.c_str());
}

// A table of photos: its name in the passes, its rows, and the plain bytes
// of each photo (none for NULLs).
struct Photos {
    const char* name;
    const char* table;
    int rows;
    unsigned long valueBytes;
};

constexpr Photos kPhotoTables[] = {
    {"Null", "bench_no_photos", kRows, 0},
    {"Encrypted1000B", "bench_photos", kRows, 1000},
    {"Encrypted8KiB", "bench_photos_8k", 10000, 8ul << 10},
    {"Encrypted256KiB", "bench_photos_256k", 1000, 256ul << 10},
};

void CreateTable(const Photos& photos) {
    Execute(std::string("DROP TABLE IF EXISTS ") + photos.table);
    Execute(std::string("CREATE TABLE ") + photos.table +
            " (id integer PRIMARY KEY, \"TnENEA_photo\" bytea)");
}

// Row 0 gets an encrypted value through the library; the server copies it
// into the other rows, which the reads cannot tell from values of their own.
void Fill(const Photos& photos) {
    CreateTable(photos);
    const std::string table = photos.table;
    if (photos.valueBytes == 0) {
        Execute("INSERT INTO " + table + " SELECT i, NULL FROM generate_series(0, " +
                std::to_string(photos.rows - 1) + ") AS i");
        return;
    }
    CVeskDBARowset1* created = nullptr;
    Check(g_session->OpenRowset(&created, photos.table, TARNDBA_UPDATABLE, 0) != 0, "OpenRowset");
    Ref<CVeskDBARowset1> rowset(created);
    std::vector<unsigned char> photo(photos.valueBytes);
    for (unsigned long i = 0; i < photos.valueBytes; ++i) {
        photo[i] = static_cast<unsigned char>(i * 7);
    }
    IStream* stream = SHCreateMemStream(photo.data(), static_cast<UINT>(photo.size()));
    Check(rowset->AddNew() != 0 && rowset->SetColumn(1, 0L, 0) != 0 &&
              rowset->SetBLOBColumn(2, stream, photos.valueBytes, 0) != 0 && rowset->Update() != 0,
          "writing the photo");
    stream->Release();
    Execute("INSERT INTO " + table + " SELECT i, (SELECT \"TnENEA_photo\" FROM " + table +
            " WHERE id = 0) FROM generate_series(1, " + std::to_string(photos.rows - 1) + ") AS i");
}

// Every row's id, and with `withBlob` its BLOB's size as a stream gives it.
void ReadRows(benchmark::State& state, const Photos* photos, bool withBlob) {
    const char* table = photos->table;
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
        Check(rows == photos->rows, "row count");
        benchmark::DoNotOptimize(ids);
        benchmark::DoNotOptimize(bytes);
    }
}

std::string g_conninfo;

// libpq's one PQexecParams of `select` over the rows of `photos`, its result
// whole in `format`.
void DirectRead(benchmark::State& state, const Photos* photos, std::string select, int format) {
    PGconn* connection = bench::PgConnect(g_conninfo);
    for (auto _ : state) {
        PGresult* rows =
            PQexecParams(connection, select.c_str(), 0, nullptr, nullptr, nullptr, nullptr, format);
        Check(PQresultStatus(rows) == PGRES_TUPLES_OK && PQntuples(rows) == photos->rows, "SELECT");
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
    for (const Photos& photos : kPhotoTables) {
        Fill(photos);
        const std::string name = photos.name;
        Register((name + "/WithoutColumn").c_str(), ReadRows, &photos, false);
        Register((name + "/WithColumn").c_str(), ReadRows, &photos, true);
    }
    const Photos* small = &kPhotoTables[1];
    const std::string whole = "SELECT id, \"TnENEA_photo\" FROM bench_photos ORDER BY id";
    Register("Encrypted1000B/DirectText", DirectRead, small, whole, 0);
    Register("Encrypted1000B/DirectBinary", DirectRead, small, whole, 1);
    // What the server spends to give each value's length and frame header.
    for (const Photos& photos : kPhotoTables) {
        if (photos.valueBytes <= 2048) continue;
        const std::string name = photos.name;
        Register(
            (name + "/DirectHead").c_str(), DirectRead, &photos,
            std::string("SELECT id, octet_length(\"TnENEA_photo\"), substring(\"TnENEA_photo\" "
                        "FROM 1 FOR 64) FROM ") +
                photos.table + " ORDER BY id",
            0);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("With the BLOB column against without it (median of %d runs):\n", kRepetitions);
    for (const Photos& photos : kPhotoTables) {
        const std::string name = photos.name;
        const std::string what = name + " over " + std::to_string(photos.rows) + " rows";
        reporter.PrintTimeRatio(what.c_str(), name + "/WithColumn", name + "/WithoutColumn", kGoal);
        double head = 0;
        double ids = 0;
        if (reporter.Ratio(name + "/DirectHead", name + "/WithoutColumn", head) &&
            reporter.Ratio(name + "/WithColumn", name + "/DirectHead", ids)) {
            std::printf(
                "    libpq's SELECT of each value's length and first 64 bytes takes %.2fx of the "
                "SELECT without the column; the library %.2fx of libpq's\n",
                head, ids);
        }
    }
    double text = 0;
    double binary = 0;
    if (reporter.Ratio("Encrypted1000B/WithColumn", "Encrypted1000B/DirectText", text) &&
        reporter.Ratio("Encrypted1000B/WithColumn", "Encrypted1000B/DirectBinary", binary)) {
        std::printf(
            "  1,000-byte values against libpq's whole result: %.2fx of text, %.2fx of "
            "binary\n",
            text, binary);
    }
    g_session.reset();
    benchmark::Shutdown();
    return 0;
}
