// 10,000 point lookups by id, each a rowset of its own, through
// CVeskDBARowset1 (one "TnENEA_" column, decrypted) and CTarnDBARowset (the
// stored text): opened by a command from one SQL text "... WHERE id = ?"
// with the id bound ("bound"), and from texts "... WHERE id = N" as a
// caller who pastes values opens them (of every id once, and of 16 ids again
// and again: texts that repeat). Beside them a hand-written sqlite3 floor:
// one prepared SELECT, bound, stepped and reset for every lookup, with the
// note decrypted by TarnBase in the encrypted floor. Prints the ratios of
// time, all from the same run; bench/sqlcipher/compare-rows.sh sets the
// bound lookups beside SQLCipher's.
#include <openssl/rand.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "LibrarySessions.h"
#include "RowWriteRows.h"
#include "VeskDBAccess/VeskDBAccess.h"

// Times the same single-row reads several ways against one small SQLite table and prints each time
// as a multiple of a raw sqlite3 loop. main builds a Workspace, which creates and fills the
// database, then publishes it through g_workspace for the registered passes. The passes only read,
// so they share that table, its sessions and its key without laying it anew. LookupReporter
// gathers the timings during the run and compares them by pass name afterwards, so it can print
// its summary only once the benchmarks have finished.
const char bench::kBenchmarkName[] = "point lookup benchmark";

namespace {

using bench::Check;
using bench::Ref;

using bench::IdOfLookup;
using bench::kLookups;

constexpr int kTableRows = bench::kLookupRows;
constexpr double kTargetRatio = 1.5;

// Few enough ids that the pasted texts recur: 10,000 lookups share 16 distinct SELECT texts, where
// the pass over every id has one text for each id.
constexpr int kRepeatedIds = 16;

// Ends just before the value, so a caller appends either a number or "?". The select list fixes
// the ordinals ReadLookup uses: amount is 1 and the note is 4.
constexpr char kSelect[] = "SELECT amount, ratio, name, TnENEA_note FROM rows_ea WHERE id = ";

class Workspace {
  public:
    Workspace() {
        unsigned char keyBytes[32];
        Check(RAND_bytes(keyBytes, sizeof keyBytes) == 1, "key bytes");
        Check(TarnBpCreateEncryptionKey(keyBytes, sizeof keyBytes, m_key) != 0, "key");
        // NOMUTEX leaves out SQLite's lock on the connection, which holds only while one thread at
        // a time uses it.
        Check(sqlite3_open_v2(m_path.c_str(), &m_db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK,
              "sqlite3_open");
        Check(sqlite3_exec(m_db,
                           "CREATE TABLE rows_ea (id INTEGER PRIMARY KEY, amount INTEGER, "
                           "ratio REAL, name VARCHAR(60), TnENEA_note VARCHAR(200))",
                           nullptr, nullptr, nullptr) == SQLITE_OK,
              "CREATE TABLE");
        // The sessions open the same file by path, and the table must exist by then because the
        // fill opens a rowset on it by name.
        m_sessions.Open(m_path, m_key);
        FillThroughWrapper();
    }
    // The destructor body runs before the members are destroyed, so this connection closes first,
    // then m_sessions goes, and m_dir is removed last.
    ~Workspace() { sqlite3_close(m_db); }

    const CTarnBpEncryptionKey& key() const { return m_key; }
    sqlite3* db() const { return m_db; }
    bench::LibrarySessions& sessions() { return m_sessions; }

  private:
    void FillThroughWrapper() {
        CVeskDBASession1& session = m_sessions.Vesk();
        // One transaction spans all the inserts; left to itself, SQLite would commit each one
        // separately and make the setup far slower.
        Check(session.StartTransaction() != 0, "StartTransaction");
        {
            // The inner block ends the life of the Ref before Commit is called, so the rowset is
            // not held across the end of the transaction.
            CVeskDBARowset1* opened = nullptr;
            Check(session.OpenRowset(&opened, "rows_ea", TARNDBA_UPDATABLE, 0) != 0, "OpenRowset");
            Ref<CVeskDBARowset1> rows(opened);
            bench::RowValues texts;
            for (int row = 0; row < kTableRows; ++row) {
                texts.Make(row);
                // Ordinals count the table's columns from 1, and column 1, the id, is left unset.
                // SQLite then numbers the rows itself: in the empty table row 0 gets id 1, row 1
                // gets id 2, up to kTableRows. The note is passed in plain, as the wrapper
                // encrypts it for the "TnENEA_" column.
                Check(rows->AddNew() != 0 && rows->SetColumn(2ul, texts.amount, 0) != 0 &&
                          rows->SetColumn(3ul, texts.ratio, 0) != 0 &&
                          rows->SetColumn(4ul, texts.name, 0) != 0 &&
                          rows->SetColumn(5ul, texts.note, 0) != 0 && rows->Update() != 0,
                      "writing a row");
            }
        }
        Check(session.Commit() != 0, "Commit");
    }

    bench::TempDirectory m_dir{"veskdba-bench-"};  // declared first, so removed last
    std::string m_path = m_dir.PathOf("lookups.db");
    CTarnBpEncryptionKey m_key;
    sqlite3* m_db = nullptr;
    bench::LibrarySessions m_sessions;
};

// Null until main sets it; the passes reach the workspace through it, so none may run earlier.
Workspace* g_workspace = nullptr;

// The floor: one prepared SELECT; `decrypts` decodes the note as the wrapper does.
void Floor(benchmark::State& state, bool decrypts) {
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(g_workspace->db(),
                             "SELECT amount, ratio, name, TnENEA_note FROM rows_ea WHERE id = ?1",
                             -1, &select, nullptr) == SQLITE_OK,
          "prepare");
    // Sums something from every column read, and DoNotOptimize keeps the sum alive, so the reads
    // cannot be dropped as unused.
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int lookup = 0; lookup < kLookups; ++lookup) {
            sqlite3_bind_int64(select, 1, IdOfLookup(lookup));
            Check(sqlite3_step(select) == SQLITE_ROW, "a lookup");
            bytes += static_cast<std::size_t>(sqlite3_column_int64(select, 0));
            bytes += static_cast<std::size_t>(sqlite3_column_double(select, 1));
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, 2));
            // The pointer belongs to the statement and lasts only until the next step, reset or
            // finalize, so the decoding has to come before the reset below.
            const char* note = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
            if (decrypts) {
                CString plain;
                Check(TarnBpStringDecodeEA(CString(note), g_workspace->key(), plain) != 0,
                      "decryption");
                bytes += static_cast<std::size_t>(plain.GetLength());
            } else {
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, 3));
            }
            // A statement that has returned a row must be reset before it can be bound again;
            // without this the next bind would fail with SQLITE_MISUSE.
            sqlite3_reset(select);
        }
    }
    // sqlite3_close refuses to close a connection that still has an open statement.
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(bytes);
}

