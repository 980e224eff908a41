// Runs the built veskdba binary in a temporary directory of its own, as a user
// would, and captures what it writes.
#ifndef TESTS_TOOLS_TOOLRUNNER_H_
#define TESTS_TOOLS_TOOLRUNNER_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/TempDir.h"
#include "tests/support/TestDatabase.h"

struct ToolResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// A run of the tool that has been started and not yet waited for.
struct RunningTool {
    int pid = -1;  // -1 when it could not be started
    std::string outPath;
    std::string errPath;
};

// In the arguments of Run, RunOnTerminal and Ok, the word "db" stands for the
// test's own database on the backend under test: the SQLite file as the DB
// argument, or --provider and --connect for PostgreSQL.
class ToolTest : public TempDirTest {
  protected:
    // Runs veskdba with `arguments` in the test's directory.
    ToolResult Run(const std::vector<std::string>& arguments) const;
    // The same in two steps, so that several runs can go on at once: Start
    // returns at once, Finish waits for the run and collects its output.
    RunningTool Start(const std::vector<std::string>& arguments) const;
    ToolResult Finish(const RunningTool& running) const;
    // The same with stdout and stderr on a pseudo-terminal; `err` holds all
    // that the terminal received.
    ToolResult RunOnTerminal(const std::vector<std::string>& arguments) const;
    // Runs and expects exit status 0; returns stdout.
    std::string Ok(const std::vector<std::string>& arguments) const;

    // A new key file written by keygen.
    std::string NewKey(const std::string& name) const;
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const { return std::filesystem::exists(Dir() / name); }

    const testsupport::TestDatabase& Database() const { return m_database; }

  private:
    std::vector<char*> Argv(const std::vector<std::string>& arguments,
                            std::vector<std::string>& storage) const;

    testsupport::TestDatabase m_database;
    mutable int m_started = 0;  // names the output files of each run
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Bytes that no compression or encoding leaves as they are.
std::string RandomBytes(size_t length, unsigned stream);

#endif  // TESTS_TOOLS_TOOLRUNNER_H_
