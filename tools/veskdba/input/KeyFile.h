// Key files: 32 key bytes as 64 hex characters and a newline, readable and
// writable by their owner alone.
#ifndef TOOLS_VESKDBA_KEYFILE_H_
#define TOOLS_VESKDBA_KEYFILE_H_

#include <VeskDBAccess.h>

#include <string>

namespace veskdba {

// Writes a new random key to `path`, created with mode 0600; refuses a path
// that exists. Throws ToolError.
void WriteNewKeyFile(const std::string& path);

// Reads the key in `path`. Throws ToolError when the file is open to group or
// others, or does not hold exactly 64 hex characters and an optional newline.
CTarnBpEncryptionKey ReadKeyFile(const std::string& path);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_KEYFILE_H_