// The row of one lookup, read as a caller reads it.
template <class Rowset>
std::size_t ReadLookup(Rowset* opened) {
    // Takes over the rowset from the caller, so each lookup's rowset is given up on return, before
    // the next one is opened.
    Ref<Rowset> rows(opened);
    long amount = 0;
    double ratio = 0;
    CString name;
    CString note;
    int isNull = 0;
    Check(rows->MoveNext() != 0 && rows->IsEOF() == 0 &&
              rows->GetColumn(1ul, amount, isNull) != 0 &&
              rows->GetColumn(2ul, ratio, isNull) != 0 && rows->GetColumn(3ul, name, isNull) != 0 &&
              rows->GetColumn(4ul, note, isNull) != 0,
          "a lookup");
    // The sum is formed as a double because of ratio, then cut to a whole number: 7 + 0.5 + 3 + 4
    // gives 14.
    return static_cast<std::size_t>(amount + ratio + name.GetLength() + note.GetLength());
}

// A rowset of either library for each lookup, its id pasted into the text.
template <class Rowset, class Session>
void ThroughTexts(benchmark::State& state, Session& session, int ids) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int lookup = 0; lookup < kLookups; ++lookup) {
            const std::string select = kSelect + std::to_string(IdOfLookup(lookup, ids));
            Rowset* opened = nullptr;
            Check(session.OpenRowset(&opened, select.c_str(), TARNDBA_READONLY, 0) != 0,
                  "OpenRowset");
            bytes += ReadLookup(opened);
        }
    }
    benchmark::DoNotOptimize(bytes);
}

