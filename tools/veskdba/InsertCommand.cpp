// veskdba insert DB TABLE COLUMN=VALUE... [--key FILE]
#include <cstdio>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ColumnNames.h"
#include "Commands.h"
#include "EncryptedColumns.h"
#include "ErrorReport.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {
namespace {

struct Assignment {
    std::string column;  // as given, code page 932
    std::string value;   // code page 932
};

std::vector<Assignment> ParseAssignments(const std::vector<std::string>& words) {
    std::vector<Assignment> assignments;
    for (const std::string& word : words) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw UsageError("'" + word + "' is not COLUMN=VALUE");
        }
        const std::string column = word.substr(0, equals);
        assignments.push_back({Utf8ToCp932(column, "the column name " + column),
                               Utf8ToCp932(word.substr(equals + 1), "the value of " + column)});
    }
    return assignments;
}

// The library cuts an encrypted text to what its column holds, and a
// database may cut or refuse an encoded one: a value goes in whole or not at
// all.
void RequireWholeFit(CVeskDBARowset1& rowset, const CString& stored, const Assignment& assignment) {
    const std::optional<unsigned long> limit = EncodedTextLimit(rowset, stored);
    if (!limit || assignment.value.size() <= *limit) return;
    throw ToolError("the value of " + Cp932ToUtf8Lenient(assignment.column) +
                    " is too long: " + std::to_string(assignment.value.size()) + " bytes, and " +
                    Cp932ToUtf8Lenient(stored.str()) + " holds at most " + std::to_string(*limit) +
                    " once encoded (bytes of code page 932 text, where a Japanese character "
                    "takes 2); nothing was written");
}

}  // namespace

void RunInsert(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.Arguments();
    const std::string table = Utf8ToCp932(arguments.at(0), "TABLE");
    const std::vector<Assignment> assignments =
        ParseAssignments(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    const CVeskDBAEncryptionKey key = invocation.KeyPair();

    Connection connection(invocation.Target(), key);
    // The key check and the write see the table as it is, not as a rekey
    // running meanwhile leaves it; a failure leaves the transaction to the
    // closing connection, which rolls it back.
    connection.StartTransaction();
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(table, TARNDBA_UPDATABLE, "cannot open table " + arguments.at(0));
    WarnOfUnencodedPrefixes(*rowset, stderr);

    std::vector<std::pair<CString, const Assignment*>> columns;
    std::set<std::string> seen;
    bool writesEncrypted = false;
    for (const Assignment& assignment : assignments) {
        const CString stored = ResolveColumn(*rowset, assignment.column, table);
        if (!seen.insert(stored.str()).second) {
            throw UsageError("column " + Cp932ToUtf8Lenient(stored.str()) + " is given twice");
        }
        RequireKeyFor(*rowset, stored, key.m_EncodeKey);
        writesEncrypted |= IsEncryptedColumn(*rowset, stored);
        RequireWholeFit(*rowset, stored, assignment);
        columns.emplace_back(stored, &assignment);
    }
    if (writesEncrypted && !invocation.Flag("--allow-new-key")) {
        RequireKeyOfTable(connection, *rowset, table, key.m_EncodeKey);
    }

    if (!rowset->AddNew())
        ThrowFailure("cannot add a row", {rowset.get(), rowset->GetTarnDBARowset()});
    for (const auto& [stored, assignment] : columns) {
        if (!rowset->SetColumn(stored.GetString(), assignment->value.c_str(), 0)) {
            ThrowFailure("cannot set column " + Cp932ToUtf8Lenient(stored.str()),
                         {rowset.get(), rowset->GetTarnDBARowset()});
        }
    }
    if (!rowset->Update()) {
        ThrowFailure("cannot write the row", {rowset.get(), rowset->GetTarnDBARowset()});
    }
    connection.Commit();
    std::printf("added 1 row to %s\n", arguments.at(0).c_str());
}

}  // namespace veskdba
