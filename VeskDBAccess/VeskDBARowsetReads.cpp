// Typed reads of the current row. Encoded columns are decoded by the string
// read and by the numeric reads, which then convert the plain text exactly;
// the byte read refuses them.
#include <cstring>
#include <limits>

#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"
#include "VeskDBAccess/VeskDBAValueText.h"
#include "tarn/dbaccess/CellValue.h"
#include "tarn/dbaccess/ColumnInfo.h"
#include "tarn/dbaccess/ValueConversion.h"

namespace {

namespace dba = tarn::dbaccess;

// A decoded text as the database library's text cell, so that it converts by
// the rules of the library's own reads. Code page 932 and UTF-8 agree on the
// ASCII of a number, and any other byte fails the conversion.
dba::CellValue TextCell(const CString& text) {
    dba::CellValue cell;
    cell.kind = dba::CellValue::kText;
    cell.bytes = text.GetString();
    cell.size = static_cast<std::size_t>(text.GetLength());
    return cell;
}

// Null when `text` is an integer that Integer holds, now in `value`; else the
// message that says why it is not.
template <class Integer>
const char* ConvertInteger(const CString& text, Integer& value) {
    long long number = 0;
    if (!dba::CellToInteger(TextCell(text), number)) return veskdba::kMsgNotConvertible;
    if (number < std::numeric_limits<Integer>::min() ||
        number > std::numeric_limits<Integer>::max()) {
        return veskdba::kMsgOutOfRange;
    }
    value = static_cast<Integer>(number);
    return nullptr;
}

const char* ConvertDouble(const CString& text, double& value) {
    return dba::CellToDouble(TextCell(text), value) ? nullptr : veskdba::kMsgNotConvertible;
}

}  // namespace

// The decoded text is wiped once converted.
template <class Convert>
int CVeskDBARowset1::ReadEncodedNumber(unsigned long column, int& isNull, Convert convert) {
    CString text;
    int textIsNull = 0;
    if (GetColumn(column, text, textIsNull) == 0) return 0;
    if (textIsNull != 0) {
        isNull = 1;
        return 1;
    }
    const char* refusal = convert(text);
    veskdba::WipeText(text);
    if (refusal != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__, refusal,
                         nullptr);
        return 0;
    }
    isNull = 0;
    return 1;
}

template <class Number>
int CVeskDBARowset1::ReadNumber(unsigned long column, Number& value, int& isNull,
                                const char* (*convert)(const CString&, Number&)) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    const int encoding = ColumnEncoding(column, type);
    if (encoding < 0) return 0;
    if (encoding == 0) return m_pTarnDBARowset->GetColumn(column, value, isNull);
    Number number{};
    if (ReadEncodedNumber(column, isNull,
                          [&](const CString& text) { return convert(text, number); }) == 0) {
        return 0;
    }
    value = number;
    return 1;
}

// A date-time is read as stored, also from an encoded column, so that
// date-times that other programs stored there in the clear stay readable.
int CVeskDBARowset1::GetColumn(unsigned long column, COleDateTime& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

// Decodes an encoded column's text; an encoded value that decodes to nothing
// reads as NULL, while a plain empty string stays a string. No encoder writes
// a NUL: a stored text that holds one is damaged, and its part before the NUL
// is no value to hand out.
int CVeskDBARowset1::GetColumn(unsigned long column, CString& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    const int read = m_pTarnDBARowset->GetColumn(column, value, isNull);
    if (read == 0 || isNull != 0) return read;
    ColumnType type = EncodeNone;
    const int encoding = ColumnEncoding(column, type);
    if (encoding < 0) {
        value.Empty();  // the stored form is no value to hand out
        return 0;
    }
    if (encoding == 0) return read;
    const bool holdsNul =
        std::strlen(value.GetString()) != static_cast<std::size_t>(value.GetLength());
    const int decoded = holdsNul ? DecodeFailed(value) : Decode(value, type, value);
    if (decoded != 0 && value.IsEmpty()) isNull = 1;
    return decoded;
}

// The numeric reads of an encoded column leave the out-parameters alone when
// they fail, and give zero beside a NULL.
int CVeskDBARowset1::GetColumn(unsigned long column, __int64& value, unsigned char& scale,
                               int& isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    const int encoding = ColumnEncoding(column, type);
    if (encoding < 0) return 0;
    if (encoding == 0) return m_pTarnDBARowset->GetColumn(column, value, scale, isNull);
    long long digits = 0;
    unsigned char digitsScale = 0;
    if (ReadEncodedNumber(column, isNull, [&](const CString& text) {
            return dba::CellToDecimal(TextCell(text), dba::kNoScale, digits, digitsScale)
                       ? nullptr
                       : veskdba::kMsgNotConvertible;
        }) == 0) {
        return 0;
    }
    value = digits;
    scale = digitsScale;
    return 1;
}

int CVeskDBARowset1::GetColumn(unsigned long column, double& value, int& isNull) {
    return ReadNumber(column, value, isNull, ConvertDouble);
}

int CVeskDBARowset1::GetColumn(unsigned long column, long& value, int& isNull) {
    return ReadNumber(column, value, isNull, ConvertInteger<long>);
}

int CVeskDBARowset1::GetColumn(unsigned long column, short& value, int& isNull) {
    return ReadNumber(column, value, isNull, ConvertInteger<short>);
}

int CVeskDBARowset1::GetColumn(unsigned long column, unsigned char& value, int& isNull) {
    return ReadNumber(column, value, isNull, ConvertInteger<unsigned char>);
}

int CVeskDBARowset1::GetColumn(const char* name, COleDateTime& value, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, CString& value, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, __int64& value, unsigned char& scale,
                               int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, scale, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, double& value, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, long& value, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, short& value, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, unsigned char& value, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumnAsBytes(unsigned long column,
                                      CArray<unsigned char, const unsigned char&>& bytes,
                                      int& isNull) {
    if (ConnectCheck() == 0) return 0;
    if (RefuseEncodedColumn(column)) return 0;
    return m_pTarnDBARowset->GetColumnAsBytes(column, bytes, isNull);
}

int CVeskDBARowset1::GetColumnAsBytes(const char* name,
                                      CArray<unsigned char, const unsigned char&>& bytes,
                                      int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumnAsBytes(column, bytes, isNull); });
}
