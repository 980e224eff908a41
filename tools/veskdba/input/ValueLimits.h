// What the database takes in one value, as it reports it, and what that
// leaves for a file stored encrypted; why a file could not be stored.
#ifndef TOOLS_VESKDBA_VALUELIMITS_H_
#define TOOLS_VESKDBA_VALUELIMITS_H_

#include <VeskDBAccess.h>

#include <string>

namespace veskdba {

// The most plain bytes whose stored encrypted form (frame, initial vector,
// 1024 bytes for each 1023 and a padded tail) fits in `storedLimit` bytes.
unsigned long long LargestEncryptedFile(unsigned long long storedLimit);

// After the database refused a value as too large, the words that say so for
// a `noun` of `length` plain bytes stored in a column, encrypted or not: the
// limit, and for an encrypted column the largest one that fits. Empty after
// any other failure, and for a length within the limit.
std::string TooLargeValueDetail(CVeskDBARowset1& rowset, unsigned long long length, bool encrypted,
                                const std::string& noun = "value");

// After the database refused a value as too large, the words that say so for
// `file` stored in a column, encrypted or not: its size and the limit, and
// for an encrypted column the largest file that fits. Empty after any other
// failure, and for a file within the limit, which holds for a whole row too.
std::string TooLargeFileDetail(CVeskDBARowset1& rowset, const std::string& file, bool encrypted);

// After a write from `file` failed, the words that say it did not hold the
// bytes its size told: the library refused it as it was set (a file of /proc
// tells a size of 0 and reads non-empty), or its size is no longer
// `sizeWhenSet`, the size it had before the write (it changed while it was
// read). Empty otherwise.
std::string ChangedFileDetail(CVeskDBARowset1& rowset, const std::string& file,
                              long long sizeWhenSet);

// TooLargeFileDetail, else ChangedFileDetail.
std::string FileWriteDetail(CVeskDBARowset1& rowset, const std::string& file, bool encrypted,
                            long long sizeWhenSet);

// The size of `file` now, or -1 when it has none.
long long FileSize(const std::string& file);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_VALUELIMITS_H_
