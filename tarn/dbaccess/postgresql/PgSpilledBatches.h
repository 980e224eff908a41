// Batches of a cursor's rows taken from the server into a temporary file of
// the client, when the transaction that holds the cursor must end before the
// rowset is read: given back in the order they came, one batch in memory at
// a time.
#ifndef TARN_DBACCESS_POSTGRESQL_PGSPILLEDBATCHES_H_
#define TARN_DBACCESS_POSTGRESQL_PGSPILLEDBATCHES_H_

#include <cstdio>

#include "tarn/dbaccess/Status.h"
#include "tarn/dbaccess/postgresql/PgHandles.h"

namespace tarn::dbaccess {

class PgSpilledBatches {
  public:
    PgSpilledBatches() = default;
    ~PgSpilledBatches();
    PgSpilledBatches(const PgSpilledBatches&) = delete;
    PgSpilledBatches& operator=(const PgSpilledBatches&) = delete;

    // Writes the rows of `batch` after those written before; none may be
    // read until the last is written.
    Status Append(const PGresult* batch);
    // The next batch, as a result of the same rows and values; none once all
    // were given.
    Status Next(PgResultHandle& batch);

  private:
    bool Write(const void* bytes, std::size_t size);
    bool Read(void* bytes, std::size_t size);

    std::FILE* m_file = nullptr;  // unlinked: gone with the process
    bool m_reading = false;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGSPILLEDBATCHES_H_
