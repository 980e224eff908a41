// Moves one 256 MiB file into an encrypted ("TnENEA_") and into a plain BLOB
// column of a SQLite database and back out into a file, beside the raw speed
// of AES-256-CBC on 1024-byte blocks, all in one run. Prints MB/s, the
// encrypted-to-plain ratios and how far each pass raised the peak memory.
//
// With VESKDBA_BENCH_POSTGRESQL (a libpq connection string) the columns are
// bytea columns of that PostgreSQL server instead, stored uncompressed as
// large BLOB columns should be there; bench/run-postgresql.sh starts a
// throwaway server for it.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VeskDBAccess/VeskDBAccess.h"

const char bench::kBenchmarkName[] = "BLOB benchmark";

namespace {

using bench::Check;
using bench::Ref;

constexpr unsigned long long kFileSize = 256ull << 20;
constexpr int kIterations = 3;
constexpr double kTargetRatio = 1.5;  // encrypted time over plain time
// Each column in a table of its own. A pass writes a new row (an INSERT binds
// the length as a zeroblob and streams the bytes in); an UPDATE of a row in
// SQLite rebuilds the whole record, BLOBs included, in memory.
struct BLOBColumn {
    const char* table;
    const char* name;
};
constexpr BLOBColumn kEncryptedColumn{"encrypted_blob", "TnENEA_Data"};
constexpr BLOBColumn kPlainColumn{"plain_blob", "Data"};

// --- Memory ------------------------------------------------------------------------

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// How far the peak resident size rises above the resident size at its start.
class PeakGrowth {
  public:
    PeakGrowth() {
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts VmHWM at VmRSS
        m_startKiB = StatusKiB("VmRSS");
    }
    double MiB() const { return (StatusKiB("VmHWM") - m_startKiB) / 1024.0; }

  private:
    long m_startKiB;
};

// --- The database ----------------------------------------------------------------

// A temporary directory with the input file and a database with a table for
// each column.
class Workspace {
  public:
    Workspace() {
        WriteInput();
        Open();
    }

    std::string input() const { return m_dir.PathOf("input.bin"); }
    std::string output() const { return m_dir.PathOf("output.bin"); }

    void Clear(const BLOBColumn& column) { Execute("DELETE FROM " + std::string(column.table)); }
    // Adds a row holding the input file in `column`; false when a step fails.
    bool Write(const BLOBColumn& column) {
        CVeskDBARowset1* rowset = nullptr;
        Check(m_session->OpenRowset(&rowset, column.table, TARNDBA_UPDATABLE, 0) != 0,
              "OpenRowset");
        Ref<CVeskDBARowset1> row(rowset);
        m_filled.insert(column.name);
        return row->AddNew() != 0 && row->SetBLOBColumn(column.name, input().c_str(), 0) != 0 &&
               row->Update() != 0;
    }
    // Writes the input file into `column` unless a pass did, for reads that run
    // on their own.
    void Fill(const BLOBColumn& column) {
        if (m_filled.count(column.name) != 0) return;
        Clear(column);
        Check(Write(column), "filling the column");
    }

    // The column's row, positioned on, read-only.
    Ref<CVeskDBARowset1> Row(const BLOBColumn& column) {
        CVeskDBARowset1* rowset = nullptr;
        Check(m_session->OpenRowset(&rowset, column.table, TARNDBA_READONLY, 0) != 0, "OpenRowset");
        Ref<CVeskDBARowset1> row(rowset);
        Check(row->MoveNext() != 0 && row->IsEOF() == 0, "MoveNext");
        return row;
    }

    void Execute(const std::string& sql) {
        CVeskDBACommand1* command = nullptr;
        Check(m_session->CreateCommand(&command) != 0, "CreateCommand");
        Ref<CVeskDBACommand1> run(command);
        Check(run->Execute(sql.c_str(), 0) != 0, sql.c_str());
    }

  private:
    // Bytes that neither the file system nor the database can shortcut.
    void WriteInput() {
        std::ofstream out(input(), std::ios::binary);
        std::vector<unsigned long long> chunk((1 << 20) / sizeof(unsigned long long));
        unsigned long long state = 0x9E3779B97F4A7C15ull;
        for (unsigned long long written = 0; written < kFileSize; written += 1 << 20) {
            for (auto& word : chunk) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            out.write(reinterpret_cast<const char*>(chunk.data()), 1 << 20);
        }
        Check(out.good(), "writing the input file");
    }
    void Open() {
        CTarnBpEncryptionKey key;
        Check(TarnBpGenerateEncryptionKey(key) != 0, "key generation");
        CTarnBaseClass* object = nullptr;
        VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object);
        m_dataSource.reset(static_cast<CVeskDBADataSource1*>(object));
        const char* server = std::getenv("VESKDBA_BENCH_POSTGRESQL");
        const bool onServer = server != nullptr && *server != '\0';
        const std::string file = m_dir.PathOf("bench.db");
        Check(
            m_dataSource->Open(onServer ? "PostgreSQL" : "SQLite", onServer ? server : file.c_str(),
                               "", "", CVeskDBAEncryptionKey(key)) != 0,
            "Open");
        CVeskDBASession1* session = nullptr;
        Check(m_dataSource->CreateSession(&session) != 0, "CreateSession");
        m_session.reset(session);
        for (const BLOBColumn& column : {kEncryptedColumn, kPlainColumn}) {
            const std::string table = column.table;
            if (!onServer) {
                Execute("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, " + column.name +
                        " BLOB)");
                continue;
            }
            Execute("DROP TABLE IF EXISTS " + table);
            Execute("CREATE TABLE " + table +
                    " (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, \"" + column.name +
                    "\" bytea)");
            Execute("ALTER TABLE " + table + " ALTER COLUMN \"" + column.name +
                    "\" SET STORAGE EXTERNAL");
        }
    }

