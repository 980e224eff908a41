#include "rotation/RowRekey.h"

#include "ToolError.h"
#include "output/ErrorReport.h"

namespace veskdba {

RowRekey::RowRekey(const CTarnBpEncryptionKey& newKey) : m_newKey(newKey) {}

void RowRekey::Open(CVeskDBARowset1& rowset, std::vector<EncodedColumn> columns,
                    RowWrites* writes) {
    m_underNewKey = ViewWithKey(rowset, m_newKey);
    m_rowset = &rowset;
    m_columns = std::move(columns);
    m_writes = writes;
}

void RowRekey::Close() {
    m_underNewKey = Ref<CVeskDBARowset1>();
    m_rowset = nullptr;
    m_columns.clear();
    m_writes = nullptr;
}

// Texts go first, so that a BLOB that cannot tell its key can follow theirs.
RowRekey::Outcome RowRekey::Rekey(const std::string& row) {
    std::vector<MovedText> moved;
    bool underOldKey = false;
    bool underNewKey = false;
    for (const EncodedColumn& column : m_columns) {
        if (column.isBLOB) continue;
        const Key key = ReadText(column, row + ", column " + column.name, moved);
        Note(key);
        underOldKey |= key == Key::kOld;
        underNewKey |= key == Key::kNew;
    }
    const Key rowKey =
        underOldKey == underNewKey ? Key::kUnknown : (underOldKey ? Key::kOld : Key::kNew);
    bool blobMoved = false;
    for (const EncodedColumn& column : m_columns) {
        if (!column.isBLOB) continue;
        const Key key = RekeyBlob(column, row + ", column " + column.name, rowKey);
        blobMoved |= key == Key::kOld;
        underNewKey |= key == Key::kNew;
    }
    underOldKey |= blobMoved;
    if (!underOldKey) return underNewKey ? Outcome::kAlreadyMoved : Outcome::kNothing;
    if (m_writes && !blobMoved) {
        m_writes->Add(row, moved);
    } else {
        WriteRow(moved, row);
    }
    return Outcome::kMoved;
}

// An encrypted empty text reads as NULL and is written as NULL.
RowRekey::Key RowRekey::ReadText(const EncodedColumn& column, const std::string& where,
                                 std::vector<MovedText>& moved) {
    CString plain;
    int isNull = 0;
    if (m_underNewKey->GetColumn(column.number, plain, isNull)) {
        return isNull ? Key::kUnknown : Key::kNew;
    }
    if (!m_rowset->GetColumn(column.number, plain, isNull)) {
        ThrowRowsetFailure(*m_rowset, "cannot decrypt " + where);
    }
    RequireOldKeyProven(where);
    moved.push_back({&column, plain, isNull != 0});
    return Key::kOld;
}

// With the BLOBs set, if any moved.
void RowRekey::WriteRow(const std::vector<MovedText>& moved, const std::string& row) {
    for (const MovedText& text : moved) {
        if (!m_rowset->SetColumn(text.column->number, text.isNull ? "" : text.plain.GetString(),
                                 text.isNull)) {
            ThrowRowsetFailure(*m_rowset,
                               "cannot encrypt " + row + ", column " + text.column->name);
        }
    }
    if (!m_rowset->Update()) ThrowRowsetFailure(*m_rowset, "cannot write " + row);
    for (const MovedText& text : moved) {
        if (!text.isNull) CheckReadsBack(text, row);
    }
}

RowRekey::Key RowRekey::RekeyBlob(const EncodedColumn& column, const std::string& where,
                                  Key rowKey) {
    Ref<CVeskDBABLOBData1> data;
    const bool underOldKey = m_rowset->GetBLOBColumn(column.number, data.Out()) != 0;
    // An empty BLOB reads alike under every key, and holds nothing to move.
    if (underOldKey && (data->IsNull() || data->GetLength() == 0)) return Key::kUnknown;
    const bool underNewKey = BlobDecrypts(*m_underNewKey, column.number);
    if (!underOldKey && !underNewKey) ThrowRowsetFailure(*m_rowset, "cannot decrypt " + where);
    Key key = underOldKey ? Key::kOld : Key::kNew;
    if (!underOldKey || !underNewKey) {
        Note(key);
        if (underOldKey) RequireOldKeyProven(where);
    } else if (!BlobDecryptsTo(*m_underNewKey, column.number, data->GetData(), data->GetLength())) {
        // Both keys give bytes, different ones: at least one of them by chance.
        key = KeyOfAmbiguousBlob(rowKey);
        if (key == Key::kOld) RequireOldKeyProven(where);
        if (key == Key::kUnknown) {
            throw ToolError(where +
                            " decrypts under both keys, and nothing in its row or before it "
                            "tells which of them wrote it: read it with blob-get under each "
                            "key, store the right one again with blob-put, and rekey again");
        }
    }  // else it reads the same under any key: stored without one, it is encrypted now
    if (key == Key::kOld && !m_rowset->SetBLOBColumn(column.number, data.get())) {
        ThrowRowsetFailure(*m_rowset, "cannot encrypt " + where);
    }
    return key;
}

RowRekey::Key RowRekey::KeyOfAmbiguousBlob(Key rowKey) const {
    if (rowKey != Key::kUnknown) return rowKey;
    if (m_valuesUnderOldKey > m_valuesUnderNewKey) return Key::kOld;
    if (m_valuesUnderNewKey > m_valuesUnderOldKey) return Key::kNew;
    return Key::kUnknown;
}

void RowRekey::Note(Key key) {
    if (key == Key::kOld) ++m_valuesUnderOldKey;
    if (key == Key::kNew) ++m_valuesUnderNewKey;
}

// No value under the old key was found before the rekey began: this one came
// while it ran, and the key it decrypts under has not been proven.
void RowRekey::RequireOldKeyProven(const std::string& where) const {
    if (m_oldKeyProven) return;
    throw ToolError(where +
                    " decrypts under --old-key, which the check before the rekey found no "
                    "value under to prove it on: run rekey again, which proves the key on it");
}

// The library cuts a text that the column's declared size cannot hold once
// encrypted; a text copied in from a wider column would lose its end.
void RowRekey::CheckReadsBack(const MovedText& text, const std::string& row) {
    const std::string where = row + ", column " + text.column->name;
    CString back;
    int isNull = 0;
    if (!m_underNewKey->GetColumn(text.column->number, back, isNull)) {
        ThrowRowsetFailure(*m_underNewKey, "cannot read back " + where + " under the new key");
    }
    const std::string& plain = text.plain.str();
    const std::string kept = isNull ? std::string() : back.str();
    if (kept == plain) return;
    if (kept.size() < plain.size() && plain.compare(0, kept.size(), kept) == 0) {
        throw CutText(where, plain.size(), kept.size());
    }
    throw ToolError(where + " does not read back under the new key as it was");
}

}  // namespace veskdba
