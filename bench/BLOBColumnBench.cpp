// Moves one 256 MiB file into an encrypted ("TnENEA_") and into a plain BLOB
// column of a SQLite database and back out into a file through
// CVeskDBARowset1 and, in the same run, does the same work by hand: sqlite3
// incremental BLOB I/O in 64 KiB pieces, read() and write() on the files,
// fsync, and for the encrypted format AES-256-CBC through EVP, keyed once.
// Prints MB/s, how far each pass raised the peak memory, and each pass of the
// library against its floor.
//
// With VESKDBA_BENCH_POSTGRESQL (a libpq connection string) the columns are
// bytea columns of that PostgreSQL server instead, stored uncompressed as
// large BLOB columns should be there; bench/run-postgresql.sh starts a
// throwaway server for it. The floors are SQLite's and do not run there.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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
constexpr int kRepetitions = 5;       // the median of them counts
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
// What the floors write, in the same forms.
constexpr BLOBColumn kFloorEncryptedColumn{"floor_encrypted_blob", "Data"};
constexpr BLOBColumn kFloorPlainColumn{"floor_plain_blob", "Data"};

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
    std::string database() const { return m_dir.PathOf("bench.db"); }
    bool onServer() const { return m_onServer; }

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
        m_onServer = server != nullptr && *server != '\0';
        const std::string file = database();
        Check(m_dataSource->Open(m_onServer ? "PostgreSQL" : "SQLite",
                                 m_onServer ? server : file.c_str(), "", "",
                                 CVeskDBAEncryptionKey(key)) != 0,
              "Open");
        CVeskDBASession1* session = nullptr;
        Check(m_dataSource->CreateSession(&session) != 0, "CreateSession");
        m_session.reset(session);
        if (!m_onServer) {
            for (const BLOBColumn& column :
                 {kEncryptedColumn, kPlainColumn, kFloorEncryptedColumn, kFloorPlainColumn}) {
                Execute("CREATE TABLE " + std::string(column.table) + " (id INTEGER PRIMARY KEY, " +
                        column.name + " BLOB)");
            }
            return;
        }
        for (const BLOBColumn& column : {kEncryptedColumn, kPlainColumn}) {
            const std::string table = column.table;
            Execute("DROP TABLE IF EXISTS " + table);
            Execute("CREATE TABLE " + table +
                    " (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, \"" + column.name +
                    "\" bytea)");
            Execute("ALTER TABLE " + table + " ALTER COLUMN \"" + column.name +
                    "\" SET STORAGE EXTERNAL");
        }
    }

    bench::TempDirectory m_dir{"veskdba-bench-"};  // declared first, so removed last
    bool m_onServer = false;
    std::set<std::string> m_filled;
    Ref<CVeskDBADataSource1> m_dataSource;
    Ref<CVeskDBASession1> m_session;
};

Workspace* g_workspace = nullptr;

// --- Passes through the library ------------------------------------------------------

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

// --- The floors: the same work by hand --------------------------------------------------

// Bytes per sqlite3_blob_read/write and per read()/write() of a file.
constexpr std::size_t kPieceLength = 64 * 1024;
// The stored format: a frame of type byte, plain length and initial vector,
// then each chunk of 1023 plain bytes encrypted on its own to 1024.
constexpr std::size_t kFrameLength = 21;
constexpr std::size_t kPlainChunkLength = 1023;
constexpr std::size_t kUnitLength = 1024;
constexpr std::size_t kPlainPieceLength = kPieceLength / kUnitLength * kPlainChunkLength;
constexpr std::size_t kIVLength = 16;

// AES-256-CBC with PKCS#7 padding, one context keyed once, every unit from
// the same initial vector as the stored format has it.
class UnitCipher {
  public:
    explicit UnitCipher(bool encrypt) : m_encrypt(encrypt ? 1 : 0) {
        const unsigned char key[32] = {1, 2, 3};
        Check(RAND_bytes(m_iv, sizeof m_iv) == 1, "RAND_bytes");
        Check(m_context != nullptr && EVP_CipherInit_ex2(m_context, EVP_aes_256_cbc(), key, nullptr,
                                                         m_encrypt, nullptr) == 1,
              "EVP_CipherInit_ex2");
    }
    ~UnitCipher() { EVP_CIPHER_CTX_free(m_context); }
    UnitCipher(const UnitCipher&) = delete;
    UnitCipher& operator=(const UnitCipher&) = delete;

