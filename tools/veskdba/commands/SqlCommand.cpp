// veskdba sql DB [STATEMENT|-] [--file FILE] [--key FILE] [--format F] ...
#include <strings.h>

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "ToolError.h"
#include "commands/Commands.h"
#include "commands/RowPrinter.h"
#include "input/InputFile.h"
#include "input/SqlScript.h"
#include "input/TextCodec.h"

namespace veskdba {
namespace {

// The first words of statements that may return rows. Whether one does is
// the library's answer: a PRAGMA that sets a value, a WITH that deletes, run
// as other statements.
bool MayReturnRows(const ScriptStatement& statement) {
    static const char* const kKeywords[] = {"SELECT", "WITH",    "VALUES", "TABLE",
                                            "PRAGMA", "EXPLAIN", "SHOW"};
    return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                       [&](const char* keyword) { return statement.keyword == keyword; });
}

// PostgreSQL's rows reach the library through a cursor, which takes a
// query alone.
void RefuseRowsNoCursorTakes(const Connection& connection, const ScriptStatement& statement,
                             const std::string& what) {
    if (strcasecmp(connection.Target().provider.c_str(), "PostgreSQL") != 0 ||
        (statement.keyword != "SHOW" && statement.keyword != "EXPLAIN")) {
        return;
    }
    throw ToolError(what + " is " + statement.keyword +
                    ", whose rows PostgreSQL gives to no cursor, which veskdba reads rows "
                    "through; for SHOW name, run SELECT current_setting('name')");
}

void RunStatement(Connection& connection, const ScriptStatement& statement, const std::string& what,
                  const RowPrinter& printer, const CTarnBpEncryptionKey& decodeKey) {
    const std::string sql = Utf8ToCp932(statement.text, what);
    RefuseRowsNoCursorTakes(connection, statement, what);
    if (MayReturnRows(statement)) {
        const Ref<CVeskDBARowset1> rowset = connection.OpenRowsIfAny(sql, what + " failed");
        if (rowset) {
            printer.Print(*rowset, decodeKey);
            return;
        }
    } else if (statement.returning) {
        // The library runs such a statement but gives none of its rows.
        throw ToolError(what +
                        " returns rows (RETURNING), which sql cannot show; run it "
                        "without RETURNING and read the rows with 'veskdba query'");
    }
    connection.Execute(sql, what + " failed");
}

}  // namespace

void RunSql(const Invocation& invocation) {
    const RowPrinter printer(invocation);
    const std::vector<ScriptStatement> statements =
        SplitScript(ReadSqlText(StatementArgument(invocation), invocation.Option("--file")));
    if (statements.empty()) throw UsageError("STATEMENT is missing");
    const CVeskDBAEncryptionKey key = invocation.KeyPair();
    Connection connection(invocation.Target(), key);
    for (const ScriptStatement& statement : statements) {
        const std::string what = statements.size() == 1
                                     ? std::string("the statement")
                                     : "the statement on line " + std::to_string(statement.line);
        RunStatement(connection, statement, what, printer, key.m_DecodeKey);
    }
}

}  // namespace veskdba
