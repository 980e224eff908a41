// --batch N: the rows a command commits at a time.
#ifndef TOOLS_VESKDBA_BATCHOPTION_H_
#define TOOLS_VESKDBA_BATCHOPTION_H_

#include <optional>

#include "commands/Commands.h"

namespace veskdba {

// None without --batch; throws UsageError for anything but a whole number of
// at least 1.
std::optional<unsigned long long> BatchRows(const Invocation& invocation);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_BATCHOPTION_H_
