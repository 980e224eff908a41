#include "output/RowsetOutput.h"

#include <tarn/dbaccess/ColumnInfo.h>

#include <memory>
#include <string>
#include <vector>

#include "Ref.h"
#include "input/TextCodec.h"
#include "output/BlobReader.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

constexpr int kPrefixLength = 7;  // "TnEN16_", "TnEN64_", "TnENEA_"

void Fail(CVeskDBARowset1& rowset, const std::string& what) {
    ThrowFailure(what, {&rowset, rowset.GetTarnDBARowset()});
}

struct Column {
    unsigned long number;
    std::string name;  // UTF-8, as shown
    bool isBLOB;
    Cell::Meaning meaning;  // of its texts, by its type
};

Cell::Meaning MeaningOf(CVeskDBARowset1& rowset, unsigned long number) {
    using namespace tarn::dbaccess;
    unsigned short type = 0;
    if (!rowset.GetColumnType(number, type)) {
        Fail(rowset, "cannot read the type of column " + std::to_string(number));
    }
    if (type == kTypeBoolean) return Cell::Truth;
    for (const TypeCode numeric :
         {kTypeSmallInt, kTypeInteger, kTypeDouble, kTypeTinyInt, kTypeBigInt, kTypeNumeric}) {
        if (type == numeric) return Cell::Number;
    }
    return Cell::AnyText;
}

std::vector<Column> ReadColumns(CVeskDBARowset1& rowset, bool plainNames) {
    std::vector<Column> columns;
    for (const ColumnFacts& column : ListColumns(rowset)) {
        CString name = column.stored;
        if (plainNames && ColumnEncoding(rowset, column.number) != CVeskDBARowset1::EncodeNone) {
            name = name.Mid(kPrefixLength);
        }
        columns.push_back({column.number, Cp932ToUtf8(name.str(), "a column name"), column.isBLOB,
                           MeaningOf(rowset, column.number)});
    }
    return columns;
}

// A BLOB's size is the length its stream announces, taken from the stored
// frame of an encrypted value before anything is decrypted; its bytes are
// read only as the writer shows them, from `reader`, which lives until then.
Cell ReadBlob(CVeskDBARowset1& rowset, const Column& column, bool asHex, const std::string& where,
              std::unique_ptr<BlobReader>& reader) {
    reader = std::make_unique<BlobReader>(rowset, column.number, where);
    if (reader->IsNull()) return Cell{};
    Cell cell{Cell::Blob, "", reader->Length()};
    if (asHex) cell.blobHex = reader.get();
    return cell;
}

// Without the key a TnENEA_ value could only fail to decrypt, which would
// read as a wrong key or a damaged value: the missing key is named before any
// row is read. A BLOB's size needs no key.
void RequireKeyForDecryption(CVeskDBARowset1& rowset, const CTarnBpEncryptionKey& key,
                             bool blobBytes) {
    for (const ColumnFacts& column : ListColumns(rowset)) {
        if (!column.isBLOB || blobBytes) RequireKeyFor(rowset, column.stored, key);
    }
}

}  // namespace

void WriteQueryRows(CVeskDBARowset1& rowset, const CTarnBpEncryptionKey& decodeKey,
                    ResultWriter& writer, const RowsetOutputOptions& options) {
    WarnOfUnencodedPrefixes(rowset, stderr);
    RequireKeyForDecryption(rowset, decodeKey, options.blobHex);
    WriteRowset(rowset, writer, options);
}

void WriteRowset(CVeskDBARowset1& rowset, ResultWriter& writer,
                 const RowsetOutputOptions& options) {
    const std::vector<Column> columns = ReadColumns(rowset, options.plainNames);
    std::vector<std::string> names;
    for (const Column& column : columns) names.push_back(column.name);
    writer.Begin(names);

    unsigned long long row = 0;
    while (true) {
        if (!rowset.MoveNext()) Fail(rowset, "cannot move to row " + std::to_string(row + 1));
        if (rowset.IsEOF()) break;
        ++row;
        std::vector<Cell> cells;
        std::vector<std::unique_ptr<BlobReader>> readers(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column& column = columns[i];
            const std::string place = "row " + std::to_string(row) + ", column " + column.name;
            const std::string where = "cannot read " + place;
            if (column.isBLOB) {
                cells.push_back(ReadBlob(rowset, column, options.blobHex, place, readers[i]));
                continue;
            }
            CString value;
            int isNull = 0;
            if (!rowset.GetColumn(column.number, value, isNull)) Fail(rowset, where);
            if (isNull) {
                cells.emplace_back();
                continue;
            }
            cells.push_back({Cell::Text, Cp932ToUtf8(value.str(), "the value in " + place)});
            cells.back().meaning = column.meaning;
        }
        writer.Row(cells);
        if (options.progress != nullptr) options.progress->Advance(row);
    }
    writer.End();
}

}  // namespace veskdba
