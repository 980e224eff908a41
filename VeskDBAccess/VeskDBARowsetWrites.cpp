// Typed writes: non-NULL values bound for encoded columns go in as encoded text.
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"
#include "VeskDBAccess/VeskDBAValueText.h"
#include "tarn/base/TarnBpString.h"

// The frame of the numeric writes, after ConnectCheck: a NULL, and any value
// for a plain column, goes to `writePlain` unchanged; otherwise the value's
// text, made by `text` only then, goes encoded into the wrapped string write
// with a NULL flag of 0. A failed encryption writes nothing and reports
// nothing, and so does a column that the classification cannot tell.
template <class WritePlain, class Text>
int CVeskDBARowset1::WriteNumber(unsigned long column, int isNull, WritePlain writePlain,
                                 Text text) {
    ColumnType type = EncodeNone;
    const int encoding = ColumnEncoding(column, type);
    if (isNull != 0) return writePlain();
    if (encoding < 0) return 0;
    if (encoding == 0) return writePlain();
    CString plain = text();
    CString encoded;
    const int encodedOk = Encode(plain, type, encoded);
    veskdba::WipeText(plain);
    if (encodedOk == 0) return 0;
    return m_pTarnDBARowset->SetColumn(column, encoded.GetString(), 0);
}

// A date-time is never encoded: an encoded column refuses it rather than hold
// it in the clear.
int CVeskDBARowset1::SetColumn(unsigned long column, COleDateTime value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    if (RefuseEncodedColumn(column, isNull != 0)) return 0;
    return m_pTarnDBARowset->SetColumn(column, value, isNull);
}

// The wrapped rowset always gets the rowset's own copy. A string for an
// encrypted column is first cut, at a character boundary, to what the
// column's size leaves room for once encrypted; a column too small for any
// text refuses every string but the empty one. A column that the
// classification cannot tell takes nothing but a NULL. The copies of the
// plain text that an encoded column's write makes are wiped once encoded, or
// once refused; the copy is encoded in place.
int CVeskDBARowset1::SetColumn(unsigned long column, const char* value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    CString& copy = m_stringWriteCopy;
    copy = value;
    ColumnType type = EncodeNone;
    const int encoding = ColumnEncoding(column, type);
    if (encoding != 0 && isNull == 0 &&
        (encoding < 0 || EncodePlainText(column, type, copy) == 0)) {
        veskdba::WipeText(copy);
        return 0;
    }
    return m_pTarnDBARowset->SetColumn(column, copy.GetString(), isNull);
}

int CVeskDBARowset1::EncodePlainText(unsigned long column, ColumnType type, CString& plain) {
    if (type == EncodeEA) {
        unsigned long size = 0;
        if (GetColumnSize(column, size) == 0) return 0;
        const int limit = veskdba::EncryptedStringLimit(size);
        if (limit < 0 && !plain.IsEmpty()) {
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             veskdba::kMsgEncodedColumnNotSupported, nullptr);
            return 0;
        }
        if (plain.GetLength() > limit) {
            CString cut = TarnBpDBCSLeft(plain, limit);
            veskdba::WipeText(plain);
            plain = cut;
            veskdba::WipeText(cut);
        }
    }
    return Encode(plain, type, plain);
}

int CVeskDBARowset1::SetColumn(unsigned long column, __int64 value, unsigned char scale,
                               int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteNumber(
        column, isNull, [&] { return m_pTarnDBARowset->SetColumn(column, value, scale, isNull); },
        [&] { return veskdba::DecimalText(value, scale); });
}

int CVeskDBARowset1::SetColumn(unsigned long column, double value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteNumber(
        column, isNull, [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::DoubleText(value); });
}

int CVeskDBARowset1::SetColumn(unsigned long column, long value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteNumber(
        column, isNull, [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::IntegerText(value); });
}

// Widened with its sign.
int CVeskDBARowset1::SetColumn(unsigned long column, short value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteNumber(
        column, isNull, [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::IntegerText(static_cast<long>(value)); });
}

// Widened without sign.
int CVeskDBARowset1::SetColumn(unsigned long column, unsigned char value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteNumber(
        column, isNull, [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::IntegerText(static_cast<long>(value)); });
}

int CVeskDBARowset1::SetColumn(const char* name, COleDateTime value, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, const char* value, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, __int64 value, unsigned char scale, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, scale, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, double value, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, long value, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, short value, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, unsigned char value, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

// Refused by encoded columns, a NULL included.
int CVeskDBARowset1::SetColumnAsBytes(unsigned long column, const unsigned char* bytes,
                                      unsigned int length, int isNull) {
    if (ConnectCheck() == 0) return 0;
    if (RefuseEncodedColumn(column, isNull != 0)) return 0;
    return m_pTarnDBARowset->SetColumnAsBytes(column, bytes, length, isNull);
}

int CVeskDBARowset1::SetColumnAsBytes(const char* name, const unsigned char* bytes,
                                      unsigned int length, int isNull) {
    return veskdba::OnColumnNamed(*this, name, [&](unsigned long column) {
        return SetColumnAsBytes(column, bytes, length, isNull);
    });
}
