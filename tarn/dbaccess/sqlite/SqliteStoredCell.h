// A value of an SQLite cursor's current row kept by the cursor (text and BLOB
// bytes in a buffer of the cursor's, from `offset`); it holds for the row of
// its generation only.
#ifndef TARN_DBACCESS_SQLITE_SQLITESTOREDCELL_H_
#define TARN_DBACCESS_SQLITE_SQLITESTOREDCELL_H_

#include <cstddef>

#include "tarn/dbaccess/CellValue.h"

namespace tarn::dbaccess {

struct SqliteStoredCell {
    unsigned long long generation = 0;
    CellValue::Kind kind = CellValue::kNull;
    bool deferred = false;  // still in the table: only its storage class is known
    long long integer = 0;
    double real = 0.0;
    std::size_t offset = 0;
    std::size_t size = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITESTOREDCELL_H_
