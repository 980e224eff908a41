// veskdba import DB TABLE FILE [--key FILE] [--batch N] [--null-as TEXT]
#include <sys/stat.h>
#include <tarn/dbaccess/Messages.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/CsvReader.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "output/ProgressBar.h"
#include "session/ColumnNames.h"
#include "session/RowValues.h"

namespace veskdba {
namespace {

// A column the header names.
struct ImportColumn {
    unsigned long number;
    CString stored;
    std::string shown;  // as the header gives it, UTF-8
    bool isBLOB;
    // The longest text an encoded column holds, read once.
    std::optional<unsigned long> encodedLimit;
};

// A record that cannot be written as it is: why, in UTF-8, with the records
// of the library objects that refused it.
struct RefusedRecord {
    std::string reason;
    std::vector<ErrorRecord> records;
};

std::vector<ImportColumn> ReadHeader(CsvReader& reader, CVeskDBARowset1& rowset,
                                     const std::string& table, const CVeskDBAEncryptionKey& key) {
    std::vector<CsvField> names;
    if (!reader.Next(names)) throw ToolError("the file is empty: its first line must name columns");
    std::vector<ImportColumn> columns;
    std::set<std::string> seen;
    for (const CsvField& name : names) {
        const CString stored =
            ResolveColumn(rowset, Utf8ToCp932(name.text, "a column name"), table);
        if (!seen.insert(stored.str()).second) {
            throw ToolError("line 1 names column " + name.text + " twice");
        }
        unsigned long number = 0;
        int isBLOB = 0;
        if (!rowset.GetColumnNo(stored.GetString(), number) || !rowset.IsBLOB(number, isBLOB)) {
            ThrowRowsetFailure(rowset, "cannot read the type of column " + name.text);
        }
        RequireKeyFor(rowset, stored, key.m_EncodeKey);
        columns.push_back(
            {number, stored, name.text, isBLOB != 0, EncodedTextLimit(rowset, stored)});
    }
    return columns;
}

RefusedRecord Refusal(CVeskDBARowset1& rowset, const std::string& reason) {
    return {reason, Failure(reason, {&rowset, rowset.GetTarnDBARowset()}).Records()};
}

// A BLOB as query writes it to CSV: the hex of its bytes.
std::optional<RefusedRecord> SetBlob(CVeskDBARowset1& rowset, const ImportColumn& column,
                                     const CsvField& field) {
    if (field.text.compare(0, 6, "[BLOB ") == 0) {
        return RefusedRecord{"column " + column.shown +
                                 " holds a BLOB's size, not its bytes: write the file with "
                                 "'veskdba query --format csv --blobs hex'",
                             {}};
    }
    if (field.text.size() > INT_MAX) {
        return RefusedRecord{"column " + column.shown + " has more hex than a value may have", {}};
    }
    CString bytes;
    if (!TarnBpStringTryDecode16(CString(field.text.data(), static_cast<int>(field.text.size())),
                                 bytes)) {
        return RefusedRecord{"column " + column.shown + " is a BLOB and takes the hex of its bytes",
                             {}};
    }
    const auto length = static_cast<UINT>(bytes.GetLength());
    const Ref<IStream> stream(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.GetString()), length));
    if (!rowset.SetBLOBColumn(column.number, stream.get(), length, 0)) {
        return Refusal(rowset, "cannot set column " + column.shown);
    }
    return std::nullopt;
}

std::optional<RefusedRecord> SetText(CVeskDBARowset1& rowset, const ImportColumn& column,
                                     const CsvField& field) {
    if (field.text.find('\0') != std::string::npos) {
        return RefusedRecord{"the value of " + column.shown + " holds a NUL byte", {}};
    }
    std::string text;
    try {
        text = Utf8ToCp932(field.text, "the value of " + column.shown);
    } catch (const ToolError& error) {
        return RefusedRecord{error.what(), error.Records()};
    }
    if (column.encodedLimit && text.size() > *column.encodedLimit) {
        return RefusedRecord{*TooLongForColumn(rowset, column.stored, column.shown, text), {}};
    }
    if (!rowset.SetColumn(column.number, text.c_str(), 0)) {
        return Refusal(rowset, "cannot set column " + column.shown);
    }
    return std::nullopt;
}

