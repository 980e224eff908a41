// Rekeys the rows of a PostgreSQL table (an integer key, two encrypted text
// columns, a plain one) in batches of 10,000: through `veskdba rekey --batch
// 10000`, and, in the same run, by a libpq program written for the job, which
// reads each batch's rows in one query FOR UPDATE, decrypts and encrypts
// their texts with the same cipher, writes them back with one UPDATE from
// arrays, and records how far it got, each batch in one transaction. Prints
// the tool's speed as a share of the program's.
//
// 200,000 rows; VESKDBA_BENCH_REKEY_ROWS sets another number. The server is
// named by VESKDBA_BENCH_POSTGRESQL; bench/run-postgresql.sh starts one. With
// VESKDBA_BENCH_RTT_MS both go through a proxy that delays each direction by
// half that round-trip time, and the round trips of each are counted.
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <VeskDBAccess.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LatencyProxy.h"

const char bench::kBenchmarkName[] = "PostgreSQL rekey benchmark";

namespace {

using bench::Check;

constexpr long kBatchRows = 10000;
constexpr char kToolTable[] = "bench_rekey_tool";
constexpr char kDirectTable[] = "bench_rekey_direct";

struct Setup {
    std::string conninfo;
    std::unique_ptr<bench::LatencyProxy> proxy;  // when a round-trip time is set
    // Round trips of the last pass of each.
    unsigned long long toolRoundTrips = 0;
    unsigned long long directRoundTrips = 0;
    long rows = 200000;
    CTarnBpEncryptionKey keys[2];
    std::string keyFiles[2];
};
Setup g_setup;

long RowsFromEnvironment() {
    const char* text = std::getenv("VESKDBA_BENCH_REKEY_ROWS");
    if (text == nullptr || *text == '\0') return 200000;
    const long rows = std::strtol(text, nullptr, 10);
    Check(rows > 0, "VESKDBA_BENCH_REKEY_ROWS");
    return rows;
}

PGconn* Connect() {
    PGconn* connection = PQconnectdb(g_setup.conninfo.c_str());
    Check(PQstatus(connection) == CONNECTION_OK, "connect");
    return connection;
}

PGresult* Run(PGconn* connection, const std::string& sql, const std::vector<std::string>& values,
              const char* what) {
    std::vector<const char*> pointers;
    for (const std::string& value : values) pointers.push_back(value.c_str());
    PGresult* result = PQexecParams(connection, sql.c_str(), static_cast<int>(pointers.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(connection));
    }
    Check(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK, what);
    return result;
}

void Run(PGconn* connection, const std::string& sql) {
    PQclear(Run(connection, sql, {}, sql.c_str()));
}

std::string Encrypt(const std::string& plain, const CTarnBpEncryptionKey& key) {
    CString stored;
    Check(TarnBpStringEncodeEA(CString(plain.c_str()), key, stored) != 0, "encrypt");
    return stored.str();
}

// A key of 32 fixed bytes, and the key file the tool reads it from.
void MakeKey(int index, const bench::TempDirectory& directory) {
    unsigned char bytes[32];
    std::string hex;
    for (int i = 0; i < 32; ++i) {
        bytes[i] = static_cast<unsigned char>(0x21 * (index + 1) + i);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        hex += digits;
    }
    Check(TarnBpCreateEncryptionKey(bytes, sizeof bytes, g_setup.keys[index]) != 0, "key");
    g_setup.keyFiles[index] = directory.PathOf("key" + std::to_string(index));
    std::FILE* file = std::fopen(g_setup.keyFiles[index].c_str(), "w");
    Check(file != nullptr && std::fprintf(file, "%s\n", hex.c_str()) > 0 && std::fclose(file) == 0,
          "key file");
    Check(chmod(g_setup.keyFiles[index].c_str(), 0600) == 0, "chmod");
}

// The rows, their texts under the first key, copied in.
void Fill(PGconn* connection, const char* table) {
    Run(connection, std::string("DROP TABLE IF EXISTS ") + table);
    Run(connection, std::string("CREATE TABLE ") + table +
                        " (id integer PRIMARY KEY, \"TnENEA_name\" varchar(200), "
                        "\"TnENEA_note\" text, amount integer)");
    PGresult* copy = PQexec(connection, (std::string("COPY ") + table + " FROM STDIN").c_str());
    Check(PQresultStatus(copy) == PGRES_COPY_IN, "COPY");
    PQclear(copy);
    std::string lines;
    for (long id = 1; id <= g_setup.rows; ++id) {
        lines += std::to_string(id) + "\t" +
                 Encrypt("customer " + std::to_string(id), g_setup.keys[0]) + "\t" +
                 Encrypt("a note of thirty-two characters", g_setup.keys[0]) + "\t" +
                 std::to_string(id % 1000) + "\n";
        if (lines.size() > (1 << 20) || id == g_setup.rows) {
            Check(PQputCopyData(connection, lines.data(), static_cast<int>(lines.size())) == 1,
                  "COPY data");
            lines.clear();
        }
    }
    Check(PQputCopyEnd(connection, nullptr) == 1, "COPY end");
    PGresult* result = PQgetResult(connection);
    Check(PQresultStatus(result) == PGRES_COMMAND_OK, "COPY");
    PQclear(result);
    Run(connection, std::string("VACUUM ANALYZE ") + table);
}

// Each pass moves the table from the key it is under to the other one.
int g_toolKey = 0;
int g_directKey = 0;

unsigned long long RoundTrips() { return g_setup.proxy ? g_setup.proxy->RoundTrips() : 0; }

void ThroughTool(benchmark::State& state) {
    for (auto _ : state) {
        const unsigned long long before = RoundTrips();
        const pid_t child = fork();
        Check(child >= 0, "fork");
        if (child == 0) {
            // Its counts would break up the report.
            std::freopen("/dev/null", "w", stdout);
            const std::string batch = std::to_string(kBatchRows);
            execl(VESKDBA_TOOL_PATH, "veskdba", "rekey", "--provider", "PostgreSQL", "--connect",
                  g_setup.conninfo.c_str(), kToolTable, "--old-key",
                  g_setup.keyFiles[g_toolKey].c_str(), "--new-key",
                  g_setup.keyFiles[1 - g_toolKey].c_str(), "--batch", batch.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        Check(waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
              "veskdba rekey");
        g_setup.toolRoundTrips = RoundTrips() - before;
        g_toolKey = 1 - g_toolKey;
    }
}

// An array of texts as the server reads it: base64 needs no quotes.
void AddToArray(std::string& array, const std::string& element) {
    array += array.size() == 1 ? "" : ",";
    array += element;
}

// One batch in its transaction: false once no rows are left.
bool RekeyBatch(PGconn* connection, long& after, const CTarnBpEncryptionKey& oldKey,
                const CTarnBpEncryptionKey& newKey) {
    const std::string table = kDirectTable;
    Run(connection, "BEGIN");
    PGresult* rows =
        Run(connection,
            "SELECT id, \"TnENEA_name\", \"TnENEA_note\" FROM " + table +
                " WHERE id > $1 ORDER BY id LIMIT " + std::to_string(kBatchRows) + " FOR UPDATE",
            {std::to_string(after)}, "SELECT");
    const int count = PQntuples(rows);
    std::string ids = "{";
    std::string names = "{";
    std::string notes = "{";
    for (int row = 0; row < count; ++row) {
        AddToArray(ids, PQgetvalue(rows, row, 0));
        for (int column = 1; column <= 2; ++column) {
            CString plain;
            Check(TarnBpStringDecodeEA(CString(PQgetvalue(rows, row, column)), oldKey, plain) != 0,
                  "decrypt");
            AddToArray(column == 1 ? names : notes, Encrypt(plain.str(), newKey));
        }
    }
    if (count > 0) after = std::atol(PQgetvalue(rows, count - 1, 0));
    PQclear(rows);
    if (count > 0) {
        PQclear(Run(connection,
                    "UPDATE " + table +
                        " AS t SET \"TnENEA_name\" = u.name, \"TnENEA_note\" = u.note FROM "
                        "unnest($1::integer[], $2::text[], $3::text[]) AS u(id, name, note) "
                        "WHERE t.id = u.id",
                    {ids + "}", names + "}", notes + "}"}, "UPDATE"));
        PQclear(Run(connection,
                    "INSERT INTO bench_rekey_progress VALUES ($1, $2) ON CONFLICT (name) DO "
                    "UPDATE SET last_key = excluded.last_key",
                    {table, std::to_string(after)}, "progress"));
    } else {
        Run(connection, "DELETE FROM bench_rekey_progress");
    }
    Run(connection, "COMMIT");
    return count == kBatchRows;
}

void Direct(benchmark::State& state) {
    PGconn* connection = Connect();
    Run(connection,
        "CREATE TABLE IF NOT EXISTS bench_rekey_progress (name text PRIMARY KEY, last_key "
        "integer)");
    for (auto _ : state) {
        const unsigned long long before = RoundTrips();
        long after = 0;
        while (RekeyBatch(connection, after, g_setup.keys[g_directKey],
                          g_setup.keys[1 - g_directKey])) {
        }
        g_setup.directRoundTrips = RoundTrips() - before;
        g_directKey = 1 - g_directKey;
    }
    PQfinish(connection);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* conninfo = std::getenv("VESKDBA_BENCH_POSTGRESQL");
    Check(conninfo != nullptr && *conninfo != '\0', "VESKDBA_BENCH_POSTGRESQL");
    g_setup.conninfo = conninfo;
    g_setup.rows = RowsFromEnvironment();
    const bench::TempDirectory directory("veskdba-rekey-bench-");
    MakeKey(0, directory);
    MakeKey(1, directory);
    PGconn* connection = Connect();
    Fill(connection, kToolTable);
    Fill(connection, kDirectTable);
    PQfinish(connection);
    g_setup.proxy = bench::LatencyProxyFromEnvironment(g_setup.conninfo);
    if (g_setup.proxy) g_setup.conninfo = g_setup.proxy->Conninfo(g_setup.conninfo);

    benchmark::RegisterBenchmark("RekeyDirectlyOnLibpq", Direct)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("RekeyThroughTool", ThroughTool)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kSecond);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* rtt = std::getenv("VESKDBA_BENCH_RTT_MS");
    std::printf("\n%ld rows in batches of %ld, round-trip time %s ms:\n", g_setup.rows, kBatchRows,
                g_setup.proxy ? rtt : "(no proxy)");
    if (g_setup.proxy) {
        const double batches = static_cast<double>(g_setup.rows) / kBatchRows;
        std::printf("  round trips a batch: tool %.1f, libpq program %.1f\n",
                    g_setup.toolRoundTrips / batches, g_setup.directRoundTrips / batches);
    }
    reporter.PrintSpeedShare("rekey --batch against libpq", "RekeyThroughTool",
                             "RekeyDirectlyOnLibpq", 0.25);
    benchmark::Shutdown();
    return 0;
}
