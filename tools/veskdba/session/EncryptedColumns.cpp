/*
 * Picks out the columns the library encodes or encrypts, and tests whether a BLOB reads back under
 * a rowset's key. ViewWithKey puts another key on the same cursor, so one row can be tried under
 * several keys by passing each view to BlobDecrypts or BlobDecryptsTo. Both of those read through
 * ReadBlob, which tells a value that does not decrypt (false) from a database that cannot deliver
 * it (ToolError).
 */
#include "session/EncryptedColumns.h"

#include <algorithm>
#include <cstring>

#include "ToolError.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

// The most held in memory at a time, so that a large BLOB is not loaded whole.
constexpr unsigned long kReadChunk = 64 * 1024;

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
    // Taken before the call, because a failure is judged by whether the database rowset's record
    // changed: a new record means the database failed and is thrown, an unchanged one means that
    // the value does not decrypt.
    const RecordMark before(*rowset.GetTarnDBARowset());
    if (!rowset.GetBLOBColumn(column, opened, isNull, whole)) {
        if (!(RecordMark(*rowset.GetTarnDBARowset()) == before)) {
            ThrowRowsetFailure(rowset, "cannot read column " + std::to_string(column));
        }
        return false;
    }
    if (isNull) {
        // No Ref owns the stream yet, so one that comes with a NULL value is released by hand.
        if (opened != nullptr) opened->Release();
        return false;
    }
    const Ref<ISequentialStream> stream(opened);
    if (length != nullptr) *length = whole;
    // A limit of -1 is the largest unsigned long, so it yields the whole length. A BLOB of 150000
    // bytes is then read as 65536, 65536 and 18928; an empty one skips the loop and counts as
    // read.
    const unsigned long total = std::min(limit, whole);
    std::vector<unsigned char> buffer(std::min(kReadChunk, total));
    for (unsigned long left = total; left > 0;) {
        ULONG got = 0;
        const ULONG want = static_cast<ULONG>(std::min<unsigned long>(left, buffer.size()));
        // A read of 0 bytes while some are still due means the stream ended early. More than
        // `left` would wrap the subtraction below around.
        if (FAILED(stream->Read(buffer.data(), want, &got)) || got == 0 || got > left ||
            !take(buffer.data(), got)) {
            return false;
        }
        left -= got;
    }
    return true;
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
    // Built on the database rowset beneath `rowset`, not on a new query: moving either one moves
    // both, and only the key differs.
    view->Initialize(rowset.GetTarnDBARowset(), key);
    return view;
}

bool BlobDecrypts(CVeskDBARowset1& rowset, unsigned long column, unsigned long bytes) {
    // The chunks are dropped; reading them is what makes the library decrypt.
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
            // The bound is tested first, so memcmp never reads past the end of `data` when the
            // BLOB is the longer one.
            const bool same =
                offset + size <= length && std::memcmp(chunk, data + offset, size) == 0;
            offset += size;
            return same;
        },
        &total);
    // The chunks alone do not show a BLOB that is too short: 6 bytes equal to the first 6 of 10
    // all match, and only the total differs.
    return whole && total == length;
}

}  // namespace veskdba
