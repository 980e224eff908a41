// What an audit of a table found, written for a reader or, in JSON, for a
// program: the shape of the JSON is documented in 'veskdba audit --help' and
// kept stable.
#ifndef TOOLS_VESKDBA_AUDITREPORT_H_
#define TOOLS_VESKDBA_AUDITREPORT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "rotation/TableAudit.h"
#include "session/ColumnNames.h"

namespace veskdba {

struct AuditReport {
    std::string table;  // UTF-8
    unsigned long long rows;
    const TableAudit& audit;
    std::vector<ClearColumn> clear;
};

void WriteAuditText(const AuditReport& report, std::FILE* out);
void WriteAuditJson(const AuditReport& report, std::FILE* out);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_AUDITREPORT_H_
