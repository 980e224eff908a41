/*
 * Gives typed access to the current row of a cursor. A getter takes a CellValue from the cursor
 * and converts it to the caller's type; a setter builds a CellValue and hands it down, and Update
 * has the cursor write the row. Text is UTF-8 on the cursor's side and code page 932 on the
 * caller's, so it passes through the cursor's converter in both directions. Binary values can also
 * travel as streams, past CellValue. A rowset has no columns until Open gives it a cursor, and
 * failures of its calls end in Fail, which fills the error record and returns 0.
 */
#include "tarn/dbaccess/TarnDBARowset.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "tarn/dbaccess/CellValue.h"
#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Cursor.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBASession.h"
#include "tarn/dbaccess/ValueConversion.h"

using tarn::dbaccess::CellValue;
using tarn::dbaccess::ColumnInfo;
using tarn::dbaccess::Status;
namespace dba = tarn::dbaccess;
namespace message = tarn::dbaccess::message;

namespace {

// The largest size_t, which no column index reaches, so that index 0 stays a valid answer.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
// GetColumnAsBytes fetches a longer value in several reads: 2,500,000 bytes take two of 1,048,576
// and one of 402,848 when the stream fills each.
constexpr ULONG kByteReadChunk = 1u << 20;

bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Like SQL names: ASCII letters in either case; double-byte characters exactly.
bool SameName(const char* a, const char* b) {
    while (*a && *b) {
        const auto x = static_cast<unsigned char>(*a);
        const auto y = static_cast<unsigned char>(*b);
        if (IsCp932LeadByte(x)) {
            // A trail byte can fall in the range of the ASCII letters, so folding its case would
            // confuse characters: 0x83 0x41 and 0x83 0x61 are two different ones. The test of a[1]
            // for zero keeps a name cut off after a lead byte from being stepped past its
            // terminator.
            if (x != y || a[1] != b[1] || !a[1]) return false;
            a += 2;
            b += 2;
            continue;
        }
        const auto lowerX = x >= 'A' && x <= 'Z' ? x + 32 : x;
        const auto lowerY = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (lowerX != lowerY) return false;
        ++a;
        ++b;
    }
    // The loop stops when either name ends; they are equal only if both did, so "ID" does not
    // match "ID2".
    return *a == *b;
}

// The exact spelling first, then the name in either letter case.
std::size_t FindColumn(const std::vector<ColumnInfo>& columns, const char* name) {
    // With columns "ID" and "id", the name "id" gives index 1 here, although index 0 would match
    // when case is ignored. "Id" has no exact match and gets index 0 from the second loop. Among
    // equal names the first column wins.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name) return i;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (SameName(columns[i].name.c_str(), name)) return i;
    }
    return kNotFound;
}

// Columns whose values are written as text: character columns, and the
// types without a code of their own, which the server reads from their text.
bool TakesText(dba::TypeCode type) {
    return type == dba::kTypeCharacter || type == dba::kTypeOther;
}

CellValue NullCell() { return CellValue(); }

CellValue IntegerCell(long long value) {
    CellValue cell;
    cell.kind = CellValue::kInteger;
    cell.integer = value;
    return cell;
}

// The cell points at the given bytes without copying them, so the buffer must outlive the use of
// the cell.
CellValue BytesCell(CellValue::Kind kind, const char* bytes, std::size_t size) {
    CellValue cell;
    cell.kind = kind;
    cell.bytes = bytes;
    cell.size = size;
    return cell;
}

}  // namespace

// Both are defined here because the header only declares Cursor, and the unique_ptr needs the
// complete type to destroy it.
CTarnDBARowset::CTarnDBARowset() = default;
CTarnDBARowset::~CTarnDBARowset() = default;

// The record carries the file and line held by the status, so it names the place that made the
// report and not this function.
int CTarnDBARowset::Fail(const Status& status) {
    SetTarnErrorInfo("TarnDBAccess", status.file(), status.line(), status.message(), status.code());
    return 0;
}

