// The values a command bound for a rowset's query, as libpq parameters of
// the types they were bound as: integers int8, doubles float8, decimals
// numeric, bytes bytea (binary), and text of the type its place calls for.
#ifndef TARN_DBACCESS_POSTGRESQL_PGBOUNDPARAMETERS_H_
#define TARN_DBACCESS_POSTGRESQL_PGBOUNDPARAMETERS_H_

#include <string>
#include <vector>

#include "tarn/dbaccess/postgresql/PgParameters.h"

namespace tarn::dbaccess {

class BoundParameters;

class PgBoundParameters {
  public:
    explicit PgBoundParameters(const BoundParameters& bound);
    PgBoundParameters(const PgBoundParameters&) = delete;
    PgBoundParameters& operator=(const PgBoundParameters&) = delete;

    const BoundParameters& bound() const { return m_bound; }
    // Pointing into `bound` and into this object's own texts of numbers.
    const PgParameters& parameters() const { return m_parameters; }

  private:
    const BoundParameters& m_bound;
    std::vector<std::string> m_numbers;
    PgParameters m_parameters;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGBOUNDPARAMETERS_H_
