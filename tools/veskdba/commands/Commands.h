// The tool's commands: each is a name, its help text, the options it takes and
// the function that runs it.
#ifndef TOOLS_VESKDBA_COMMANDS_H_
#define TOOLS_VESKDBA_COMMANDS_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/CommandLine.h"
#include "input/Assignment.h"
#include "session/Connection.h"

namespace veskdba {

// One run of a command: its options and the arguments after the database.
class Invocation {
  public:
    Invocation(CommandLine line, std::optional<std::string> database,
               std::vector<std::string> arguments)
        : m_line(std::move(line)),
          m_database(std::move(database)),
          m_arguments(std::move(arguments)) {}

    const std::vector<std::string>& Arguments() const { return m_arguments; }
    bool Flag(const std::string& name) const { return m_line.Has(name); }
    std::optional<std::string> Option(const std::string& name) const { return m_line.Value(name); }
    std::vector<std::string> Options(const std::string& name) const { return m_line.Values(name); }
    // False only for a command whose database is optional and was not given.
    bool HasTarget() const { return m_database || m_line.Has("--connect"); }
    // The DB argument or --connect, with --provider (SQLite by default), in
    // code page 932.
    ConnectionTarget Target() const;
    // The key pair of --key FILE: one key for reading and writing, or none.
    CVeskDBAEncryptionKey KeyPair() const;
    // --batch N, a number of rows of at least 1, or none. Throws UsageError.
    std::optional<unsigned long long> BatchRows() const;
    // The COLUMN=VALUE arguments from `first` on and the --null COLUMNs; at
    // least one. Throws UsageError.
    std::vector<Assignment> Assignments(size_t first) const;
    // Before a write to a TnENEA_ column (`writesEncrypted`), proves --key on
    // the values of `table`, unless --allow-new-key is given.
    void ProveWriteKey(Connection& connection, const std::string& table,
                       bool writesEncrypted) const;

  private:
    CommandLine m_line;
    std::optional<std::string> m_database;
    std::vector<std::string> m_arguments;
};

// Required: an SQLite file must exist. Creatable: a missing SQLite file is
// created. Optional: a database may be given; the command makes its own
// otherwise.
enum class Database { None, Required, Creatable, Optional };

struct Command {
    const char* name;
    const char* synopsis;  // the arguments after the name
    const char* summary;
    const char* details;  // the rest of --help
    Database database;
    size_t minArguments;  // after the database
    size_t maxArguments;
    std::vector<OptionSpec> options;  // beyond --help and the database options
    void (*run)(const Invocation&);   // throws ToolError or UsageError
};

// Runs the tool; returns the exit status: 0 success, 1 failure, 2 usage.
int RunTool(const std::vector<std::string>& words);

void RunKeygen(const Invocation& invocation);
void RunSql(const Invocation& invocation);
void RunQuery(const Invocation& invocation);
void RunInsert(const Invocation& invocation);
void RunUpdate(const Invocation& invocation);
void RunImport(const Invocation& invocation);
void RunBlobPut(const Invocation& invocation);
void RunBlobGet(const Invocation& invocation);
void RunRekey(const Invocation& invocation);
void RunAudit(const Invocation& invocation);
void RunEncrypt(const Invocation& invocation);
void RunDecrypt(const Invocation& invocation);
void RunDemo(const Invocation& invocation);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_COMMANDS_H_
