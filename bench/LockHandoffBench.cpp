// How soon a writer that waits for SQLite's write lock takes it once the
// holder lets go. The waiter has waited long enough (450 ms) for any backoff
// to have grown to its longest; then the holder commits, and the time from
// its COMMIT to the end of the waiter's INSERT is measured. Through
// TarnDBAccess, which looks about every millisecond, and in the same run
// through sqlite3 with sqlite3_busy_timeout, whose backoff grows to 100 ms
// between looks. A waiter that looks so seldom misses a lock that is free
// only briefly, as between another session's back-to-back transactions.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "tarn/dbaccess/TarnDBAccess.h"

const char bench::kBenchmarkName[] = "lock hand-off benchmark";

namespace {

using bench::Check;
using bench::Ref;
using Clock = std::chrono::steady_clock;

constexpr int kHandoffs = 10;
constexpr double kTargetRatio = 0.2;
constexpr auto kWaitBeforeRelease = std::chrono::milliseconds(450);

std::string g_path;

sqlite3* OpenDirect() {
    sqlite3* db = nullptr;
    Check(sqlite3_open(g_path.c_str(), &db) == SQLITE_OK, "open");
    return db;
}

void ExecDirect(sqlite3* db, const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

// One hand-off a iteration: the holder takes the lock, `write` waits for it
// in a thread of its own, and the iteration's time runs from the holder's
// COMMIT to the end of `write`.
void MeasureHandoffs(benchmark::State& state, const std::function<void()>& write) {
    sqlite3* holder = OpenDirect();
    for (auto _ : state) {
        ExecDirect(holder, "BEGIN IMMEDIATE");
        Clock::time_point written;
        std::thread waiter([&] {
            write();
            written = Clock::now();
        });
        std::this_thread::sleep_for(kWaitBeforeRelease);
        const Clock::time_point released = Clock::now();
        ExecDirect(holder, "COMMIT");
        waiter.join();
        state.SetIterationTime(std::chrono::duration<double>(written - released).count());
    }
    sqlite3_close(holder);
}

void ThroughTarnDBAccess(benchmark::State& state) {
    CTarnBaseClass* created = nullptr;
    Check(TarnDBACreateInstance(CIDDBA_DATASOURCE, &created) != 0, "factory");
    Ref<CTarnDBADataSource> source(static_cast<CTarnDBADataSource*>(created));
    Check(source->Open("SQLite", g_path.c_str(), "", "") != 0, "Open");
    CTarnDBASession* session = nullptr;
    Check(source->CreateSession(&session) != 0, "CreateSession");
    Ref<CTarnDBASession> owned(session);
    CTarnDBACommand* command = nullptr;
    Check(session->CreateCommand(&command) != 0, "CreateCommand");
    Ref<CTarnDBACommand> insert(command);
    MeasureHandoffs(state, [&] {
        Check(insert->Execute("INSERT INTO t(v) VALUES ('waiter')", 0) != 0, "Execute");
    });
}

void ThroughSqliteBusyTimeout(benchmark::State& state) {
    sqlite3* db = OpenDirect();
    sqlite3_busy_timeout(db, 10000);
    MeasureHandoffs(state, [&] { ExecDirect(db, "INSERT INTO t(v) VALUES ('waiter')"); });
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TempDirectory dir("tarndba-lock-bench-");
    g_path = dir.PathOf("locks.db");
    sqlite3* db = OpenDirect();
    ExecDirect(db, "CREATE TABLE t(x INTEGER PRIMARY KEY, v TEXT)");
    sqlite3_close(db);

    for (const auto& [name, function] :
         {std::pair<const char*, void (*)(benchmark::State&)>{"handoff/sqlite_busy_timeout",
                                                              ThroughSqliteBusyTimeout},
          {"handoff/tarndbaccess", ThroughTarnDBAccess}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(kHandoffs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nfrom the holder's COMMIT to the waiter's write done:\n");
    reporter.PrintTimeRatio("TarnDBAccess / sqlite3_busy_timeout", "handoff/tarndbaccess",
                            "handoff/sqlite_busy_timeout", kTargetRatio);
    benchmark::Shutdown();
    return 0;
}