// A rowset of either library's command for each lookup, of one text with the id bound.
template <class Rowset, class Command, class Session>
void ThroughBoundValues(benchmark::State& state, Session& session) {
    // The command is created once, outside the timed loop, and serves every lookup; only the bound
    // value and the rowset change.
    Command* created = nullptr;
    Check(session.CreateCommand(&created) != 0, "CreateCommand");
    Ref<Command> command(created);
    const std::string select = kSelect + std::string("?");
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int lookup = 0; lookup < kLookups; ++lookup) {
            Rowset* opened = nullptr;
            // The value has to be bound before the rowset is opened, since opening runs the query.
            // Index 1 is the single "?" in the text.
            Check(command->BindLong(1, IdOfLookup(lookup)) != 0 &&
                      command->OpenRowset(&opened, select.c_str(), TARNDBA_READONLY, 0) != 0,
                  "OpenRowset");
            bytes += ReadLookup(opened);
        }
    }
    benchmark::DoNotOptimize(bytes);
}

class LookupReporter : public bench::RatioReporter {
  public:
    void PrintSummary() const {
        bench::PrintRowRates(*this,
                             {"floor", "floor+decode", "tarn/bound", "vesk/bound", "tarn", "vesk",
                              "tarn/16-ids", "vesk/16-ids"},
                             kLookups);
        std::printf("\nmedian time over the floor's:\n");
        // The wrapper's passes decrypt the note, so they are measured against the floor that
        // decrypts too. CTarnDBARowset returns the stored text and is set against the plain floor
        // instead.
        PrintTimeRatio("bound id, CVeskDBARowset1 (TnENEA_)", "vesk/bound", "floor+decode",
                       kTargetRatio);
        PrintInformation("bound id, CTarnDBARowset", "tarn/bound");
        PrintTimeRatio("every id, CVeskDBARowset1 (TnENEA_)", "vesk", "floor+decode", kTargetRatio);
        PrintTimeRatio("16 ids, CVeskDBARowset1 (TnENEA_)", "vesk/16-ids", "floor+decode",
                       kTargetRatio);
        PrintInformation("every id, CTarnDBARowset", "tarn");
        PrintInformation("16 ids, CTarnDBARowset", "tarn/16-ids");
    }

  private:
    void PrintInformation(const char* what, const char* measured) const {
        double ratio = 0;
        // When Ratio has no result to give, the line is left out.
        if (Ratio(measured, "floor", ratio)) {
            std::printf("  %-44s %6.2fx (for information)\n", what, ratio);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    bench::RegisterRowPass("floor", [](benchmark::State& s) { Floor(s, false); });
    bench::RegisterRowPass("floor+decode", [](benchmark::State& s) { Floor(s, true); });
    bench::RegisterRowPass("tarn/bound", [](benchmark::State& s) {
        ThroughBoundValues<CTarnDBARowset, CTarnDBACommand>(s, g_workspace->sessions().Tarn());
    });
    bench::RegisterRowPass("vesk/bound", [](benchmark::State& s) {
        ThroughBoundValues<CVeskDBARowset1, CVeskDBACommand1>(s, g_workspace->sessions().Vesk());
    });
    // Registers "tarn" and "vesk" for every id, then "tarn/16-ids" and "vesk/16-ids". The summary
    // looks passes up by these exact names, and the suffix is fixed text, so it has to be kept in
    // step with kRepeatedIds. The lambdas capture ids by value because they run after this loop
    // has ended.
    for (const int ids : {kTableRows, kRepeatedIds}) {
        const std::string suffix = ids == kTableRows ? "" : "/16-ids";
        bench::RegisterRowPass(("tarn" + suffix).c_str(), [ids](benchmark::State& s) {
            ThroughTexts<CTarnDBARowset>(s, g_workspace->sessions().Tarn(), ids);
        });
        bench::RegisterRowPass(("vesk" + suffix).c_str(), [ids](benchmark::State& s) {
            ThroughTexts<CVeskDBARowset1>(s, g_workspace->sessions().Vesk(), ids);
        });
    }
    LookupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
