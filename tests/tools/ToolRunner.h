// Runs the built veskdba binary in a temporary directory of its own, as a user
// would, and captures what it writes.
#ifndef TESTS_TOOLS_TOOLRUNNER_H_
#define TESTS_TOOLS_TOOLRUNNER_H_

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/TempDir.h"
#include "tests/support/TestDatabase.h"

struct ToolResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
    long maxResidentKiB = 0;  // the tool's peak resident memory, from Run and Wait
};

// In the arguments of Run, Start, RunOnTerminal and Ok, the word "db" stands for the
// test's own database on the backend under test: the SQLite file as the DB
// argument, or --provider and --connect for PostgreSQL.
class ToolTest : public TempDirTest {
  public:
    // A run of the tool in the background, stopped by the test or waited for.
    class RunningTool {
      public:
        RunningTool(pid_t pid, std::string outPath, std::string errPath);
        RunningTool(RunningTool&& other) noexcept;
        RunningTool(const RunningTool&) = delete;
        RunningTool& operator=(const RunningTool&) = delete;
        ~RunningTool();  // kills a run not yet waited for

        void Kill() const;       // SIGKILL: the tool gets no chance to clean up
        void Interrupt() const;  // SIGINT, as Ctrl-C on a terminal sends it
        bool Ended() const;      // the run has exited, not yet waited for
        // Once only; after Kill, `status` is -1.
        ToolResult Wait();

      private:
        pid_t m_pid;
        std::string m_outPath;
        std::string m_errPath;
    };

  protected:
    // Runs veskdba with `arguments` in the test's directory.
    ToolResult Run(const std::vector<std::string>& arguments) const;
    // The same with `input` on its standard input.
    ToolResult RunWithInput(const std::vector<std::string>& arguments,
                            const std::string& input) const;
    // Starts veskdba in the background, standard input read from `inPath`;
    // with `fileSizeLimit`, under that RLIMIT_FSIZE, as `ulimit -f` sets it,
    // with SIGXFSZ as the tool leaves it.
    RunningTool Start(const std::vector<std::string>& arguments,
                      std::optional<rlim_t> fileSizeLimit = std::nullopt,
                      const std::string& inPath = "/dev/null") const;
    // The same with stdout and stderr on a pseudo-terminal; `err` holds all
    // that the terminal received. With `stdoutFile`, stdout goes to that file
    // of the test's directory instead. Once the terminal shows `prompt`,
    // `answer` is typed on it.
    ToolResult RunOnTerminal(const std::vector<std::string>& arguments,
                             const std::optional<std::string>& stdoutFile = std::nullopt,
                             const std::string& prompt = "", const std::string& answer = "") const;
    // Runs and expects exit status 0; returns stdout.
    std::string Ok(const std::vector<std::string>& arguments) const;
    // PostgreSQL: waits, up to a minute, until `run` waits for a lock that
    // the test's own session holds; false when it ended or never did. Other
    // tests' sessions on the server wait for locks too: only a wait for this
    // test's transaction counts.
    bool WaitsForTheTestsLock(const RunningTool& run);
    // Whether the record table of batched runs, veskdba_rekey_progress, exists.
    bool ProgressTableExists();

    // The table "large" of one row, whose BLOB column TnENEA_doc holds the
    // `size` random bytes of the file large.bin, encrypted under `key`.
    void StoreLargeBlob(size_t size, const std::string& key) const;
    // A new key file written by keygen.
    std::string NewKey(const std::string& name) const;
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const { return std::filesystem::exists(Dir() / name); }
    testsupport::TestDatabase& Database() { return m_database; }

  private:
    std::vector<char*> Argv(const std::vector<std::string>& arguments,
                            std::vector<std::string>& storage) const;

    testsupport::TestDatabase m_database;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The tool starts as a fork of this process and inherits its peak resident
// memory: this sets that peak back to what this process holds once it has
// given back what it freed. False where the kernel does not allow it, and
// under AddressSanitizer, which keeps freed memory back from reuse.
bool ResetPeakResidentMemory();

// Bytes that no compression or encoding leaves as they are.
std::string RandomBytes(size_t length, unsigned stream);

#endif  // TESTS_TOOLS_TOOLRUNNER_H_
