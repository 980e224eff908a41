// veskdba rekey DB TABLE --old-key FILE --new-key FILE
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "Commands.h"
#include "ErrorReport.h"
#include "KeyFile.h"
#include "ProgressBar.h"
#include "SqlText.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {
namespace {

// GetColumnType's code of a character column.
constexpr unsigned short kCharacterType = 129;

struct EncryptedColumn {
    unsigned long number;
    std::string name;  // UTF-8
    bool isBLOB;
};

CTarnBpEncryptionKey RequiredKey(const Invocation& invocation, const std::string& option) {
    const std::optional<std::string> file = invocation.Option(option);
    if (!file) throw UsageError(option + " FILE is missing");
    return ReadKeyFile(*file);
}

[[noreturn]] void Fail(CVeskDBARowset1& rowset, const std::string& what) {
    ThrowFailure(what, {&rowset, rowset.GetTarnDBARowset()});
}

unsigned long long CountRows(Connection& connection, const std::string& table) {
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset("SELECT COUNT(*) FROM " + QuoteIdentifier(table), TARNDBA_READONLY,
                              "cannot count the rows");
    long count = 0;
    int isNull = 0;
    if (!rowset->MoveNext() || rowset->IsEOF() || !rowset->GetColumn(1UL, count, isNull)) {
        Fail(*rowset, "cannot count the rows");
    }
    return static_cast<unsigned long long>(count);
}

// The TnENEA_ columns, character and BLOB: the only ones whose stored form
// depends on the key. IsEncodeColumn answers 0 also when a query it needs
// fails: a column that bears the prefix and a type that the library encrypts
// but is not classified so stops the rekey, rather than stay under the old key.
std::vector<EncryptedColumn> FindEncryptedColumns(CVeskDBARowset1& rowset) {
    unsigned long count = 0;
    if (!rowset.GetColumnCount(count)) Fail(rowset, "cannot count the columns");
    std::vector<EncryptedColumn> columns;
    for (unsigned long number = 1; number <= count; ++number) {
        CString name;
        int isBLOB = 0;
        unsigned short typeCode = 0;
        if (!rowset.GetColumnName(number, name) || !rowset.IsBLOB(number, isBLOB) ||
            !rowset.GetColumnType(number, typeCode)) {
            Fail(rowset, "cannot read column " + std::to_string(number));
        }
        CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
        if (!rowset.IsEncodeColumn(static_cast<unsigned int>(number), type)) {
            if (name.str().compare(0, 7, "TnENEA_") == 0 &&
                (isBLOB || typeCode == kCharacterType)) {
                Fail(rowset, "cannot classify column " + Cp932ToUtf8Lenient(name.str()));
            }
            continue;
        }
        if (type == CVeskDBARowset1::EncodeEA) {
            columns.push_back({number, Cp932ToUtf8Lenient(name.str()), isBLOB != 0});
        }
    }
    return columns;
}

// "row N", with the value of the first column when it is plain text (most
// often the key), so that a failing row can be found again.
std::string RowLabel(CVeskDBARowset1& rowset, unsigned long long ordinal) {
    std::string label = "row " + std::to_string(ordinal);
    CString name;
    CString value;
    int isBLOB = 0;
    int isNull = 0;
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    if (rowset.GetColumnName(1UL, name) && rowset.IsBLOB(1UL, isBLOB) && !isBLOB &&
        !rowset.IsEncodeColumn(1U, type) && rowset.GetColumn(1UL, value, isNull) && !isNull) {
        label +=
            " (" + Cp932ToUtf8Lenient(name.str()) + " = " + Cp932ToUtf8Lenient(value.str()) + ")";
    }
    return label;
}

// Reads each encrypted value with the old key and sets it with the new one.
// An encrypted empty value reads as NULL and is written as NULL.
void RekeyRow(CVeskDBARowset1& rowset, const std::vector<EncryptedColumn>& columns,
              const std::string& row) {
    for (const EncryptedColumn& column : columns) {
        const std::string where = row + ", column " + column.name;
        if (column.isBLOB) {
            Ref<CVeskDBABLOBData1> data;
            if (!rowset.GetBLOBColumn(column.number, data.Out())) {
                Fail(rowset, "cannot decrypt " + where);
            }
            if (data->IsNull()) continue;
            if (!rowset.SetBLOBColumn(column.number, data.get())) {
                Fail(rowset, "cannot encrypt " + where);
            }
            continue;
        }
        CString value;
        int isNull = 0;
        if (!rowset.GetColumn(column.number, value, isNull))
            Fail(rowset, "cannot decrypt " + where);
        if (!rowset.SetColumn(column.number, isNull ? "" : value.GetString(), isNull)) {
            Fail(rowset, "cannot encrypt " + where);
        }
    }
    if (!rowset.Update()) Fail(rowset, "cannot write " + row);
}

}  // namespace

void RunRekey(const Invocation& invocation) {
    const std::string& tableName = invocation.Arguments().at(0);
    const std::string table = Utf8ToCp932(tableName, "TABLE");
    // Read with the old key, written with the new one.
    const CVeskDBAEncryptionKey keys(RequiredKey(invocation, "--old-key"),
                                     RequiredKey(invocation, "--new-key"));

    Connection connection(invocation.Target(), keys);
    connection.StartTransaction();
    unsigned long long row = 0;
    try {
        const unsigned long long total = CountRows(connection, table);
        Ref<CVeskDBARowset1> rowset =
            connection.OpenRowset(table, TARNDBA_UPDATABLE, "cannot open table " + tableName);
        const std::vector<EncryptedColumn> columns = FindEncryptedColumns(*rowset);
        if (columns.empty()) {
            rowset = Ref<CVeskDBARowset1>();
            connection.Rollback();
            std::printf("%s has no encrypted columns: nothing to rekey\n", tableName.c_str());
            return;
        }
        ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0, total);
        try {
            while (true) {
                if (!rowset->MoveNext())
                    Fail(*rowset, "cannot read row " + std::to_string(row + 1));
                if (rowset->IsEOF()) break;
                ++row;
                RekeyRow(*rowset, columns, RowLabel(*rowset, row));
                progress.Advance(row);
            }
        } catch (...) {
            progress.Finish();
            throw;
        }
        progress.Finish();
        connection.Commit();
    } catch (const ToolError& error) {
        connection.Rollback();
        throw ToolError(std::string(error.what()) + "; rolled back, nothing was changed",
                        error.Records());
    }
    std::printf("rekeyed %llu row%s of %s\n", row, row == 1 ? "" : "s", tableName.c_str());
}

}  // namespace veskdba
