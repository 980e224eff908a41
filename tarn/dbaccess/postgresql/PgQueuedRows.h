// Rows of one COPY ... FROM STDIN in its text format, held on the client
// until they go to the server together.
#ifndef TARN_DBACCESS_POSTGRESQL_PGQUEUEDROWS_H_
#define TARN_DBACCESS_POSTGRESQL_PGQUEUEDROWS_H_

#include <cstddef>
#include <string>

namespace tarn::dbaccess {

// What the queue holds before it is sent on its own.
inline constexpr std::size_t kQueuedCopyBytes = 4u << 20;

struct PgQueuedRows {
    const void* owner = nullptr;  // whose rows; null when none are queued
    std::string copy;             // the COPY statement
    std::string data;             // one line a row
    unsigned long long firstOrdinal = 0;
    unsigned long long count = 0;

    bool Continues(const void* by, const std::string& statement, unsigned long long ordinal) const {
        return owner == by && copy == statement && ordinal == firstOrdinal + count;
    }
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGQUEUEDROWS_H_
