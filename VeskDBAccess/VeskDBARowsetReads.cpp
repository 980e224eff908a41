// Typed reads of the current row: the string read decodes encoded columns, the
// byte read refuses them.
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"

int CVeskDBARowset1::GetColumn(unsigned long column, COleDateTime& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

// Decodes an encoded column's text; an encoded value that decodes to nothing
// reads as NULL, while a plain empty string stays a string.
int CVeskDBARowset1::GetColumn(unsigned long column, CString& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    const int read = m_pTarnDBARowset->GetColumn(column, value, isNull);
    if (read == 0 || isNull != 0) return read;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0) return read;
    const int decoded = Decode(value, type, value);
    if (decoded != 0 && value.IsEmpty()) isNull = 1;
    return decoded;
}

int CVeskDBARowset1::GetColumn(unsigned long column, __int64& value, unsigned char& scale,
                               int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, scale, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, double& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, long& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, short& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, unsigned char& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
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

// Raw bytes would bypass the encoding, so encoded columns refuse them.
int CVeskDBARowset1::GetColumnAsBytes(unsigned long column,
                                      CArray<unsigned char, const unsigned char&>& bytes,
                                      int& isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) != 0) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgEncodedColumnNotSupported, nullptr);
        return 0;
    }
    return m_pTarnDBARowset->GetColumnAsBytes(column, bytes, isNull);
}

int CVeskDBARowset1::GetColumnAsBytes(const char* name,
                                      CArray<unsigned char, const unsigned char&>& bytes,
                                      int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumnAsBytes(column, bytes, isNull); });
}
