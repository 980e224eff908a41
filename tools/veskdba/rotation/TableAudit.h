// Counts, one row at a time, what the encoded columns of a table hold: NULLs,
// the key ids of encrypted texts, and which of some keys each value decodes
// under. Values are read as stored and decoded here, never by the library,
// so that a value that does not decode is counted rather than failing.
#ifndef TOOLS_VESKDBA_TABLEAUDIT_H_
#define TOOLS_VESKDBA_TABLEAUDIT_H_

#include <VeskDBAccess.h>

#include <map>
#include <string>
#include <vector>

#include "Ref.h"

namespace veskdba {

struct AuditKey {
    std::string file;  // as given, UTF-8
    CTarnBpEncryptionKey key;
};

struct ColumnTally {
    std::string name;  // stored name, UTF-8
    CVeskDBARowset1::ColumnType encoding;
    bool isBLOB;
    unsigned long long nulls = 0;
    unsigned long long values = 0;  // not NULL
    // Values that neither decode (hex, base64) nor decrypt under any key
    // given, nor are stored without a key.
    unsigned long long unreadable = 0;
    // Hex or base64 that is not well formed; encrypted text without a key id.
    unsigned long long malformed = 0;
    // Encrypted BLOB columns: values stored without a key, which any key
    // reads, and empty values, which hold nothing to encrypt.
    unsigned long long unencrypted = 0;
    unsigned long long empty = 0;
    // Encrypted texts: the values of each key id they carry.
    std::map<unsigned char, unsigned long long> keyIds;
    // Encrypted columns: the values that decrypt under each key given, in
    // order. A BLOB may count under two keys, as the cipher's padding is all
    // that tells.
    std::vector<unsigned long long> underKey;
};

class TableAudit {
  public:
    // `rowset` is open on the table without keys, before its first row.
    // Throws ToolError.
    TableAudit(CVeskDBARowset1& rowset, std::vector<AuditKey> keys);

    // Counts the values of the current row; `row` names it in a failure.
    void CountRow(const std::string& row);

    const std::vector<AuditKey>& Keys() const { return m_keys; }
    const std::vector<ColumnTally>& Columns() const { return m_tallies; }
    unsigned long long Unreadable() const;
    // BLOBs stored without a key in encrypted columns.
    unsigned long long Unencrypted() const;

  private:
    void CountText(size_t column, const std::string& where);
    void CountEncryptedText(ColumnTally& tally, const CString& stored);
    void CountBlob(size_t column, const std::string& where);
    bool IsEmpty(unsigned long column);

    CVeskDBARowset1& m_rowset;
    const std::vector<AuditKey> m_keys;
    std::vector<unsigned char> m_keyIds;  // of m_keys, in order
    // Views of the rowset's cursor that decrypt BLOBs: one per key, and one
    // without a key for values stored without one.
    std::vector<Ref<CVeskDBARowset1>> m_underKey;
    Ref<CVeskDBARowset1> m_keyless;
    std::vector<unsigned long> m_numbers;  // of the columns of m_tallies
    std::vector<ColumnTally> m_tallies;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_TABLEAUDIT_H_