// An empty field, unquoted, is NULL.
std::optional<RefusedRecord> SetField(CVeskDBARowset1& rowset, const ImportColumn& column,
                                      const CsvField& field) {
    const bool null = field.text.empty() && !field.quoted;
    if (null) {
        const int set = column.isBLOB
                            ? rowset.SetBLOBColumn(column.number,
                                                   static_cast<ISequentialStream*>(nullptr), 0, 1)
                            : rowset.SetColumn(column.number, "", 1);
        if (!set) return Refusal(rowset, "cannot set column " + column.shown + " to NULL");
        return std::nullopt;
    }
    return column.isBLOB ? SetBlob(rowset, column, field) : SetText(rowset, column, field);
}

std::optional<RefusedRecord> AddRecord(CVeskDBARowset1& rowset,
                                       const std::vector<ImportColumn>& columns,
                                       const std::vector<CsvField>& fields) {
    if (fields.size() != columns.size()) {
        return RefusedRecord{"it has " + std::to_string(fields.size()) + " field" +
                                 (fields.size() == 1 ? "" : "s") + " where line 1 names " +
                                 std::to_string(columns.size()) + " column" +
                                 (columns.size() == 1 ? "" : "s"),
                             {}};
    }
    if (!rowset.AddNew()) return Refusal(rowset, "cannot add a row");
    for (size_t i = 0; i < columns.size(); ++i) {
        if (auto refused = SetField(rowset, columns[i], fields[i])) return refused;
    }
    if (!rowset.Update()) return Refusal(rowset, "the database refused the row");
    return std::nullopt;
}

