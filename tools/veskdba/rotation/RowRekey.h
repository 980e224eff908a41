// Moves the encrypted values of one row after another from the old key to the
// new one, leaving those already under the new key as they are, so that a
// rekey run again after writes under either key finishes the job.
#ifndef TOOLS_VESKDBA_ROWREKEY_H_
#define TOOLS_VESKDBA_ROWREKEY_H_

#include <VeskDBAccess.h>

#include <string>
#include <vector>

#include "Ref.h"
#include "rotation/RowWrites.h"
#include "session/EncryptedColumns.h"

namespace veskdba {

class RowRekey {
  public:
    enum class Outcome {
        kMoved,         // a value, at least, was moved
        kAlreadyMoved,  // every value was under the new key
        kNothing,       // the row holds no encrypted value: NULLs and empty BLOBs
    };

    explicit RowRekey(const CTarnBpEncryptionKey& newKey);

    // Whether the old key was proven before the rekey began; without the
    // proof a value under the old key is refused rather than rewritten.
    void SetOldKeyProven(bool proven) { m_oldKeyProven = proven; }

    // The rowset whose rows Rekey moves from now on, reading with the old key
    // and writing with the new one, and its encrypted columns. With `writes`,
    // the rows whose BLOBs stay as they are go to it, which writes their
    // texts with others; the rest are written one at a time. What was learnt
    // from the rows of earlier rowsets carries over.
    void Open(CVeskDBARowset1& rowset, std::vector<EncodedColumn> columns,
              RowWrites* writes = nullptr);
    // Lets go of the rowset, and of the reference its view holds on its cursor.
    void Close();

    // The current row of the open rowset, written when a value moved (by the
    // writes given to Open, or at once) once each moved text is proven to read
    // under the new key as it did under the old one. Throws ToolError naming
    // `row` and the column.
    Outcome Rekey(const std::string& row);

  private:
    enum class Key { kUnknown, kOld, kNew };

    // Each returns the key the value was found under, kUnknown for a NULL.
    Key ReadText(const EncodedColumn& column, const std::string& where,
                 std::vector<MovedText>& moved);
    Key RekeyBlob(const EncodedColumn& column, const std::string& where, Key rowKey);
    // For a BLOB that decrypts under both keys, which the format cannot tell
    // apart: the key of its row's texts, else the key of most values so far.
    Key KeyOfAmbiguousBlob(Key rowKey) const;
    void Note(Key key);
    void WriteRow(const std::vector<MovedText>& moved, const std::string& row);
    void CheckReadsBack(const MovedText& text, const std::string& row);
    void RequireOldKeyProven(const std::string& where) const;

    const CVeskDBAEncryptionKey m_newKey;
    CVeskDBARowset1* m_rowset = nullptr;
    Ref<CVeskDBARowset1> m_underNewKey;  // the same cursor, read with the new key
    std::vector<EncodedColumn> m_columns;
    RowWrites* m_writes = nullptr;
    unsigned long long m_valuesUnderOldKey = 0;
    unsigned long long m_valuesUnderNewKey = 0;
    bool m_oldKeyProven = false;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWREKEY_H_
