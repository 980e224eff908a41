// The checks that prove a key on a table's values before anything is written
// under it: on enough values that a wrong key passes them all with a chance
// below 2^-64, and on the first values in the order of the table's key, so
// that a wrong key cannot collect its proof from the few values it passes by
// chance.
#ifndef TOOLS_VESKDBA_KEYPROOF_H_
#define TOOLS_VESKDBA_KEYPROOF_H_

#include <VeskDBAccess.h>

#include <string>

#include "session/Connection.h"

namespace veskdba {

// The option that lets a write go on under a key that the table's values are
// too few to prove.
extern const char kAllowUnprovenKey[];

// For insert and blob-put: refuses a write under `key` into `table` (code
// page 932) with a ToolError that names the column when a value of the table
// does not decrypt under `key` (a text of another key's id is passed over,
// unless no value decrypts), or when those that do prove it less than enough
// and `allowUnproven` is false. A table without encrypted values takes any
// key.
void RequireKeyOfTable(Connection& connection, const std::string& table,
                       const CTarnBpEncryptionKey& key, bool allowUnproven);

// For rekey: proves the old key on the values that decrypt under it alone,
// and the new key on those that decrypt under it alone when there are any,
// each with `recordProofBits` more from the record of an unfinished rekey.
// Throws ToolError naming the first value that decrypts under neither, or
// when a key is proven less than enough and `allowUnproven` is false. Returns
// whether any value is under the old key, and so has to be rewritten.
bool ProveRekeyKeys(Connection& connection, const std::string& table,
                    const CTarnBpEncryptionKey& oldKey, const CTarnBpEncryptionKey& newKey,
                    double recordProofBits, bool allowUnproven);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_KEYPROOF_H_