// The place among the rowset's rows of the row that the database refused
// when the rows queued for it went there (the library names it in its
// report); 0 for any other failure.
unsigned long long RefusedQueuedRow(const std::vector<ErrorRecord>& records) {
    const std::string format = tarn::dbaccess::message::kQueuedRowRefused;
    const std::string prefix = Cp932ToUtf8Lenient(format.substr(0, format.find('%')));
    for (const ErrorRecord& record : records) {
        if (record.message.compare(0, prefix.size(), prefix) == 0) {
            return std::strtoull(record.message.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return 0;
}

// An unquoted field that reads `nullText` (--null-as) becomes an empty one,
// which is NULL.
void MarkNulls(std::vector<CsvField>& fields, const std::optional<std::string>& nullText) {
    if (!nullText) return;
    for (CsvField& field : fields) {
        if (!field.quoted && field.text == *nullText) field.text.clear();
    }
}

// Where an import stands: the rows committed for good, and the batch under
// way, which a failure rolls back.
class ImportState {
  public:
    ImportState(std::string file, bool batched) : m_file(std::move(file)), m_batched(batched) {}

    // The record of the file's `line`, the next row of the rowset.
    void Added(unsigned long long line) {
        ++m_batchRows;
        const unsigned long long row = m_committed + m_batchRows;
        if (m_lineRuns.empty() || line != LineOf(row - 1) + 1) m_lineRuns.emplace_back(row, line);
    }
    // The line of the file that row `row` of the rowset came from (1 the first).
    unsigned long long LineOf(unsigned long long row) const {
        auto run = m_lineRuns.rbegin();
        while (run != m_lineRuns.rend() && run->first > row) ++run;
        return run == m_lineRuns.rend() ? 0 : run->second + (row - run->first);
    }
    void Committed(unsigned long long nextLine) {
        m_committed += m_batchRows;
        m_batchRows = 0;
        m_nextLine = nextLine;
    }
    unsigned long long BatchRows() const { return m_batchRows; }
    unsigned long long Committed() const { return m_committed; }

    // What stays after a failure now.
    std::string Kept() const {
        if (m_committed == 0) {
            return m_batched ? "nothing was imported: no batch was committed"
                             : "nothing was imported: the transaction was rolled back";
        }
        const std::string next = std::to_string(m_nextLine);
        return std::to_string(m_committed) + (m_committed == 1 ? " row" : " rows") +
               " of the batches committed stay, those of " + m_file + " before line " + next +
               "; nothing of the batch from line " + next + " on was kept (import the lines from " +
               next + " on, under the header, to go on)";
    }

  private:
    std::string m_file;
    bool m_batched;
    unsigned long long m_committed = 0;
    unsigned long long m_batchRows = 0;
    unsigned long long m_nextLine = 2;
    // (row, line) where a row's line is not the one after the previous
    // row's: a record over several lines, the first record.
    std::vector<std::pair<unsigned long long, unsigned long long>> m_lineRuns;
};

// The failure of a row that the database refused when the rows queued for it
// went there, by the row's own line; else `error` as it is.
ToolError ByRefusedLine(const ToolError& error, const ImportState& state, const std::string& name) {
    const unsigned long long row = RefusedQueuedRow(error.Records());
    if (row == 0) return error;
    return ToolError("line " + std::to_string(state.LineOf(row)) + " of " + name +
                         ": the database refused the row; " + state.Kept(),
                     error.Records());
}

// Commits the batch, or reports the row that the database refused then.
void CommitBatch(Connection& connection, const ImportState& state, const std::string& name) {
    try {
        connection.Commit();
    } catch (const ToolError& error) {
        throw ByRefusedLine(error, state, name);
    }
}

// The size of a regular file behind `in`'s name, for the progress bar; 0 for
// a pipe.
unsigned long long FileBytes(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<unsigned long long>(status.st_size);
}

// Reads the CSV from `in` (named `name`, of `totalBytes` when known) into
// `table` (code page 932, shown as `shownTable`).
void ImportFrom(const Invocation& invocation, std::istream& in, const std::string& name,
                unsigned long long totalBytes) {
    const std::string& shownTable = invocation.Arguments().at(0);
    const std::string table = Utf8ToCp932(shownTable, "TABLE");
    const std::optional<unsigned long long> batch = invocation.BatchRows();
    const std::optional<std::string> nullText = invocation.Option("--null-as");
    const CVeskDBAEncryptionKey key = invocation.KeyPair();

    Connection connection(invocation.Target(), key);
    connection.StartTransaction();
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(
        SelectAllFrom(table) + " LIMIT 0", TARNDBA_APPENDONLY, "cannot open table " + shownTable);
    WarnOfUnencodedPrefixes(*rowset, stderr);
    CsvReader reader(in);
    std::vector<ImportColumn> columns;
    try {
        columns = ReadHeader(reader, *rowset, table, key);
    } catch (const CsvError& error) {
        throw ToolError("line " + std::to_string(error.Line()) + " of " + name + ": " +
                        error.what());
    }
    bool writesEncrypted = false;
    for (const ImportColumn& column : columns) {
        writesEncrypted |= IsEncryptedColumn(*rowset, column.stored);
    }
    invocation.ProveWriteKey(connection, table, writesEncrypted);

    ImportState state(name, batch.has_value());
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0, totalBytes, 0, ProgressUnit::Bytes);
    progress.SetKept(state.Kept());
    std::vector<CsvField> fields;
    while (true) {
        try {
            if (!reader.Next(fields)) break;
        } catch (const CsvError& error) {
            throw ToolError("line " + std::to_string(error.Line()) + " of " + name + ": " +
                            error.what() + "; " + state.Kept());
        }
        MarkNulls(fields, nullText);
        state.Added(reader.Line());
        if (auto refused = AddRecord(*rowset, columns, fields)) {
            const ToolError error("line " + std::to_string(reader.Line()) + " of " + name + ": " +
                                      refused->reason + "; " + state.Kept(),
                                  refused->records);
            throw ByRefusedLine(error, state, name);
        }
        // Before a commit, so that Ctrl-C rolls back the batch under way.
        progress.Advance(reader.BytesRead());
        if (batch && state.BatchRows() == *batch) {
            CommitBatch(connection, state, name);
            state.Committed(reader.NextLine());
            progress.SetKept(state.Kept());
            connection.StartTransaction();
        }
    }
    if (in.bad()) {
        throw ToolError("cannot read " + name + ": " + std::strerror(errno) + "; " + state.Kept());
    }
    CommitBatch(connection, state, name);
    state.Committed(reader.NextLine());
    progress.Finish();
    std::printf("imported %llu row%s into %s\n", state.Committed(),
                state.Committed() == 1 ? "" : "s", shownTable.c_str());
}

}  // namespace

void RunImport(const Invocation& invocation) {
    const std::string& path = invocation.Arguments().at(1);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
    ImportFrom(invocation, in, path, FileBytes(path));
}

}  // namespace veskdba
