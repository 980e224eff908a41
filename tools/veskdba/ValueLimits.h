// What the database takes in one value, as it reports it, and what that
// leaves for a file stored encrypted.
#ifndef TOOLS_VESKDBA_VALUELIMITS_H_
#define TOOLS_VESKDBA_VALUELIMITS_H_

#include <VeskDBAccess.h>

#include <string>

namespace veskdba {

// The most plain bytes whose stored encrypted form (frame, initial vector,
// 1024 bytes for each 1023 and a padded tail) fits in `storedLimit` bytes.
unsigned long long LargestEncryptedFile(unsigned long long storedLimit);

// After the database refused a value as too large, the words that say so for
// `file` stored in a column, encrypted or not: its size and the limit, and
// for an encrypted column the largest file that fits. Empty after any other
// failure, and for a file within the limit, which holds for a whole row too.
std::string TooLargeFileDetail(CVeskDBARowset1& rowset, const std::string& file, bool encrypted);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_VALUELIMITS_H_
