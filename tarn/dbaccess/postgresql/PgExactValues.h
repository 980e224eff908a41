// Which values a PostgreSQL column keeps exactly as they are written, so that
// a write of any other is refused before the server would change it: the
// rules of the SQLite backend for numeric text, a real's 4 bytes, a numeric's
// declared scale.
#ifndef TARN_DBACCESS_POSTGRESQL_PGEXACTVALUES_H_
#define TARN_DBACCESS_POSTGRESQL_PGEXACTVALUES_H_

#include "tarn/dbaccess/CellValue.h"
#include "tarn/dbaccess/postgresql/PgRowSource.h"

namespace tarn::dbaccess {

// Whether `column` keeps `value` (not NULL) as written. Text that is no
// number at all goes to the server, which takes it exactly or refuses it.
bool PgKeepsValue(const PgSourceColumn& column, const CellValue& value);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGEXACTVALUES_H_
