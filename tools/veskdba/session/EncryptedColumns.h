// The encrypted columns of a table, and which key their values are under.
// Text values carry the id of their key and a check, so a wrong key is told
// apart for certain; BLOBs carry neither, and only the cipher's padding, which
// a wrong key passes by chance, tells whether one decrypts.
#ifndef TOOLS_VESKDBA_ENCRYPTEDCOLUMNS_H_
#define TOOLS_VESKDBA_ENCRYPTEDCOLUMNS_H_

#include <VeskDBAccess.h>

#include <string>
#include <vector>

#include "Ref.h"
#include "session/Connection.h"

namespace veskdba {

struct EncodedColumn {
    unsigned long number;
    std::string stored;  // code page 932
    std::string name;    // UTF-8
    bool isBLOB;
    CVeskDBARowset1::ColumnType encoding;
};

// The encoded columns of `rowset`: TnEN16_, TnEN64_ and TnENEA_, those that
// the library encodes. Throws ToolError, also for a column that bears a
// prefix and a type that take an encoding but cannot be classified.
std::vector<EncodedColumn> FindEncodedColumns(CVeskDBARowset1& rowset);

// The TnENEA_ columns among them, character and BLOB: the only ones whose
// stored form depends on the key.
std::vector<EncodedColumn> FindEncryptedColumns(CVeskDBARowset1& rowset);

// A second rowset on the cursor of `rowset`, reading and writing with `key`:
// it stands on whatever row `rowset` stands on.
Ref<CVeskDBARowset1> ViewWithKey(CVeskDBARowset1& rowset, const CVeskDBAEncryptionKey& key);

// Whether the BLOB in `column` of the current row, not NULL, decrypts with the
// rowset's key: its first `bytes` plain bytes, or all of them.
bool BlobDecrypts(CVeskDBARowset1& rowset, unsigned long column,
                  unsigned long bytes = static_cast<unsigned long>(-1));
// Whether it decrypts whole, and to exactly these bytes.
bool BlobDecryptsTo(CVeskDBARowset1& rowset, unsigned long column, const unsigned char* data,
                    unsigned long length);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ENCRYPTEDCOLUMNS_H_
