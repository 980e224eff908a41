#include "EncryptedColumns.h"

#include <algorithm>
#include <cstring>

#include "ColumnNames.h"
#include "ErrorReport.h"
#include "SqlText.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {
namespace {

constexpr unsigned long kReadChunk = 64 * 1024;

// The error record of an object as it stands, to tell whether a call added
// to it: a failure of the database is recorded on the database library's
// rowset, a value that does not decrypt on the rowset that decrypts.
struct RecordMark {
    explicit RecordMark(const CTarnBaseClass& object)
        : file(object.GetTarnErrorFile()),
          line(object.GetTarnErrorLine()),
          message(object.GetTarnErrorMessage()) {}
    bool operator==(const RecordMark& other) const {
        return line == other.line && file == other.file && message == other.message;
    }

    std::string file;
    long line;
    std::string message;
};

// Reads the first `limit` plain bytes of the BLOB in `column`, or all of
// them, handing each chunk to `take`, which may stop the reading. False when
// the BLOB is NULL, does not decrypt, or `take` stopped it; `length` receives
// the BLOB's whole length. Throws when the database cannot give the value.
template <class Take>
bool ReadBlob(CVeskDBARowset1& rowset, unsigned long column, unsigned long limit, Take take,
              unsigned long* length = nullptr) {
    ISequentialStream* opened = nullptr;
    int isNull = 0;
    unsigned long whole = 0;
    const RecordMark before(*rowset.GetTarnDBARowset());
    if (!rowset.GetBLOBColumn(column, opened, isNull, whole)) {
        if (!(RecordMark(*rowset.GetTarnDBARowset()) == before)) {
            ThrowRowsetFailure(rowset, "cannot read column " + std::to_string(column));
        }
        return false;
    }
    if (isNull) {
        if (opened != nullptr) opened->Release();
        return false;
    }
    const Ref<ISequentialStream> stream(opened);
    if (length != nullptr) *length = whole;
    const unsigned long total = std::min(limit, whole);
    std::vector<unsigned char> buffer(std::min(kReadChunk, total));
    for (unsigned long left = total; left > 0;) {
        ULONG got = 0;
        const ULONG want = static_cast<ULONG>(std::min<unsigned long>(left, buffer.size()));
        if (FAILED(stream->Read(buffer.data(), want, &got)) || got == 0 || got > left ||
            !take(buffer.data(), got)) {
            return false;
        }
        left -= got;
    }
    return true;
}

enum class Sample { kNone, kUnderKey, kUnderOtherKey };

// An encrypted text begins with the base64 of its format version and key id,
// so its first three characters sort the values by key id (at most four
// groups to an id); one value of each group stands for its key.
std::string TextSampleQuery(const std::string& table, const std::string& column) {
    const std::string name = QuoteIdentifier(column);
    return "SELECT MIN(" + name + ") AS sample FROM " + QuoteIdentifier(table) + " WHERE " + name +
           " IS NOT NULL GROUP BY substr(" + name + ", 1, 3)";
}

// Values that are no encrypted text at all (some other program's) say
// nothing about keys.
Sample SampleText(Connection& connection, const std::string& table, const EncodedColumn& column,
                  const CTarnBpEncryptionKey& key) {
    const std::string what = "cannot read the keys of column " + column.name;
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(TextSampleQuery(table, column.stored), TARNDBA_READONLY, what);
    Sample sample = Sample::kNone;
    while (true) {
        if (!rowset->MoveNext()) ThrowRowsetFailure(*rowset, what);
        if (rowset->IsEOF()) return sample;
        CString stored;
        int isNull = 0;
        if (!rowset->GetColumn(1UL, stored, isNull)) ThrowRowsetFailure(*rowset, what);
        unsigned char id = 0;
        if (isNull || !TarnBpStringKeyIdEA(stored, id)) continue;
        CString plain;
        if (TarnBpStringDecodeEA(stored, key, plain)) return Sample::kUnderKey;
        sample = Sample::kUnderOtherKey;
    }
}

// The whole row is selected, so that the BLOB streams rather than coming
// whole; of the BLOB only its first block is decrypted.
Sample SampleBlob(Connection& connection, const std::string& table, const EncodedColumn& column,
                  const CTarnBpEncryptionKey& key) {
    const std::string what = "cannot read the keys of column " + column.name;
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset("SELECT * FROM " + QuoteIdentifier(table) + " WHERE " +
                                  QuoteIdentifier(column.stored) + " IS NOT NULL",
                              TARNDBA_READONLY, what);
    const Ref<CVeskDBARowset1> view = ViewWithKey(*rowset, key);
    unsigned long number = 0;
    if (!rowset->GetColumnNo(column.stored.c_str(), number)) ThrowRowsetFailure(*rowset, what);
    while (true) {
        if (!rowset->MoveNext()) ThrowRowsetFailure(*rowset, what);
        if (rowset->IsEOF()) return Sample::kNone;
        ISequentialStream* stream = nullptr;
        int isNull = 0;
        unsigned long length = 0;
        // A frame that does not match its stored size tells no key.
        const RecordMark before(*rowset->GetTarnDBARowset());
        if (!view->GetBLOBColumn(number, stream, isNull, length)) {
            if (!(RecordMark(*rowset->GetTarnDBARowset()) == before)) {
                ThrowRowsetFailure(*rowset, what);
            }
            continue;
        }
        if (stream != nullptr) stream->Release();
        if (isNull || length == 0) continue;
        return BlobDecrypts(*view, number, 1) ? Sample::kUnderKey : Sample::kUnderOtherKey;
    }
}

}  // namespace

