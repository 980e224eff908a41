// Writes rows into a PostgreSQL table through CTarnDBARowset (AddNew, four
// SetColumn, Update: an integer, a double and two strings of Japanese text),
// 100,000 rows in one transaction and 10,000 in autocommit, each beside libpq
// written by hand doing the same work: one INSERT prepared for the pass and
// executed for every row with the values as text, the strings converted from
// code page 932 to UTF-8 by iconv, as the library converts them. Prints the
// ratios of time, all from the same run.
//
// --benchmark_enable_random_interleaving=true runs the passes in turns, so
// that a change of the machine's load weighs on all of them.
//
// The server is named by VESKDBA_BENCH_POSTGRESQL, a libpq connection string;
// bench/run-postgresql.sh starts a throwaway one and runs a benchmark on it.
#include <libpq-fe.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "PgBenchConnection.h"
#include "RowWriteRows.h"
#include "tarn/dbaccess/TarnDBAccess.h"

const char bench::kBenchmarkName[] = "PostgreSQL row write benchmark";

namespace {

using bench::Check;
using bench::Ref;
using bench::RowValues;

constexpr int kTransactionRows = bench::kWrittenRows;
// Each row commits on its own: fewer, for a run of a few minutes.
constexpr int kAutocommitRows = 10000;
constexpr double kTargetRatio = 1.3;

constexpr char kTable[] = "bench_writes";

std::string g_conninfo;

// The table of a pass, made anew before it; one connection of libpq's own
// lays it and counts what a pass wrote.
class Workspace {
  public:
    Workspace() : m_connection(bench::PgConnect(g_conninfo)) {}
    ~Workspace() { PQfinish(m_connection); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    void FreshTable() {
        bench::PgRun(m_connection, "DROP TABLE IF EXISTS bench_writes");
        bench::PgRun(m_connection,
                     "CREATE TABLE bench_writes (id serial PRIMARY KEY, amount integer, "
                     "ratio double precision, name varchar(60), note varchar(200))");
    }

    // Every row is there, the last one with its note.
    void CheckRows(int rows) {
        PGresult* result = PQexec(m_connection,
                                  "SELECT count(*), (SELECT note FROM bench_writes ORDER BY id "
                                  "DESC LIMIT 1) FROM bench_writes");
        Check(PQresultStatus(result) == PGRES_TUPLES_OK, "counting the rows");
        const bool all = std::to_string(rows) == PQgetvalue(result, 0, 0);
        std::string last;
        bench::Iconv toCp932("CP932", "UTF-8");
        const bool converted =
            toCp932.Convert(PQgetvalue(result, 0, 1), PQgetlength(result, 0, 1), last);
        PQclear(result);
        Check(all, "every row written");
        RowValues texts;
        texts.Make(rows - 1);
        Check(converted && last == texts.note, "the last note read back");
    }

  private:
    PGconn* m_connection;
};

Workspace* g_workspace = nullptr;

// --- Passes ---------------------------------------------------------------------------

// The floor: the INSERT prepared once, executed for every row with its
// values as text.
void Floor(benchmark::State& state, bool inTransaction, int rows) {
    PGconn* connection = bench::PgConnect(g_conninfo);
    bench::Iconv toUtf8("UTF-8", "CP932");
    RowValues texts;
    char amount[24];
    char ratio[32];
    std::string name;
    std::string note;
    for (auto _ : state) {
        state.PauseTiming();
        g_workspace->FreshTable();
        state.ResumeTiming();
        if (inTransaction) bench::PgRun(connection, "BEGIN");
        PGresult* prepared = PQprepare(connection, "bench_insert",
                                       "INSERT INTO bench_writes (amount, ratio, name, note) "
                                       "VALUES ($1, $2, $3, $4)",
                                       0, nullptr);
        Check(PQresultStatus(prepared) == PGRES_COMMAND_OK, "PQprepare");
        PQclear(prepared);
        for (int row = 0; row < rows; ++row) {
            texts.Make(row);
            *std::to_chars(amount, amount + sizeof amount - 1, texts.amount).ptr = '\0';
            *std::to_chars(ratio, ratio + sizeof ratio - 1, texts.ratio).ptr = '\0';
            Check(toUtf8.Convert(texts.name, std::strlen(texts.name), name) &&
                      toUtf8.Convert(texts.note, std::strlen(texts.note), note),
                  "conversion");
            const char* values[] = {amount, ratio, name.c_str(), note.c_str()};
            PGresult* inserted =
                PQexecPrepared(connection, "bench_insert", 4, values, nullptr, nullptr, 0);
            Check(PQresultStatus(inserted) == PGRES_COMMAND_OK, "INSERT");
            PQclear(inserted);
        }
        bench::PgRun(connection, "DEALLOCATE bench_insert");
        if (inTransaction) bench::PgRun(connection, "COMMIT");
    }
    PQfinish(connection);
    g_workspace->CheckRows(rows);
}

// Through a rowset over the table, as a caller writes rows.
void ThroughRowset(benchmark::State& state, bool inTransaction, int rows) {
    CTarnBaseClass* created = nullptr;
    Check(TarnDBACreateInstance(CIDDBA_DATASOURCE, &created) != 0, "factory");
    Ref<CTarnDBADataSource> source(static_cast<CTarnDBADataSource*>(created));
    Check(source->Open("PostgreSQL", g_conninfo.c_str(), "", "") != 0, "Open");
    CTarnDBASession* opened = nullptr;
    Check(source->CreateSession(&opened) != 0, "CreateSession");
    Ref<CTarnDBASession> session(opened);
    RowValues texts;
    for (auto _ : state) {
        state.PauseTiming();
        g_workspace->FreshTable();
        state.ResumeTiming();
        if (inTransaction) Check(session->StartTransaction() != 0, "StartTransaction");
        {
            CTarnDBARowset* rowset = nullptr;
            Check(session->OpenRowset(&rowset, kTable, TARNDBA_UPDATABLE, 0) != 0, "OpenRowset");
            Ref<CTarnDBARowset> written(rowset);
            for (int row = 0; row < rows; ++row) {
                texts.Make(row);
                Check(written->AddNew() != 0 && written->SetColumn(2ul, texts.amount, 0) != 0 &&
                          written->SetColumn(3ul, texts.ratio, 0) != 0 &&
                          written->SetColumn(4ul, texts.name, 0) != 0 &&
                          written->SetColumn(5ul, texts.note, 0) != 0 && written->Update() != 0,
                      "writing a row");
            }
        }
        if (inTransaction) Check(session->Commit() != 0, "Commit");
    }
    g_workspace->CheckRows(rows);
}

// --- Summary --------------------------------------------------------------------------

void PrintSummary(const bench::RatioReporter& reporter) {
    bench::PrintRowRates(reporter, {"transaction/libpq", "transaction/tarn"}, kTransactionRows);
    bench::PrintRowRates(reporter, {"autocommit/libpq", "autocommit/tarn"}, kAutocommitRows);
    std::printf("\nmedian time over prepared per-row libpq:\n");
    reporter.PrintTimeRatio("in one transaction, CTarnDBARowset", "transaction/tarn",
                            "transaction/libpq", kTargetRatio);
    reporter.PrintTimeRatio("in autocommit, CTarnDBARowset", "autocommit/tarn", "autocommit/libpq",
                            kTargetRatio);
}

void Register() {
    bench::RegisterRowPass("transaction/libpq",
                           [](benchmark::State& s) { Floor(s, true, kTransactionRows); });
    bench::RegisterRowPass("transaction/tarn",
                           [](benchmark::State& s) { ThroughRowset(s, true, kTransactionRows); });
    bench::RegisterRowPass("autocommit/libpq",
                           [](benchmark::State& s) { Floor(s, false, kAutocommitRows); });
    bench::RegisterRowPass("autocommit/tarn",
                           [](benchmark::State& s) { ThroughRowset(s, false, kAutocommitRows); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_conninfo = bench::PgConninfo();
    Workspace workspace;
    g_workspace = &workspace;
    Register();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
