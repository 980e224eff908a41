#include "rotation/RowWrites.h"

#include "input/SqlText.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

// Rows and bytes of SQL a statement takes at most: a batch of usual size
// in one round trip, and a statement the server parses in moments.
constexpr unsigned long kRowsAStatement = 10000;
constexpr size_t kBytesAStatement = 16 << 20;

// An encoded text is hex or base64, which goes into SQL as a literal as it
// is; anything else is refused rather than spliced in.
bool IsBase64(const CString& text) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    const std::string& bytes = text.str();
    return bytes.find_first_not_of(kAlphabet) == std::string::npos;
}

// The stored form of `plain` in a column of `encoding`, as the library's
// string write makes it; false when it cannot be made.
bool EncodeText(const CString& plain, CVeskDBARowset1::ColumnType encoding,
                const CTarnBpEncryptionKey& key, CString& stored) {
    switch (encoding) {
        case CVeskDBARowset1::Encode16:
            stored = TarnBpStringEncode16(plain);
            return true;
        case CVeskDBARowset1::Encode64:
            stored = TarnBpStringEncode64(plain);
            return true;
        case CVeskDBARowset1::EncodeEA:
            return TarnBpStringEncodeEA(plain, key, stored) != 0;
        case CVeskDBARowset1::EncodeNone:
            break;
    }
    return false;
}

bool DecodeText(const CString& stored, CVeskDBARowset1::ColumnType encoding,
                const CTarnBpEncryptionKey& key, CString& plain) {
    switch (encoding) {
        case CVeskDBARowset1::Encode16:
            plain = TarnBpStringDecode16(stored);
            return true;
        case CVeskDBARowset1::Encode64:
            plain = TarnBpStringDecode64(stored);
            return true;
        case CVeskDBARowset1::EncodeEA:
            return TarnBpStringDecodeEA(stored, key, plain) != 0;
        case CVeskDBARowset1::EncodeNone:
            break;
    }
    return false;
}

}  // namespace

ToolError CutText(const std::string& where, size_t plainBytes, size_t keptBytes) {
    return ToolError(where + ": its value of " + std::to_string(plainBytes) +
                     " bytes would be cut to " + std::to_string(keptBytes) +
                     ", all that the column's declared size holds once encrypted");
}

RowWrites::RowWrites(Connection& connection, CVeskDBARowset1& rowset, const std::string& table,
                     const std::string& key, const CString& keyColumn,
                     const std::vector<EncodedColumn>& textColumns,
                     const CTarnBpEncryptionKey& newKey)
    : m_connection(connection),
      m_rowset(rowset),
      m_table(table),
      m_key(key),
      m_columns(textColumns),
      m_newKey(newKey) {
    if (!rowset.GetColumnNo(keyColumn.GetString(), m_keyNumber)) {
        ThrowRowsetFailure(rowset, "cannot find the key column of the rows");
    }
}

void RowWrites::Add(const std::string& row, const std::vector<MovedText>& moved) {
    long key = 0;
    int isNull = 0;
    if (!m_rowset.GetTarnDBARowset()->GetColumn(m_keyNumber, key, isNull) || isNull) {
        ThrowRowsetFailure(m_rowset, "cannot read the key of " + row);
    }
    if (m_kept == 0 || key < m_lowest) m_lowest = key;
    if (m_kept == 0 || key > m_highest) m_highest = key;
    std::string values = "(" + std::to_string(key);
    for (const EncodedColumn& column : m_columns) {
        const MovedText* text = nullptr;
        for (const MovedText& candidate : moved) {
            if (candidate.column->number == column.number) text = &candidate;
        }
        if (!text) {
            values += ", 0, NULL";
        } else if (text->isNull) {
            values += ", 1, NULL";
        } else {
            values += ", 1, '" + Encoded(*text, row + ", column " + column.name) + "'";
        }
    }
    values += ")";
    if (!m_rows.empty()) m_rows += ", ";
    m_rows += values;
    if (++m_kept >= kRowsAStatement || m_rows.size() >= kBytesAStatement) Flush();
}

// The target has an alias of its own, so that no table name can stand for
// the values. The range of the keys lets the server read the rows by the
// key's index, where it would read the whole table for many values.
void RowWrites::Flush() {
    if (m_kept == 0) return;
    std::string set;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const std::string name = QuoteIdentifier(m_columns[i].stored);
        const std::string flag = "v.column" + std::to_string(2 + 2 * i);
        const std::string value = "v.column" + std::to_string(3 + 2 * i);
        if (!set.empty()) set += ", ";
        set += name + " = CASE WHEN " + flag + " = 1 THEN " + value + " ELSE r." + name + " END";
    }
    m_connection.Execute("UPDATE " + m_table + " AS r SET " + set + " FROM (VALUES " + m_rows +
                             ") AS v WHERE r." + m_key + " = v.column1 AND r." + m_key +
                             " BETWEEN " + std::to_string(m_lowest) + " AND " +
                             std::to_string(m_highest),
                         "cannot write " + std::to_string(m_kept) + " rows under the new key");
    m_rows.clear();
    m_kept = 0;
}

// The library's write of an encrypted text cuts it to what the column
// holds; a text copied in from a wider column would lose its end.
std::string RowWrites::Encoded(const MovedText& text, const std::string& where) const {
    const std::optional<unsigned long> limit =
        EncodedTextLimit(m_rowset, CString(text.column->stored.c_str()));
    const size_t bytes = text.plain.str().size();
    if (limit && bytes > *limit) {
        throw CutText(where, bytes,
                      TarnBpDBCSLeft(text.plain, static_cast<int>(*limit)).GetLength());
    }
    CString stored;
    CString back;
    const CVeskDBARowset1::ColumnType encoding = text.column->encoding;
    if (!EncodeText(text.plain, encoding, m_newKey, stored) || !IsBase64(stored)) {
        throw ToolError("cannot encrypt " + where);
    }
    if (!DecodeText(stored, encoding, m_newKey, back) || back.str() != text.plain.str()) {
        throw ToolError(where + " does not read back under the new key as it was");
    }
    return stored.str();
}

}  // namespace veskdba
