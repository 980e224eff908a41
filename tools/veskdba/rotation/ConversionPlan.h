// What converting a column of a table takes: which column is read, which
// one is added and written, and what name the added one takes in the end.
#ifndef TOOLS_VESKDBA_CONVERSIONPLAN_H_
#define TOOLS_VESKDBA_CONVERSIONPLAN_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "session/Connection.h"

namespace veskdba {

// What is converted; names in code page 932.
struct ConversionPlan {
    std::string table;
    std::string source;                    // the column the values are read from
    std::string target;                    // the column they are copied to, added by the conversion
    std::string finalName;                 // the name the target takes once the source is gone
    std::string declaredType;              // of the source, which the target copies
    bool encrypting;                       // the target is the encoded column, else the source
    CVeskDBARowset1::ColumnType encoding;  // of the encoded column
    std::optional<unsigned long> targetLimit;  // text bytes an encoded target holds
    bool targetExists;                         // an earlier run added it
};

// The plan for encoding the plain column `column` of `table` with `encoding`,
// or for decoding the encoded column that `column` names (stored or plain
// name). Throws ToolError when the column cannot be converted so, saying
// why.
ConversionPlan PlanEncoding(Connection& connection, const std::string& table,
                            const std::string& column, CVeskDBARowset1::ColumnType encoding);
ConversionPlan PlanDecoding(Connection& connection, const std::string& table,
                            const std::string& column);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_CONVERSIONPLAN_H_
