// A view of one stored value of the current row, in the database's own text
// encoding. It stays valid until the cursor moves or changes the row.
#ifndef TARN_DBACCESS_CELLVALUE_H_
#define TARN_DBACCESS_CELLVALUE_H_

#include <cstddef>

namespace tarn::dbaccess {

struct CellValue {
    enum Kind : unsigned char { kNull, kInteger, kReal, kText, kBlob };

    Kind kind = kNull;
    long long integer = 0;
    double real = 0.0;
    const char* bytes = nullptr;  // kText (not NUL-terminated) and kBlob
    std::size_t size = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CELLVALUE_H_
