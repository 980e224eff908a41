/*
 * Finds the words that explain why a value or file could not be stored. The size limit is taken
 * from the error the rowset holds, turned into the largest plain length if the column is
 * encrypted, and compared with the actual length. If size is not the cause, the file's present
 * size is compared with the one noted before the write. An empty result means that no explanation
 * was found.
 */
#include "input/ValueLimits.h"

#include <VeskDBAccess/VeskDBAMessages.h>
#include <VeskDBAccess/VeskDBASequentialStream.h>
#include <sys/stat.h>
#include <tarn/dbaccess/Messages.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace veskdba {
namespace {

// The limit in the database library's report of a value too large, read with
// the very format that wrote it; none for any other report.
std::optional<unsigned long long> ReportedLimit(const CTarnBaseClass* object) {
    int limit = 0;
    if (object == nullptr || !object->HasTarnErrorInfo() ||
        std::sscanf(object->GetTarnErrorMessage(), tarn::dbaccess::message::kValueTooLarge,
                    &limit) != 1 ||
        limit <= 0) {
        return std::nullopt;
    }
    return static_cast<unsigned long long>(limit);
}

}  // namespace

unsigned long long LargestEncryptedFile(unsigned long long storedLimit) {
    using Stream = CVeskDBASequentialStream;
    constexpr unsigned long long kFrame = Stream::kHeaderLength + CTarnBpInitialVector::IVLength;
    constexpr unsigned long long kCipherBlock = 16;
    // Without this the unsigned subtraction below would wrap to a huge number.
    if (storedLimit < kFrame) return 0;
    const unsigned long long blocks = (storedLimit - kFrame) / Stream::kBlockLength;
    const unsigned long long rest = (storedLimit - kFrame) % Stream::kBlockLength;
    // A tail of r bytes is padded to the next whole cipher block, a full one
    // for r a multiple of 16.
    const unsigned long long tail =
        rest < kCipherBlock ? 0 : rest / kCipherBlock * kCipherBlock - 1;
    // With 1024-byte blocks for 1023 plain bytes, 1064 bytes after the frame give one block and a
    // rest of 40. The tail is then 40 / 16 * 16 - 1 = 31, which pads to 32; 32 plain bytes would
    // pad to 48 and no longer fit.
    return blocks * Stream::kPlainChunkLength + tail;
}

std::string TooLargeValueDetail(CVeskDBARowset1& rowset, unsigned long long length, bool encrypted,
                                const std::string& noun) {
    const std::optional<unsigned long long> limit = ReportedLimit(rowset.GetTarnDBARowset());
    if (!limit) return "";
    const unsigned long long largest = encrypted ? LargestEncryptedFile(*limit) : *limit;
    // A length that fits means the limit was not exceeded by this value, so nothing is claimed
    // about it.
    if (length <= largest) return "";
    const std::string size = std::to_string(length);
    const std::string taken = std::to_string(*limit);
    if (!encrypted) {
        return "it has " + size + " bytes, and the database takes at most " + taken + " a value";
    }
    return "encrypted, a " + noun + " may have at most " + std::to_string(largest) +
           " bytes here (the database takes " + taken + " a value), and it has " + size;
}

std::string TooLargeFileDetail(CVeskDBARowset1& rowset, const std::string& file, bool encrypted) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0) return "";
    return TooLargeValueDetail(rowset, static_cast<unsigned long long>(status.st_size), encrypted,
                               "file");
}

long long FileSize(const std::string& file) {
    struct stat status;
    // An empty regular file gives 0, so callers must test for a negative result, not for zero.
    if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<long long>(status.st_size);
}

std::string ChangedFileDetail(CVeskDBARowset1& rowset, const std::string& file,
                              long long sizeWhenSet) {
    const long long size = FileSize(file);
    if (size < 0) return "";
    // Tested before the sizes are compared, because a file of /proc tells the same size both times
    // and would otherwise get no explanation.
    if (rowset.HasTarnErrorInfo() &&
        std::strcmp(rowset.GetTarnErrorMessage(), kMsgFileSizeFailed) == 0) {
        return "it holds more or fewer bytes than its size of " + std::to_string(size) +
               " tells (as a file of /proc does)";
    }
    if (size == sizeWhenSet) return "";
    return "it changed while it was read (from " + std::to_string(sizeWhenSet) + " bytes to " +
           std::to_string(size) + ")";
}

std::string FileWriteDetail(CVeskDBARowset1& rowset, const std::string& file, bool encrypted,
                            long long sizeWhenSet) {
    // The limit goes first; only when it explains nothing is the file looked at for a change.
    const std::string tooLarge = TooLargeFileDetail(rowset, file, encrypted);
    return tooLarge.empty() ? ChangedFileDetail(rowset, file, sizeWhenSet) : tooLarge;
}

}  // namespace veskdba
