// Column metadata from an SQL type name such as "VARCHAR(100)" or
// "NUMERIC(12,2)": the OLE DB type code, the size and the scale, and the
// affinity by which SQLite converts the values written into the column.
#ifndef TARN_DBACCESS_DECLAREDTYPE_H_
#define TARN_DBACCESS_DECLAREDTYPE_H_

#include "tarn/dbaccess/ColumnInfo.h"

namespace tarn::dbaccess {

// SQLite's column affinities: kBlob ("none") stores every value as given.
enum class Affinity : unsigned char { kBlob, kText, kNumeric, kInteger, kReal };

// SQLite's own rules, over the whole name; no name (null or empty) is kBlob.
Affinity AffinityOf(const char* typeName);

// Fills type, size and scale of `column`; false for an empty type name, which
// leaves `column` unchanged. The names of the usual SQL types keep their
// codes; any other name is typed by its affinity.
bool ApplyDeclaredType(const char* typeName, ColumnInfo& column);

// The byte width of a fixed-size type; kUnlimitedSize for character and binary.
unsigned long FixedSizeOf(TypeCode type);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_DECLAREDTYPE_H_