    const unsigned char* iv() const { return m_iv; }
    void SetIv(const unsigned char* iv) { std::copy(iv, iv + kIVLength, m_iv); }

    // Encrypts or decrypts one unit of `length` bytes into `out`; the count
    // it gives.
    std::size_t Unit(const unsigned char* in, std::size_t length, unsigned char* out) {
        int updated = 0;
        int finished = 0;
        Check(EVP_CipherInit_ex2(m_context, nullptr, nullptr, m_iv, m_encrypt, nullptr) == 1 &&
                  EVP_CipherUpdate(m_context, out, &updated, in, static_cast<int>(length)) == 1 &&
                  EVP_CipherFinal_ex(m_context, out + updated, &finished) == 1,
              "AES-256-CBC");
        return static_cast<std::size_t>(updated + finished);
    }
    // Every unit of `in` in turn, `unitLength` bytes each but the last; the
    // count placed in `out`.
    std::size_t Units(const unsigned char* in, std::size_t length, std::size_t unitLength,
                      unsigned char* out) {
        std::size_t placed = 0;
        for (std::size_t at = 0; at < length; at += unitLength) {
            placed += Unit(in + at, std::min(unitLength, length - at), out + placed);
        }
        return placed;
    }

  private:
    EVP_CIPHER_CTX* m_context = EVP_CIPHER_CTX_new();
    int m_encrypt;
    unsigned char m_iv[kIVLength];
};

std::size_t StoredSize(unsigned long long plainLength) {
    const std::size_t tail = plainLength % kPlainChunkLength;
    return kFrameLength + plainLength / kPlainChunkLength * kUnitLength +
           (tail == 0 ? 0 : (tail / 16 + 1) * 16);
}

