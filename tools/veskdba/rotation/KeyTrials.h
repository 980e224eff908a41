// Keys tried on the encrypted values of a table, one value after another, for
// the checks that prove a key before anything is written under it. A text
// carries a check of 32 bits that a wrong key passes by chance alone; a BLOB
// carries only the cipher's padding of each unit of 1023 plain bytes, which a
// wrong key passes about once in 255 tries.
#ifndef TOOLS_VESKDBA_KEYTRIALS_H_
#define TOOLS_VESKDBA_KEYTRIALS_H_

#include <VeskDBAccess.h>

#include <functional>
#include <string>
#include <vector>

#include "session/Connection.h"

namespace veskdba {

// What a value proves of a key that decrypts it, in bits: a wrong key
// decrypts it with a chance of 2^-bits.
constexpr double kTextProofBits = 32;
extern const double kBlobUnitProofBits;
// The proof a key needs before a write goes under it.
constexpr double kRequiredProofBits = 64;

enum class Trial {
    kDecrypts,
    kFails,
    kOtherKeyId,  // a text of another key's id, which the key cannot decrypt
};

struct ValueTrial {
    std::string where;   // "row N (...), column C"
    std::string column;  // UTF-8
    bool wellFormed;     // false for a text that is no encrypted text at all
    double proofBits;    // what it proves of a key that decrypts it
    std::vector<Trial> byKey;
};

// Tries `keys` on the encrypted values of `table` (code page 932), row by
// row in the order of the table's key (a table without one in its own
// order), reading no more rows than the trials take but for the rest of a
// piece of a few, and the texts of a row before its BLOBs, handing each trial to `judge`
// until it returns false. NULLs, empty BLOBs, BLOBs stored without a key and
// frames that do not match their stored size are passed over: every key
// reads them alike. Of a BLOB no more units are read than a proof needs.
// Throws ToolError, and whatever `judge` throws.
void TryKeys(Connection& connection, const std::string& table,
             const std::vector<CTarnBpEncryptionKey>& keys,
             const std::function<bool(const ValueTrial&)>& judge);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_KEYTRIALS_H_
