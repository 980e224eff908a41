// veskdba insert DB TABLE COLUMN=VALUE... [--key FILE]
#include <climits>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/RegularFile.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "input/ValueLimits.h"
#include "output/ErrorReport.h"
#include "rotation/KeyProof.h"
#include "session/ColumnNames.h"
#include "session/EncryptedColumns.h"

namespace veskdba {
namespace {

// COLUMN=VALUE, COLUMN=@FILE or COLUMN=@@VALUE, which stands for "@VALUE".
struct Assignment {
    std::string column;               // as given, code page 932
    std::string value;                // code page 932; read from `file` for a text column
    std::optional<std::string> file;  // a path, passed to the file system as given
};

Assignment ParseAssignment(const std::string& word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError("'" + word + "' is not COLUMN=VALUE");
    }
    const std::string column = word.substr(0, equals);
    Assignment assignment{Utf8ToCp932(column, "the column name " + column), "", std::nullopt};
    std::string value = word.substr(equals + 1);
    if (value.compare(0, 2, "@@") == 0) {
        value.erase(0, 1);
    } else if (value.compare(0, 1, "@") == 0) {
        if (value.size() == 1) throw UsageError("FILE is missing in '" + word + "'");
        assignment.file = value.substr(1);
        return assignment;
    }
    assignment.value = Utf8ToCp932(value, "the value of " + column);
    return assignment;
}

// A text is taken whole, a final newline included, as UTF-8. The library
// takes a text up to its first NUL, so a file that holds one is refused
// rather than cut there.
std::string ReadTextFile(const std::string& path) {
    const std::string what = "value file";
    const std::string named = what + " " + path;
    struct stat status;
    const FileDescriptor fd = OpenRegularFile(path, what, status);
    if (status.st_size > INT_MAX) {
        throw ToolError(named + " has more than the " + std::to_string(INT_MAX) +
                        " bytes a text value may have");
    }
    // One byte more than the size tells a file that grew while it was read.
    std::string bytes(static_cast<size_t>(status.st_size) + 1, '\0');
    const size_t length =
        ReadAtMost(fd.get(), reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), what, path);
    if (length == bytes.size()) throw ToolError(named + " grew while it was read");
    bytes.resize(length);
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) {
        throw ToolError(named + " holds a NUL byte (at byte " + std::to_string(nul) +
                        "), which no text value can hold: store such data in a BLOB column");
    }
    return Utf8ToCp932(bytes, named);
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

// One value as it will be set: its column's stored name, and whether that is
// a BLOB, which takes a file as blob-put does.
struct Setting {
    CString stored;
    bool isBLOB;
    Assignment assignment;
    long long fileSize;  // a BLOB's file as it was checked
};

// Everything is checked, and every text file read, before the row is added.
// `seen` holds the columns set so far.
Setting Prepare(CVeskDBARowset1& rowset, const std::string& table, Assignment assignment,
                const CVeskDBAEncryptionKey& key, std::set<std::string>& seen) {
    const CString stored = ResolveColumn(rowset, assignment.column, table);
    const std::string shown = Cp932ToUtf8Lenient(stored.str());
    if (!seen.insert(stored.str()).second) throw UsageError("column " + shown + " is given twice");
    int isBLOB = 0;
    if (!rowset.IsBLOB(stored.GetString(), isBLOB)) {
        ThrowFailure("cannot read the type of column " + shown,
                     {&rowset, rowset.GetTarnDBARowset()});
    }
    RequireKeyFor(rowset, stored, key.m_EncodeKey);
    if (isBLOB) {
        if (!assignment.file) {
            throw UsageError("column " + shown + " is a BLOB: give its value as " +
                             Cp932ToUtf8Lenient(assignment.column) + "=@FILE");
        }
        struct stat status;
        OpenRegularFile(*assignment.file, "value file", status);
        return {stored, true, std::move(assignment), static_cast<long long>(status.st_size)};
    }
    if (assignment.file) assignment.value = ReadTextFile(*assignment.file);
    RequireWholeFit(rowset, stored, assignment);
    return {stored, false, std::move(assignment), 0};
}

void Set(CVeskDBARowset1& rowset, const Setting& setting) {
    const std::string shown = Cp932ToUtf8Lenient(setting.stored.str());
    if (!setting.isBLOB) {
        if (!rowset.SetColumn(setting.stored.GetString(), setting.assignment.value.c_str(), 0)) {
            ThrowFailure("cannot set column " + shown, {&rowset, rowset.GetTarnDBARowset()});
        }
        return;
    }
    const std::string& file = *setting.assignment.file;
    if (!rowset.SetBLOBColumn(setting.stored.GetString(), file.c_str(), 0)) {
        const std::string detail = FileWriteDetail(
            rowset, file, IsEncryptedColumn(rowset, setting.stored), setting.fileSize);
        ThrowFailure(
            "cannot store " + file + " in column " + shown + (detail.empty() ? "" : ": " + detail),
            {&rowset, rowset.GetTarnDBARowset()});
    }
}

// A database that checks the row's size only when it writes it refuses the
// row, and the files are read only then: the file beyond the limit, or the
// one that changed while it was read, is named.
[[noreturn]] void ThrowWriteFailure(CVeskDBARowset1& rowset, const std::vector<Setting>& settings) {
    std::string what = "cannot write the row";
    for (const Setting& setting : settings) {
        if (!setting.isBLOB) continue;
        const std::string detail =
            FileWriteDetail(rowset, *setting.assignment.file,
                            IsEncryptedColumn(rowset, setting.stored), setting.fileSize);
        if (!detail.empty()) {
            what += ": " + *setting.assignment.file + " for column " +
                    Cp932ToUtf8Lenient(setting.stored.str()) + ": " + detail;
            break;
        }
    }
    ThrowFailure(what, {&rowset, rowset.GetTarnDBARowset()});
}

}  // namespace

void RunInsert(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.Arguments();
    const std::string table = Utf8ToCp932(arguments.at(0), "TABLE");
    std::vector<Assignment> assignments;
    for (size_t i = 1; i < arguments.size(); ++i) {
        assignments.push_back(ParseAssignment(arguments[i]));
    }
    const CVeskDBAEncryptionKey key = invocation.KeyPair();

    Connection connection(invocation.Target(), key);
    // The key check and the write see the table as it is, not as a rekey
    // running meanwhile leaves it; a failure leaves the transaction to the
    // closing connection, which rolls it back.
    connection.StartTransaction();
    // A rowset of no rows adds one: it reads none of the table's.
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(SelectAllFrom(table) + " LIMIT 0", TARNDBA_UPDATABLE,
                              "cannot open table " + arguments.at(0));
    WarnOfUnencodedPrefixes(*rowset, stderr);

    std::vector<Setting> settings;
    std::set<std::string> seen;
    bool writesEncrypted = false;
    for (Assignment& assignment : assignments) {
        settings.push_back(Prepare(*rowset, table, std::move(assignment), key, seen));
        writesEncrypted |= IsEncryptedColumn(*rowset, settings.back().stored);
    }
    if (writesEncrypted && !invocation.Flag("--allow-new-key")) {
        RequireKeyOfTable(connection, table, key.m_EncodeKey, invocation.Flag(kAllowUnprovenKey));
    }

    if (!rowset->AddNew())
        ThrowFailure("cannot add a row", {rowset.get(), rowset->GetTarnDBARowset()});
    for (const Setting& setting : settings) Set(*rowset, setting);
    if (!rowset->Update()) ThrowWriteFailure(*rowset, settings);
    connection.Commit();
    std::printf("added 1 row to %s\n", arguments.at(0).c_str());
}

}  // namespace veskdba
