// The moved texts of a batch's rows, written by the rows' integer key with a
// few statements for many rows rather than one statement a row: each
// statement is one round trip to a server, however many rows it writes. Each
// text is encoded as its column asks: encrypted under the new key, or hex or
// base64.
#ifndef TOOLS_VESKDBA_ROWWRITES_H_
#define TOOLS_VESKDBA_ROWWRITES_H_

#include <VeskDBAccess.h>

#include <string>
#include <vector>

#include "ToolError.h"
#include "session/Connection.h"
#include "session/EncryptedColumns.h"

namespace veskdba {

// A text value taken from a row under the old key, to be written under the new one.
struct MovedText {
    const EncodedColumn* column;
    CString plain;
    bool isNull;
};

// The message of a text that its column cannot hold whole once encrypted.
ToolError CutText(const std::string& where, size_t plainBytes, size_t keptBytes);

class RowWrites {
  public:
    // The rows of `rowset`, whose column `keyColumn` (stored name) holds the
    // key of the row in `table`; `textColumns` its encrypted text columns.
    // Table and key as quoted SQL names.
    RowWrites(Connection& connection, CVeskDBARowset1& rowset, const std::string& table,
              const std::string& key, const CString& keyColumn,
              const std::vector<EncodedColumn>& textColumns, const CTarnBpEncryptionKey& newKey);

    // Encrypts `moved`, texts of the current row, under the new key, proves
    // that each reads back as it was, and keeps it to be written. Writes what
    // is kept once it is large. Throws ToolError naming `row`.
    void Add(const std::string& row, const std::vector<MovedText>& moved);
    // Writes what is kept. Throws ToolError.
    void Flush();

  private:
    std::string Encoded(const MovedText& text, const std::string& where) const;

    Connection& m_connection;
    CVeskDBARowset1& m_rowset;
    const std::string m_table;
    const std::string m_key;
    const std::vector<EncodedColumn>& m_columns;
    const CTarnBpEncryptionKey m_newKey;
    unsigned long m_keyNumber = 0;
    std::string m_rows;  // the VALUES rows kept, "(key, moved, value, ...)"
    unsigned long m_kept = 0;
    long m_lowest = 0;  // of the keys kept
    long m_highest = 0;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWWRITES_H_