    bench::TempDirectory m_dir{"veskdba-bench-"};  // declared first, so removed last
    std::set<std::string> m_filled;
    Ref<CVeskDBADataSource1> m_dataSource;
    Ref<CVeskDBASession1> m_session;
};

Workspace* g_workspace = nullptr;

// --- Passes -------------------------------------------------------------------------

void Finish(benchmark::State& state, const PeakGrowth& growth, unsigned long long bytesPerPass) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerPass));
    state.counters["peak_growth_MiB"] = growth.MiB();
}

void WriteFileIntoColumn(benchmark::State& state, const BLOBColumn* column) {
    const PeakGrowth growth;
    for (auto _ : state) {
        state.PauseTiming();
        g_workspace->Clear(*column);
        state.ResumeTiming();
        Check(g_workspace->Write(*column), "SetBLOBColumn");
    }
    Finish(state, growth, kFileSize);
}

void ReadColumnIntoFile(benchmark::State& state, const BLOBColumn* column) {
    g_workspace->Fill(*column);
    const PeakGrowth growth;
    for (auto _ : state) {
        Ref<CVeskDBARowset1> row = g_workspace->Row(*column);
        int isNull = 1;
        Check(row->GetBLOBColumn(column->name, g_workspace->output().c_str(), isNull) != 0 &&
                  isNull == 0,
              "GetBLOBColumn");
    }
    Check(std::filesystem::file_size(g_workspace->output()) == kFileSize, "the read-back size");
    Finish(state, growth, kFileSize);
}

// Each 1024-byte block on its own from the same initial vector, as the stored
// format uses the cipher; one context for the whole run.
void AesCbc1024(benchmark::State& state, bool encrypt) {
    constexpr int kBlocks = 1 << 14;  // 16 MiB a pass
    unsigned char key[32] = {1, 2, 3};
    unsigned char iv[16] = {4, 5, 6};
    std::vector<unsigned char> in(1024, 0x5A);
    std::vector<unsigned char> out(1024 + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Check(EVP_CipherInit_ex2(context, EVP_aes_256_cbc(), key, iv, encrypt ? 1 : 0, nullptr) == 1,
          "EVP_CipherInit_ex2");
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            int length = 0;
            EVP_CipherInit_ex2(context, nullptr, nullptr, iv, encrypt ? 1 : 0, nullptr);
            EVP_CipherUpdate(context, out.data(), &length, in.data(), 1024);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * 1024);
}

// --- Summary ---------------------------------------------------------------------------

// Keeps every run's bytes per second and peak growth, beside its time, for the
// summary.
class SummaryReporter : public bench::RatioReporter {
  public:
    struct Figures {
        double bytesPerSecond = 0;
        double peakGrowthMiB = 0;
    };
    std::map<std::string, Figures> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            Figures& f = figures[run.run_name.function_name];
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) f.bytesPerSecond = bytes->second;
            const auto peak = run.counters.find("peak_growth_MiB");
            if (peak != run.counters.end()) f.peakGrowthMiB = peak->second;
        }
    }

    void PrintSummary() const {
        std::printf("\n%-28s %10s %16s\n", "pass", "MB/s", "peak growth MiB");
        for (const auto& [name, f] : figures) {
            std::printf("%-28s %10.1f %16.2f\n", name.c_str(), f.bytesPerSecond / 1e6,
                        f.peakGrowthMiB);
        }
        PrintRatio("write", "BLOB/write/encrypted", "BLOB/write/plain");
        PrintRatio("read", "BLOB/read/encrypted", "BLOB/read/plain");
    }

  private:
    void PrintRatio(const char* what, const std::string& encrypted,
                    const std::string& plain) const {
        double ratio = 0;
        if (!Ratio(encrypted, plain, ratio)) return;
        std::printf("encrypted/plain %s time: %.2fx (target at most %.1fx) %s\n", what, ratio,
                    kTargetRatio, bench::Verdict(ratio, kTargetRatio));
    }
};

void Register() {
    const auto pass = [](const char* name, auto function, const BLOBColumn& column) {
        benchmark::RegisterBenchmark(name, function, &column)
            ->Iterations(kIterations)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    pass("BLOB/write/plain", WriteFileIntoColumn, kPlainColumn);
    pass("BLOB/write/encrypted", WriteFileIntoColumn, kEncryptedColumn);
    pass("BLOB/read/plain", ReadColumnIntoFile, kPlainColumn);
    pass("BLOB/read/encrypted", ReadColumnIntoFile, kEncryptedColumn);
    benchmark::RegisterBenchmark("AES-256-CBC/1024/encrypt", AesCbc1024, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AES-256-CBC/1024/decrypt", AesCbc1024, false)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    Register();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
