// What a rowset knows about one of its columns; fixed for the rowset's life.
#ifndef TARN_DBACCESS_COLUMNINFO_H_
#define TARN_DBACCESS_COLUMNINFO_H_

#include <string>

namespace tarn::dbaccess {

// OLE DB type codes of the columns.
enum TypeCode : unsigned short {
    kTypeSmallInt = 2,
    kTypeInteger = 3,
    kTypeDouble = 5,
    kTypeBoolean = 11,
    kTypeTinyInt = 17,
    kTypeBigInt = 20,
    kTypeBinary = 128,
    kTypeCharacter = 129,
    kTypeNumeric = 131,
    // A type without a code of its own (PostgreSQL's json, xml, arrays, uuid,
    // ...), read and written as its text: DBTYPE_UDT.
    kTypeOther = 132,
    kTypeDateTime = 135,
};

// The size of a character or binary column without a declared length.
constexpr unsigned long kUnlimitedSize = 2147483647;

// No declared scale: a decimal read keeps the value's own scale.
constexpr int kNoScale = -1;

struct ColumnInfo {
    std::string name;  // code page 932
    TypeCode type = kTypeCharacter;
    unsigned long size = kUnlimitedSize;
    int scale = kNoScale;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_COLUMNINFO_H_
