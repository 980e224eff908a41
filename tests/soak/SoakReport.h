// What the soak prints at its end, and whether what must hold held.
#ifndef TESTS_SOAK_SOAKREPORT_H_
#define TESTS_SOAK_SOAKREPORT_H_

#include <string>
#include <vector>

#include "RowCheck.h"
#include "WriterLog.h"

namespace soak {

// When each step of the failover began and ended.
struct Timeline {
    Clock::time_point start;
    Clock::time_point crash;
    Clock::time_point crashed;
    Clock::time_point promote;
    Clock::time_point promoted;
    Clock::time_point stop;
};

// Prints the figures; true when no acknowledged row is missing, no row of a
// transaction that failed before its Commit is there, every row is one that
// a writer tried with the value it wrote, and every writer wrote on the
// promoted server.
bool PrintReport(const Timeline& timeline, const std::vector<WriterLog>& logs,
                 const RowTally& tally);

}  // namespace soak

#endif  // TESTS_SOAK_SOAKREPORT_H_