std::vector<EncodedColumn> FindEncodedColumns(CVeskDBARowset1& rowset) {
    std::vector<EncodedColumn> columns;
    for (const ColumnFacts& column : ListColumns(rowset)) {
        const CVeskDBARowset1::ColumnType type = ColumnEncoding(rowset, column.number);
        if (type == CVeskDBARowset1::EncodeNone) continue;
        columns.push_back({column.number, column.stored.str(),
                           Cp932ToUtf8Lenient(column.stored.str()), column.isBLOB, type});
    }
    return columns;
}

std::vector<EncodedColumn> FindEncryptedColumns(CVeskDBARowset1& rowset) {
    std::vector<EncodedColumn> columns = FindEncodedColumns(rowset);
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                                 [](const EncodedColumn& column) {
                                     return column.encoding != CVeskDBARowset1::EncodeEA;
                                 }),
                  columns.end());
    return columns;
}

Ref<CVeskDBARowset1> ViewWithKey(CVeskDBARowset1& rowset, const CVeskDBAEncryptionKey& key) {
    CTarnBaseClass* object = nullptr;
    if (!VeskDBACreateInstance(CIDVDA_ROWSET1, &object)) {
        throw ToolError("the library cannot create a rowset");
    }
    Ref<CVeskDBARowset1> view(static_cast<CVeskDBARowset1*>(object));
    view->Initialize(rowset.GetTarnDBARowset(), key);
    return view;
}

bool BlobDecrypts(CVeskDBARowset1& rowset, unsigned long column, unsigned long bytes) {
    return ReadBlob(rowset, column, bytes,
                    [](const unsigned char*, unsigned long) { return true; });
}

bool BlobDecryptsTo(CVeskDBARowset1& rowset, unsigned long column, const unsigned char* data,
                    unsigned long length) {
    unsigned long offset = 0;
    unsigned long total = 0;
    const bool whole = ReadBlob(
        rowset, column, static_cast<unsigned long>(-1),
        [&](const unsigned char* chunk, unsigned long size) {
            const bool same =
                offset + size <= length && std::memcmp(chunk, data + offset, size) == 0;
            offset += size;
            return same;
        },
        &total);
    return whole && total == length;
}

void RequireKeyOfTable(Connection& connection, CVeskDBARowset1& rowset, const std::string& table,
                       const CTarnBpEncryptionKey& key) {
    for (const EncodedColumn& column : FindEncryptedColumns(rowset)) {
        const Sample sample = column.isBLOB ? SampleBlob(connection, table, column, key)
                                            : SampleText(connection, table, column, key);
        if (sample != Sample::kUnderOtherKey) continue;
        throw ToolError("column " + column.name + " of " + Cp932ToUtf8Lenient(table) +
                        " holds values that do not decrypt under --key: check the key file, or "
                        "give --allow-new-key if the table is meant to take a second key");
    }
}

}  // namespace veskdba
