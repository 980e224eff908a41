// The placeholders of a query for bound values, as PostgreSQL writes them.
#ifndef TARN_DBACCESS_POSTGRESQL_PGPLACEHOLDERS_H_
#define TARN_DBACCESS_POSTGRESQL_PGPLACEHOLDERS_H_

#include <cstddef>
#include <string>

namespace tarn::dbaccess {

// `sql` with each "?" outside strings, quoted identifiers, dollar quotes and
// comments written as "$1", "$2"... in the order they stand; `highest` is
// the highest placeholder the result holds, those written "$n" included.
std::string NumberPlaceholders(const std::string& sql, std::size_t& highest);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGPLACEHOLDERS_H_
