// The check after the failover: reads every row on the promoted server and
// sets it against what the writers logged.
#ifndef TESTS_SOAK_ROWCHECK_H_
#define TESTS_SOAK_ROWCHECK_H_

#include <VeskDBAccess.h>

#include <string>
#include <vector>

#include "WriterLog.h"

namespace soak {

struct RowTally {
    unsigned long long acknowledged = 0;
    unsigned long long acknowledgedMissing = 0;
    unsigned long long inDoubt = 0;
    unsigned long long inDoubtPresent = 0;
    unsigned long long rolledBack = 0;
    unsigned long long rolledBackPresent = 0;
    unsigned long long unexpected = 0;  // rows that no writer tried
    unsigned long long wrongValues = 0;
};

// Throws veskdba::ToolError when the rows cannot be read.
RowTally CheckRows(const std::string& dataSource, const CVeskDBAEncryptionKey& key,
                   const std::vector<WriterLog>& logs);

}  // namespace soak

#endif  // TESTS_SOAK_ROWCHECK_H_
