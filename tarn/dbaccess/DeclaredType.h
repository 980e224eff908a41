// Column metadata from an SQL type name such as "VARCHAR(100)" or
// "NUMERIC(12,2)": the OLE DB type code, the size and the scale.
#ifndef TARN_DBACCESS_DECLAREDTYPE_H_
#define TARN_DBACCESS_DECLAREDTYPE_H_

#include "tarn/dbaccess/ColumnInfo.h"

namespace tarn::dbaccess {

// Fills type, size and scale of `column`; false for an empty type name, which
// leaves `column` unchanged. Unknown names follow SQLite's affinity rules.
bool ApplyDeclaredType(const char* typeName, ColumnInfo& column);

// The byte width of a fixed-size type; kUnlimitedSize for character and binary.
unsigned long FixedSizeOf(TypeCode type);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_DECLAREDTYPE_H_
