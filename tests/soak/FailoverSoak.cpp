// The failover soak: writers write rows through a data source of a primary
// and its synchronous standby while the primary crashes and the standby is
// promoted; then every row on the promoted server is set against what the
// writers were told. tests/soak/README.md tells how to run it.
//
//   veskdba_failover_soak --server-script PATH --primary STATEDIR --standby STATEDIR
//                         [--writers N] [--before SECONDS] [--after SECONDS]
#include <VeskDBAccess.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RowCheck.h"
#include "ServerScript.h"
#include "SoakReport.h"
#include "SoakWriter.h"
#include "tools/veskdba/output/ErrorReport.h"
#include "tools/veskdba/session/Connection.h"

namespace soak {
namespace {

const char kUsage[] =
    "usage: veskdba_failover_soak --server-script PATH --primary STATEDIR --standby STATEDIR\n"
    "                             [--writers N] [--before SECONDS] [--after SECONDS]\n";
// How long the standby may take to show up as streaming.
constexpr std::chrono::seconds kReplicationDeadline(60);

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SoakOptions {
    std::string serverScript;
    std::string primary;  // state folders of the test server's script
    std::string standby;
    int writers = 16;
    double before = 60;  // seconds of writing before the crash
    double after = 60;   // and after the promotion
};

double PositiveNumber(const char* name, const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0' || !(value > 0)) {
        throw UsageError(std::string(name) + " takes a positive number, not " + text);
    }
    return value;
}

SoakOptions ParseOptions(int argc, char** argv) {
    SoakOptions options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw UsageError(name + " needs a value");
        const char* value = argv[i + 1];
        if (name == "--server-script") {
            options.serverScript = value;
        } else if (name == "--primary") {
            options.primary = value;
        } else if (name == "--standby") {
            options.standby = value;
        } else if (name == "--writers") {
            options.writers = static_cast<int>(PositiveNumber("--writers", value));
        } else if (name == "--before") {
            options.before = PositiveNumber("--before", value);
        } else if (name == "--after") {
            options.after = PositiveNumber("--after", value);
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    if (options.serverScript.empty() || options.primary.empty() || options.standby.empty()) {
        throw UsageError("--server-script, --primary and --standby are needed");
    }
    return options;
}

// The one text value of `sql`, or nothing when it gives no row.
std::optional<std::string> QueryText(veskdba::Connection& connection, const char* sql) {
    veskdba::Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(sql, TARNDBA_READONLY, std::string("cannot run ") + sql);
    if (!rowset->MoveNext()) veskdba::ThrowRowsetFailure(*rowset, std::string("cannot run ") + sql);
    if (rowset->IsEOF()) return std::nullopt;
    CString value;
    int isNull = 0;
    if (!rowset->GetColumn(1, value, isNull)) {
        veskdba::ThrowRowsetFailure(*rowset, std::string("cannot read ") + sql);
    }
    return std::string(value.GetString());
}

// Creates the table once the standby streams, and prints how the primary
// replicates: with a synchronous standby no acknowledged row may be lost.
void Prepare(const std::string& primary, const CVeskDBAEncryptionKey& key) {
    veskdba::Connection connection({"PostgreSQL", primary}, key);
    // A standby counts once it streams, and when standbys are named, once it
    // is one of those that commits wait for.
    const char kSyncState[] =
        "SELECT sync_state FROM pg_stat_replication WHERE state = 'streaming' AND "
        "(sync_state IN ('sync', 'quorum') OR current_setting('synchronous_standby_names') = '')";
    const Clock::time_point deadline = Clock::now() + kReplicationDeadline;
    std::optional<std::string> syncState;
    while (!(syncState = QueryText(connection, kSyncState))) {
        if (Clock::now() > deadline)
            throw std::runtime_error("no standby streams from the primary as it should");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::optional<std::string> commit =
        QueryText(connection, "SELECT current_setting('synchronous_commit')");
    std::printf("replication: synchronous_commit=%s, standby %s\n", commit.value_or("?").c_str(),
                syncState->c_str());
    connection.Execute(kCreateTable, "cannot create the table");
}

// The writers' threads, stopped and joined when it goes, also on a throw.
class WriterThreads {
  public:
    explicit WriterThreads(std::vector<std::unique_ptr<SoakWriter>>& writers) {
        for (auto& writer : writers) {
            m_threads.emplace_back([this, &writer] { writer->Run(m_stop); });
        }
    }
    ~WriterThreads() { Stop(); }
    void Stop() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) thread.join();
        }
    }

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

std::chrono::duration<double> SecondsOf(double seconds) {
    return std::chrono::duration<double>(seconds);
}

Timeline RunFailover(const SoakOptions& options,
                     std::vector<std::unique_ptr<SoakWriter>>& writers) {
    Timeline timeline;
    timeline.start = Clock::now();
    WriterThreads threads(writers);
    std::printf("writing for %.0f s, then the primary crashes\n", options.before);
    std::fflush(stdout);
    std::this_thread::sleep_until(timeline.start + SecondsOf(options.before));
    timeline.crash = Clock::now();
    RunServerScript(options.serverScript, "crash", options.primary);
    timeline.crashed = timeline.promote = Clock::now();
    RunServerScript(options.serverScript, "promote", options.standby);
    timeline.promoted = Clock::now();
    std::printf("promoted the standby; writing on for %.0f s\n", options.after);
    std::fflush(stdout);
    std::this_thread::sleep_until(timeline.promoted + SecondsOf(options.after));
    threads.Stop();
    timeline.stop = Clock::now();
    return timeline;
}

int Soak(const SoakOptions& options) {
    const std::string primary = ReadConninfo(options.primary);
    const std::string standby = ReadConninfo(options.standby);
    const long standbyPort = PortOf(standby);
    // libpq tries the primary first, and after the crash takes the standby
    // once it takes writes.
    const std::string both = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(PortOf(primary)) +
                             "," + std::to_string(standbyPort) +
                             " dbname=postgres user=postgres target_session_attrs=read-write";
    CTarnBpEncryptionKey generated;
    if (!TarnBpGenerateEncryptionKey(generated)) throw std::runtime_error("no key");
    const CVeskDBAEncryptionKey key(generated);
    std::printf("failover soak: %d writers, %s\n", options.writers, both.c_str());
    Prepare(primary, key);
    std::vector<std::unique_ptr<SoakWriter>> writers;
    for (int writer = 0; writer < options.writers; ++writer) {
        writers.push_back(std::make_unique<SoakWriter>(writer, both, key, standbyPort));
    }
    const Timeline timeline = RunFailover(options, writers);
    std::vector<WriterLog> logs;
    for (const auto& writer : writers) logs.push_back(writer->Log());
    writers.clear();
    std::printf("checking the rows on the promoted server\n");
    std::fflush(stdout);
    const RowTally tally = CheckRows(standby, key, logs);
    return PrintReport(timeline, logs, tally) ? 0 : 1;
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
    try {
        return soak::Soak(soak::ParseOptions(argc, argv));
    } catch (const soak::UsageError& error) {
        std::fprintf(stderr, "veskdba_failover_soak: %s\n%s", error.what(), soak::kUsage);
        return 2;
    } catch (const veskdba::ToolError& error) {
        veskdba::PrintError(stderr, error);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veskdba_failover_soak: %s\n", error.what());
        return 1;
    }
}
