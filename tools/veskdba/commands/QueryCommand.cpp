// veskdba query DB [SELECT|-] [--file FILE] [--key FILE] [--format F] [--plain-names] [--blobs B]
#include "ToolError.h"
#include "commands/Commands.h"
#include "commands/RowPrinter.h"
#include "input/InputFile.h"
#include "input/SqlScript.h"
#include "input/TextCodec.h"

namespace veskdba {
namespace {

// The one statement of the SQL text, without its semicolon.
std::string ReadSelect(const Invocation& invocation) {
    const std::vector<ScriptStatement> statements =
        SplitScript(ReadSqlText(StatementArgument(invocation), invocation.Option("--file")));
    if (statements.empty()) throw UsageError("SELECT is missing");
    if (statements.size() > 1) {
        throw UsageError("query takes one SELECT; 'veskdba sql' runs several statements");
    }
    return Utf8ToCp932(statements.front().text, "SELECT");
}

}  // namespace

void RunQuery(const Invocation& invocation) {
    const RowPrinter printer(invocation);
    const std::string select = ReadSelect(invocation);
    const CVeskDBAEncryptionKey key = invocation.KeyPair();
    Connection connection(invocation.Target(), key);
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(select, TARNDBA_READONLY, "the query failed");
    printer.Print(*rowset, key.m_DecodeKey);
}

}  // namespace veskdba