// Returns a Status instead of calling Fail, because on failure there is no rowset whose error
// record could take the report; a session puts it in its own. *rowset is written only on success.
Status CTarnDBARowset::Open(dba::Connection* connection, const char* source, int mode,
                            unsigned long maxRows, const dba::BoundParameters& parameters,
                            CTarnDBARowset** rowset) {
    if (!rowset) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    if (!connection) return TARN_DBA_ERROR(message::kNotConnected, nullptr);
    if (mode != TARNDBA_READONLY && mode != TARNDBA_UPDATABLE && mode != TARNDBA_APPENDONLY) {
        return TARN_DBA_ERROR(message::kOutOfRange, nullptr);
    }
    std::unique_ptr<dba::Cursor> cursor;
    Status status =
        connection->OpenCursor(source, mode != TARNDBA_READONLY, maxRows, parameters, cursor);
    // Both writing modes ask OpenCursor for an editable cursor, and append-only restricts it
    // afterwards. The rowset is created only when this has succeeded, so an early return leaves
    // just the cursor, which its unique_ptr frees.
    if (status.ok() && mode == TARNDBA_APPENDONLY) status = cursor->AppendOnly();
    if (!status.ok()) return status;
    auto* opened = new CTarnDBARowset();
    opened->m_cursor = std::move(cursor);
    // This pointer belongs to the cursor and is valid only as long as m_cursor is held.
    opened->m_text = &opened->m_cursor->Text();
    opened->m_columnCount = opened->m_cursor->Columns().size();
    opened->m_appendOnly = mode == TARNDBA_APPENDONLY;
    *rowset = opened;
    return Status();
}

// CheckColumn refuses a closed rowset and a bad column number with one comparison; the two causes
// are told apart here, where speed no longer matters.
int CTarnDBARowset::FailColumn() {
    if (!m_cursor) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    return Fail(TARN_DBA_ERROR(message::kNoSuchColumn, nullptr));
}

// Small, so that every column access inlines it; the reports lie out of line.
inline int CTarnDBARowset::CheckColumn(unsigned long col) {
    // Columns count from 1, so 0 wraps to the largest unsigned long and fails the same comparison
    // as a number past the end. With 3 columns, 1 to 3 become 0 to 2 and pass. An unopened rowset
    // has a count of 0, so once this passes, m_cursor is known to be set.
    if (col - 1 < m_columnCount) return 1;
    return FailColumn();
}

inline int CTarnDBARowset::ReadCell(unsigned long col, CellValue& cell) {
    if (!CheckColumn(col)) return 0;
    const Status status = m_cursor->Value(col - 1, cell);
    return status.ok() ? 1 : Fail(status);
}