// The benchmark's database on a connection of its own, as a caller of
// sqlite3 would use it.
class RawDatabase {
  public:
    RawDatabase() {
        Check(sqlite3_open_v2(g_workspace->database().c_str(), &m_db, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK,
              "sqlite3_open_v2");
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void Execute(const char* sql) {
        Check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    // A new row of `column` holding `length` zero bytes.
    sqlite3_int64 InsertZeroBlob(const BLOBColumn& column, std::size_t length) {
        const std::string sql =
            std::string("INSERT INTO ") + column.table + " (" + column.name + ") VALUES (?1)";
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK &&
                  sqlite3_bind_zeroblob64(insert, 1, length) == SQLITE_OK &&
                  sqlite3_step(insert) == SQLITE_DONE,
              "INSERT");
        sqlite3_finalize(insert);
        return sqlite3_last_insert_rowid(m_db);
    }
    // The rowid of the column's row; 0 while it has none.
    sqlite3_int64 FirstRowid(const BLOBColumn& column) {
        const std::string sql = std::string("SELECT id FROM ") + column.table + " LIMIT 1";
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK, "SELECT");
        const int rc = sqlite3_step(select);
        Check(rc == SQLITE_ROW || rc == SQLITE_DONE, "SELECT");
        const sqlite3_int64 rowid = rc == SQLITE_ROW ? sqlite3_column_int64(select, 0) : 0;
        sqlite3_finalize(select);
        return rowid;
    }
    sqlite3_blob* OpenBlob(const BLOBColumn& column, sqlite3_int64 rowid, bool write) {
        sqlite3_blob* blob = nullptr;
        Check(sqlite3_blob_open(m_db, "main", column.table, column.name, rowid, write ? 1 : 0,
                                &blob) == SQLITE_OK,
              "sqlite3_blob_open");
        return blob;
    }

  private:
    sqlite3* m_db = nullptr;
};

std::size_t ReadFile(int fd, unsigned char* buffer, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, buffer + got, length - got);
        Check(n >= 0, "read");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void WriteFile(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        Check(n > 0, "write");
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void PutFrame(unsigned char* frame, const UnitCipher& cipher) {
    frame[0] = 1;
    for (int i = 0; i < 4; ++i)
        frame[1 + i] = static_cast<unsigned char>(kFileSize >> (24 - 8 * i));
    std::copy(cipher.iv(), cipher.iv() + kIVLength, frame + 5);
}

// Floors keep their values in tables of their own, the encrypted one in the
// stored format.
bool IsEncrypted(const BLOBColumn& column) { return &column == &kFloorEncryptedColumn; }

// The input file into a new row, in one transaction, piece by piece through
// incremental BLOB I/O; encrypted, the frame first and then every piece of
// 64 chunks encrypted into 64 units.
void WriteByHand(RawDatabase& db, const BLOBColumn& column) {
    const bool encrypted = IsEncrypted(column);
    UnitCipher cipher(true);
    std::vector<unsigned char> plain(kPieceLength);
    std::vector<unsigned char> stored(kPieceLength + kUnitLength);
    const int in = ::open(g_workspace->input().c_str(), O_RDONLY | O_CLOEXEC);
    Check(in >= 0, "open");
    db.Execute("BEGIN");
    sqlite3_blob* blob = db.OpenBlob(
        column, db.InsertZeroBlob(column, encrypted ? StoredSize(kFileSize) : kFileSize), true);
    int offset = 0;
    if (encrypted) {
        PutFrame(stored.data(), cipher);
        Check(sqlite3_blob_write(blob, stored.data(), kFrameLength, 0) == SQLITE_OK,
              "sqlite3_blob_write");
        offset = kFrameLength;
    }
    for (;;) {
        const std::size_t got =
            ReadFile(in, plain.data(), encrypted ? kPlainPieceLength : kPieceLength);
        if (got == 0) break;
        const unsigned char* piece = plain.data();
        std::size_t length = got;
        if (encrypted) {
            length = cipher.Units(plain.data(), got, kPlainChunkLength, stored.data());
            piece = stored.data();
        }
        Check(sqlite3_blob_write(blob, piece, static_cast<int>(length), offset) == SQLITE_OK,
              "sqlite3_blob_write");
        offset += static_cast<int>(length);
    }
    Check(sqlite3_blob_close(blob) == SQLITE_OK, "sqlite3_blob_close");
    db.Execute("COMMIT");
    ::close(in);
}

// The row's value into a new file piece by piece, synchronised; encrypted,
// the initial vector from the frame and every unit decrypted on its own.
void ReadByHand(RawDatabase& db, const BLOBColumn& column, const std::string& output) {
    const bool encrypted = IsEncrypted(column);
    UnitCipher cipher(false);
    std::vector<unsigned char> stored(kPieceLength);
    std::vector<unsigned char> plain(kPieceLength);
    sqlite3_blob* blob = db.OpenBlob(column, db.FirstRowid(column), false);
    const int size = sqlite3_blob_bytes(blob);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(out >= 0, "open");
    int offset = 0;
    if (encrypted) {
        Check(sqlite3_blob_read(blob, stored.data(), kFrameLength, 0) == SQLITE_OK,
              "sqlite3_blob_read");
        cipher.SetIv(stored.data() + 5);
        offset = kFrameLength;
    }
    while (offset < size) {
        const int length = std::min<int>(kPieceLength, size - offset);
        Check(sqlite3_blob_read(blob, stored.data(), length, offset) == SQLITE_OK,
              "sqlite3_blob_read");
        offset += length;
        if (encrypted) {
            WriteFile(out, plain.data(),
                      cipher.Units(stored.data(), length, kUnitLength, plain.data()));
        } else {
            WriteFile(out, stored.data(), length);
        }
    }
    Check(::fsync(out) == 0 && ::close(out) == 0, "fsync");
    sqlite3_blob_close(blob);
}

void WriteColumnByHand(benchmark::State& state, const BLOBColumn* column) {
    RawDatabase db;
    const PeakGrowth growth;
    for (auto _ : state) {
        state.PauseTiming();
        db.Execute((std::string("DELETE FROM ") + column->table).c_str());
        state.ResumeTiming();
        WriteByHand(db, *column);
    }
    Finish(state, growth, kFileSize);
}

void ReadColumnByHand(benchmark::State& state, const BLOBColumn* column) {
    RawDatabase db;
    if (db.FirstRowid(*column) == 0) WriteByHand(db, *column);
    const std::string output = g_workspace->output() + ".floor";
    const PeakGrowth growth;
    for (auto _ : state) ReadByHand(db, *column, output);
    Check(std::filesystem::file_size(output) == kFileSize, "the read-back size");
    Finish(state, growth, kFileSize);
}

// The cipher alone, 16 MiB a pass in the units of the stored format.
void AesCbcUnits(benchmark::State& state, bool encrypt) {
    constexpr std::size_t kUnits = 1 << 14;
    UnitCipher encryptor(true);
    std::vector<unsigned char> plain(kUnits * kPlainChunkLength, 0x5A);
    std::vector<unsigned char> stored(kUnits * kUnitLength);
    std::vector<unsigned char> decrypted(kUnits * kUnitLength);
    encryptor.Units(plain.data(), plain.size(), kPlainChunkLength, stored.data());
    UnitCipher decryptor(false);
    decryptor.SetIv(encryptor.iv());
    for (auto _ : state) {
        if (encrypt) {
            encryptor.Units(plain.data(), plain.size(), kPlainChunkLength, stored.data());
        } else {
            decryptor.Units(stored.data(), stored.size(), kUnitLength, decrypted.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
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
            if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
            Figures& f = figures[run.run_name.function_name];
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) f.bytesPerSecond = bytes->second;
            const auto peak = run.counters.find("peak_growth_MiB");
            if (peak != run.counters.end()) f.peakGrowthMiB = peak->second;
        }
    }

    void PrintSummary(bool floors) const {
        std::printf("\n%-28s %10s %16s\n", "pass", "MB/s", "peak growth MiB");
        for (const auto& [name, f] : figures) {
            std::printf("%-28s %10.1f %16.2f\n", name.c_str(), f.bytesPerSecond / 1e6,
                        f.peakGrowthMiB);
        }
        if (floors) PrintAgainstFloors();
        std::printf("\nencrypted against plain, both through CVeskDBARowset1:\n");
        PrintTimeRatio("write time", "BLOB/write/encrypted", "BLOB/write/plain", kTargetRatio);
        PrintTimeRatio("read time", "BLOB/read/encrypted", "BLOB/read/plain", kTargetRatio);
    }

  private:
    void PrintAgainstFloors() const {
        std::printf("\nCVeskDBARowset1 against the floors (median times):\n");
        PrintTimeRatio("plain BLOB read into a file", "BLOB/read/plain", "floor/read/plain", 1.2);
        PrintTimeRatio("plain BLOB write from a file", "BLOB/write/plain", "floor/write/plain",
                       1.1);
        PrintSpeedShare("TnENEA_ BLOB write, of the serial floor", "BLOB/write/encrypted",
                        "floor/write/encrypted", 0.9);
        PrintSpeedShare("TnENEA_ BLOB read, of the plain read floor", "BLOB/read/encrypted",
                        "floor/read/plain", 0.7);
        double share = 0;
        if (Ratio("floor/read/encrypted", "BLOB/read/encrypted", share)) {
            std::printf("  %-44s %6.0f%% (for comparison)\n",
                        "TnENEA_ BLOB read, of the decrypting floor", 100 * share);
        }
    }
};

void Register() {
    const auto pass = [](const char* name, auto function, const BLOBColumn& column) {
        benchmark::RegisterBenchmark(name, function, &column)
            ->Iterations(kIterations)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    const bool floors = !g_workspace->onServer();
    if (floors) pass("floor/write/plain", WriteColumnByHand, kFloorPlainColumn);
    pass("BLOB/write/plain", WriteFileIntoColumn, kPlainColumn);
    if (floors) pass("floor/write/encrypted", WriteColumnByHand, kFloorEncryptedColumn);
    pass("BLOB/write/encrypted", WriteFileIntoColumn, kEncryptedColumn);
    if (floors) pass("floor/read/plain", ReadColumnByHand, kFloorPlainColumn);
    pass("BLOB/read/plain", ReadColumnIntoFile, kPlainColumn);
    if (floors) pass("floor/read/encrypted", ReadColumnByHand, kFloorEncryptedColumn);
    pass("BLOB/read/encrypted", ReadColumnIntoFile, kEncryptedColumn);
    benchmark::RegisterBenchmark("AES-256-CBC/units/encrypt", AesCbcUnits, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AES-256-CBC/units/decrypt", AesCbcUnits, false)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

// Repetitions of all passes run interleaved unless the command line says
// otherwise, so that a drift in the machine's speed falls on floors and
// library passes alike.
int main(int argc, char** argv) {
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    Workspace workspace;
    g_workspace = &workspace;
    Register();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary(!workspace.onServer());
    benchmark::Shutdown();
    return 0;
}