// Serves the long, short and unsigned char getters, which pass the limits of their type so that
// their casts afterwards lose nothing. value and isNull are written only on success; a NULL counts
// as success and gives 0.
int CTarnDBARowset::ReadInteger(unsigned long col, long long lowest, long long highest,
                                long long& value, int& isNull) {
    CellValue cell;
    if (!ReadCell(col, cell)) return 0;
    if (cell.kind == CellValue::kNull) {
        value = 0;
        isNull = 1;
        return 1;
    }
    long long converted = 0;
    if (!dba::CellToInteger(cell, converted)) {
        return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    // For an unsigned char the limits are 0 and 255, so a stored 300 is reported as out of range
    // and not cut to 44.
    if (converted < lowest || converted > highest) {
        return Fail(TARN_DBA_ERROR(message::kOutOfRange, nullptr));
    }
    value = converted;
    isNull = 0;
    return 1;
}

// Inline, so that each use calls the cursor's operation directly.
inline int CTarnDBARowset::Run(Status (dba::Cursor::*operation)()) {
    if (!m_cursor) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = (m_cursor.get()->*operation)();
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBARowset::WriteCell(unsigned long col, const CellValue& cell) {
    if (!CheckColumn(col)) return 0;
    const Status status = m_cursor->SetValue(col - 1, cell);
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBARowset::WriteText(unsigned long col, const char* cp932, std::size_t length) {
    if (!CheckColumn(col)) return 0;
    dba::Cp932Converter::Converted utf8;
    // CheckColumn has passed, so m_text is set. Text that does not convert is refused before the
    // cursor sees any of it.
    if (!m_text->ToUtf8(cp932, length, utf8)) {
        return Fail(TARN_DBA_ERROR(message::kTextNotConvertible, nullptr));
    }
    return WriteCell(col, BytesCell(CellValue::kText, utf8.data, utf8.size));
}

int CTarnDBARowset::MoveNext() {
    // A rowset that was never opened has m_appendOnly false and gets its report from Run instead.
    if (m_appendOnly) return Fail(TARN_DBA_ERROR(message::kNotSupported, nullptr));
    return Run(&dba::Cursor::MoveNext);
}

// A rowset that is not open has no rows: it reports and answers "at the end",
// so that a reading loop stops.
int CTarnDBARowset::IsEOF() {
    if (!m_cursor) {
        Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
        return 1;
    }
    return m_cursor->IsEOF() ? 1 : 0;
}

int CTarnDBARowset::GetColumn(unsigned long col, COleDateTime& value, int& isNull) {
    CellValue cell;
    if (!ReadCell(col, cell)) return 0;
    if (cell.kind == CellValue::kNull) {
        // A NULL also replaces the value, so a caller reusing one variable for many rows does not
        // keep the date of an earlier row.
        value = COleDateTime();
        value.SetStatus(COleDateTime::null);
        isNull = 1;
        return 1;
    }
    if (!dba::CellToDateTime(cell, value)) {
        return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    isNull = 0;
    return 1;
}

int CTarnDBARowset::GetColumn(unsigned long col, CString& value, int& isNull) {
    CellValue cell;
    if (!ReadCell(col, cell)) return 0;
    // One buffer serves both number formats, so kRealTextSize must also hold the longest 64-bit
    // integer, the 20 characters of -9223372036854775808.
    char number[dba::kRealTextSize];
    switch (cell.kind) {
        case CellValue::kNull:
            value.Empty();
            isNull = 1;
            return 1;
        case CellValue::kText: {
            dba::Cp932Converter::Converted cp932;
            if (!m_text->ToCp932(cell.bytes, cell.size, cp932)) {
                return Fail(TARN_DBA_ERROR(message::kTextNotConvertible, nullptr));
            }
            value.SetString(cp932.data, static_cast<int>(cp932.size));
            break;
        }
        case CellValue::kInteger:
            value = CString(number, static_cast<int>(dba::FormatInteger(cell.integer, number)));
            break;
        case CellValue::kReal:
            value = CString(number, static_cast<int>(dba::FormatReal(cell.real, number)));
            break;
        case CellValue::kBlob:
            return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    isNull = 0;
    return 1;
}

int CTarnDBARowset::GetColumn(unsigned long col, __int64& value, unsigned char& scale,
                              int& isNull) {
    CellValue cell;
    if (!ReadCell(col, cell)) return 0;
    const int declaredScale = m_cursor->Columns()[col - 1].scale;
    if (cell.kind == CellValue::kNull) {
        value = 0;
        // A NULL still reports the column's scale. kNoScale only marks a column without one, so it
        // is given to the caller as 0.
        scale = static_cast<unsigned char>(declaredScale == dba::kNoScale ? 0 : declaredScale);
        isNull = 1;
        return 1;
    }
    long long digits = 0;
    if (!dba::CellToDecimal(cell, declaredScale, digits, scale)) {
        return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    value = digits;
    isNull = 0;
    return 1;
}

int CTarnDBARowset::GetColumn(unsigned long col, double& value, int& isNull) {
    CellValue cell;
    if (!ReadCell(col, cell)) return 0;
    if (cell.kind == CellValue::kNull) {
        value = 0.0;
        isNull = 1;
        return 1;
    }
    if (!dba::CellToDouble(cell, value)) {
        return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    isNull = 0;
    return 1;
}

int CTarnDBARowset::GetColumn(unsigned long col, long& value, int& isNull) {
    long long read = 0;
    if (!ReadInteger(col, LONG_MIN, LONG_MAX, read, isNull)) return 0;
    value = static_cast<long>(read);
    return 1;
}

int CTarnDBARowset::GetColumn(unsigned long col, short& value, int& isNull) {
    long long read = 0;
    if (!ReadInteger(col, SHRT_MIN, SHRT_MAX, read, isNull)) return 0;
    value = static_cast<short>(read);
    return 1;
}

int CTarnDBARowset::GetColumn(unsigned long col, unsigned char& value, int& isNull) {
    long long read = 0;
    if (!ReadInteger(col, 0, UCHAR_MAX, read, isNull)) return 0;
    value = static_cast<unsigned char>(read);
    return 1;
}

int CTarnDBARowset::GetBLOBStream(unsigned long col, ISequentialStream** stream, int& isNull,
                                  unsigned long& length) {
    if (!stream) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!CheckColumn(col)) return 0;
    bool null = false;
    const Status status = m_cursor->OpenBlobStream(col - 1, stream, null, length);
    if (!status.ok()) return Fail(status);
    isNull = null ? 1 : 0;
    return 1;
}

int CTarnDBARowset::GetColumnAsBytes(unsigned long col,
                                     CArray<unsigned char, const unsigned char&>& bytes,
                                     int& isNull) {
    if (!CheckColumn(col)) return 0;
    // The column's type picks the route, not the kind of value in the current row.
    if (m_cursor->Columns()[col - 1].type == dba::kTypeBinary) {
        // Through the stream: the bytes come straight from the table into the array.
        ISequentialStream* stream = nullptr;
        unsigned long length = 0;
        if (!GetBLOBStream(col, &stream, isNull, length)) return 0;
        bytes.SetSize(static_cast<INT_PTR>(length));
        unsigned long done = 0;
        HRESULT hr = S_OK;
        // A read may deliver less than was asked for, so each one continues at done. A read of 0
        // bytes ends the loop, which would otherwise never finish on a stream that ends early.
        while (stream && done < length && SUCCEEDED(hr)) {
            ULONG got = 0;
            const auto wanted =
                static_cast<ULONG>(std::min<unsigned long>(kByteReadChunk, length - done));
            hr = stream->Read(bytes.GetData() + done, wanted, &got);
            if (got == 0) break;
            done += got;
        }
        // The caller's reference from GetBLOBStream is given back before the result is judged, so
        // the failing path releases it too. A value shorter than announced is an error even if
        // each read succeeded.
        if (stream) stream->Release();
        if (FAILED(hr) || done != length) {
            return Fail(TARN_DBA_ERROR(message::kStreamReadFailed, nullptr));
        }
        return 1;
    }
    CellValue cell;
    // A column of another type may still yield a BLOB cell, whose bytes are taken as they are;
    // integer and real cells are refused.
    if (!ReadCell(col, cell)) return 0;
    const char* source = cell.bytes;
    std::size_t size = cell.size;
    if (cell.kind == CellValue::kNull) {
        bytes.RemoveAll();
        isNull = 1;
        return 1;
    }
    if (cell.kind == CellValue::kText) {
        dba::Cp932Converter::Converted cp932;
        if (!m_text->ToCp932(cell.bytes, cell.size, cp932)) {
            return Fail(TARN_DBA_ERROR(message::kTextNotConvertible, nullptr));
        }
        source = cp932.data;
        size = cp932.size;
    } else if (cell.kind != CellValue::kBlob) {
        return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    bytes.SetSize(static_cast<INT_PTR>(size));
    // memcpy must not be given a null pointer even for 0 bytes, so an empty value skips it.
    if (size > 0) std::memcpy(bytes.GetData(), source, size);
    isNull = 0;
    return 1;
}

int CTarnDBARowset::SetColumn(unsigned long col, COleDateTime value, int isNull) {
    if (isNull) return WriteCell(col, NullCell());
    char text[dba::kDateTimeTextSize];
    const std::size_t length = dba::FormatDateTime(value, text);
    // A length of 0 means that the date could not be formatted; it is reported here so that no
    // empty text is stored in its place.
    if (length == 0) return Fail(TARN_DBA_ERROR(message::kInvalidDate, nullptr));
    return WriteCell(col, BytesCell(CellValue::kText, text, length));
}

int CTarnDBARowset::SetColumn(unsigned long col, const char* value, int isNull) {
    // isNull is tested first, so with it set the value is ignored and may be a null pointer.
    if (isNull) return WriteCell(col, NullCell());
    if (!value) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    return WriteText(col, value, std::strlen(value));
}

// value and scale together form a decimal: 12345 with scale 2 is 123.45. A column that takes text
// gets it formatted with the caller's scale. A numeric column gets text made for the column's own
// scale if the cursor takes decimals that way. Otherwise DecimalToCell chooses the cell. The last
// two routes can refuse the value.
int CTarnDBARowset::SetColumn(unsigned long col, __int64 value, unsigned char scale, int isNull) {
    if (isNull) return WriteCell(col, NullCell());
    if (!CheckColumn(col)) return 0;
    const ColumnInfo& column = m_cursor->Columns()[col - 1];
    if (TakesText(column.type)) {
        char text[dba::kDecimalTextSize];
        return WriteCell(col,
                         BytesCell(CellValue::kText, text, dba::FormatDecimal(value, scale, text)));
    }
    if (column.type == dba::kTypeNumeric && m_cursor->TakesDecimalText()) {
        char text[dba::kDecimalTextSize];
        const std::size_t length = dba::DecimalToText(value, scale, column.scale, text);
        if (length == 0) return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
        return WriteCell(col, BytesCell(CellValue::kText, text, length));
    }
    CellValue cell;
    if (!dba::DecimalToCell(value, scale, column.scale, cell)) {
        return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    }
    return WriteCell(col, cell);
}

int CTarnDBARowset::SetColumn(unsigned long col, double value, int isNull) {
    if (isNull) return WriteCell(col, NullCell());
    // SQLite would store a NaN as NULL.
    if (std::isnan(value)) return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    CellValue cell;
    cell.kind = CellValue::kReal;
    cell.real = value;
    return WriteCell(col, cell);
}

int CTarnDBARowset::SetColumn(unsigned long col, long value, int isNull) {
    // Widening to long long loses nothing, so one kind of cell serves the three integer setters.
    return WriteCell(col, isNull ? NullCell() : IntegerCell(value));
}

int CTarnDBARowset::SetColumn(unsigned long col, short value, int isNull) {
    return WriteCell(col, isNull ? NullCell() : IntegerCell(value));
}

int CTarnDBARowset::SetColumn(unsigned long col, unsigned char value, int isNull) {
    return WriteCell(col, isNull ? NullCell() : IntegerCell(value));
}

int CTarnDBARowset::SetBLOBStream(unsigned long col, ISequentialStream* stream,
                                  unsigned long length, int isNull) {
    if (isNull) return WriteCell(col, NullCell());
    if (!stream) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!CheckColumn(col)) return 0;
    const Status status = m_cursor->SetBlobStream(col - 1, stream, length);
    return status.ok() ? 1 : Fail(status);
}

// A column that takes text takes the bytes as code page 932 text, any other as a BLOB.
int CTarnDBARowset::SetColumnAsBytes(unsigned long col, const unsigned char* bytes,
                                     unsigned int length, int isNull) {
    if (isNull) return WriteCell(col, NullCell());
    if (!bytes && length > 0) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!CheckColumn(col)) return 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    // In a text column the bytes 0x83 0x41 are read as one character and handed on in UTF-8 as
    // 0xE3 0x82 0xA2; bytes that do not convert are refused. Elsewhere they are passed on
    // unchanged.
    if (TakesText(m_cursor->Columns()[col - 1].type)) {
        return WriteText(col, text, length);
    }
    return WriteCell(col, BytesCell(CellValue::kBlob, text, length));
}

// m_adding follows the outcome, so after a failed AddNew an append-only rowset refuses Update.
int CTarnDBARowset::AddNew() {
    const int added = Run(&dba::Cursor::AddNew);
    m_adding = added != 0;
    return added;
}

int CTarnDBARowset::Delete() {
    if (m_appendOnly) return Fail(TARN_DBA_ERROR(message::kNotSupported, nullptr));
    return Run(&dba::Cursor::Delete);
}

// An append-only rowset writes new rows only, never again the row it wrote last.
int CTarnDBARowset::Update() {
    if (m_appendOnly && !m_adding) return Fail(TARN_DBA_ERROR(message::kNoCurrentRow, nullptr));
    // A failed write leaves m_adding set, so the check above lets an append-only caller try Update
    // again without another AddNew.
    const int updated = Run(&dba::Cursor::Update);
    if (updated) m_adding = false;
    return updated;
}

int CTarnDBARowset::GetColumnCount(unsigned long& count) {
    if (!m_cursor) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    count = static_cast<unsigned long>(m_cursor->Columns().size());
    return 1;
}

int CTarnDBARowset::GetColumnNo(const char* name, unsigned long& col) {
    if (!name) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_cursor) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const std::size_t found = FindColumn(m_cursor->Columns(), name);
    if (found == kNotFound) return Fail(TARN_DBA_ERROR(message::kNoSuchColumn, nullptr));
    // Turns the index from 0 into the number from 1 that CheckColumn expects. On failure col keeps
    // its old value.
    col = static_cast<unsigned long>(found + 1);
    return 1;
}

int CTarnDBARowset::GetColumnName(unsigned long col, CString& name) {
    if (!CheckColumn(col)) return 0;
    const std::string& stored = m_cursor->Columns()[col - 1].name;
    name = CString(stored.data(), static_cast<int>(stored.size()));
    return 1;
}

int CTarnDBARowset::GetColumnSize(unsigned long col, unsigned long& size) {
    if (!CheckColumn(col)) return 0;
    size = m_cursor->Columns()[col - 1].size;
    return 1;
}

int CTarnDBARowset::GetColumnType(unsigned long col, unsigned short& type) {
    if (!CheckColumn(col)) return 0;
    type = m_cursor->Columns()[col - 1].type;
    return 1;
}

int CTarnDBARowset::IsColumnExist(const char* name, int& exists) {
    if (!name) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_cursor) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    // A missing column is an answer here and not an error: the call returns 1 and leaves no
    // report, unlike GetColumnNo.
    exists = FindColumn(m_cursor->Columns(), name) == kNotFound ? 0 : 1;
    return 1;
}

unsigned long long CTarnDBARowset::GetDescriptionSerial() const {
    // An unopened rowset answers 0 without writing a report.
    return m_cursor ? m_cursor->DescriptionSerial() : 0;
}

int CTarnDBARowset::IsBLOB(unsigned long col, int& isBLOB) {
    if (!CheckColumn(col)) return 0;
    // Goes by the same column type with which GetColumnAsBytes chooses the stream, not by the
    // value in the current row.
    isBLOB = m_cursor->Columns()[col - 1].type == dba::kTypeBinary ? 1 : 0;
    return 1;
}
