#include "rotation/TableAudit.h"

#include "output/ErrorReport.h"
#include "session/EncryptedColumns.h"

namespace veskdba {

TableAudit::TableAudit(CVeskDBARowset1& rowset, std::vector<AuditKey> keys)
    : m_rowset(rowset),
      m_keys(std::move(keys)),
      m_keyless(ViewWithKey(rowset, CVeskDBAEncryptionKey())) {
    for (const AuditKey& key : m_keys) {
        m_keyIds.push_back(TarnBpEncryptionKeyId(key.key));
        m_underKey.push_back(ViewWithKey(rowset, CVeskDBAEncryptionKey(key.key)));
    }
    for (const EncodedColumn& column : FindEncodedColumns(rowset)) {
        ColumnTally tally;
        tally.name = column.name;
        tally.encoding = column.encoding;
        tally.isBLOB = column.isBLOB;
        if (column.encoding == CVeskDBARowset1::EncodeEA) tally.underKey.assign(m_keys.size(), 0);
        m_numbers.push_back(column.number);
        m_tallies.push_back(std::move(tally));
    }
}

// The plain length that a frame announces; a damaged frame announces none.
bool TableAudit::IsEmpty(unsigned long column) {
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    const bool framed = m_keyless->GetBLOBColumn(column, stream, isNull, length) != 0;
    if (stream != nullptr) stream->Release();
    return framed && length == 0;
}

void TableAudit::CountRow(const std::string& row) {
    for (size_t i = 0; i < m_tallies.size(); ++i) {
        const std::string where = row + ", column " + m_tallies[i].name;
        if (m_tallies[i].isBLOB) {
            CountBlob(i, where);
        } else {
            CountText(i, where);
        }
    }
}

unsigned long long TableAudit::Unreadable() const {
    unsigned long long unreadable = 0;
    for (const ColumnTally& tally : m_tallies) unreadable += tally.unreadable;
    return unreadable;
}

unsigned long long TableAudit::Unencrypted() const {
    unsigned long long unencrypted = 0;
    for (const ColumnTally& tally : m_tallies) unencrypted += tally.unencrypted;
    return unencrypted;
}

// The database library's rowset gives the text as stored, which the
// library's own would decode on the way.
void TableAudit::CountText(size_t column, const std::string& where) {
    ColumnTally& tally = m_tallies[column];
    CString stored;
    int isNull = 0;
    if (!m_rowset.GetTarnDBARowset()->GetColumn(m_numbers[column], stored, isNull)) {
        ThrowRowsetFailure(m_rowset, "cannot read " + where);
    }
    if (isNull) {
        ++tally.nulls;
        return;
    }
    ++tally.values;
    if (tally.encoding == CVeskDBARowset1::EncodeEA) {
        CountEncryptedText(tally, stored);
        return;
    }
    CString plain;
    const bool decodes = tally.encoding == CVeskDBARowset1::Encode16
                             ? TarnBpStringTryDecode16(stored, plain) != 0
                             : TarnBpStringTryDecode64(stored, plain) != 0;
    if (!decodes) {
        ++tally.malformed;
        ++tally.unreadable;
    }
}

// The key id is covered by the value's check, so only a key of the value's
// id can decrypt it, and only those are tried.
void TableAudit::CountEncryptedText(ColumnTally& tally, const CString& stored) {
    unsigned char id = 0;
    if (!TarnBpStringKeyIdEA(stored, id)) {
        ++tally.malformed;
        ++tally.unreadable;
        return;
    }
    ++tally.keyIds[id];
    bool readable = false;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        CString plain;
        if (m_keyIds[k] == id && TarnBpStringDecodeEA(stored, m_keys[k].key, plain)) {
            ++tally.underKey[k];
            readable = true;
        }
    }
    if (!readable) ++tally.unreadable;
}

// Only TnENEA_ columns encode BLOBs. One stored without a key reads the same
// under every key, so it is counted as such rather than under each key; so
// is an empty one, whatever its frame, as the length it announces tells.
void TableAudit::CountBlob(size_t column, const std::string& where) {
    ColumnTally& tally = m_tallies[column];
    const unsigned long number = m_numbers[column];
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    if (!m_rowset.GetTarnDBARowset()->GetBLOBStream(number, &stream, isNull, length)) {
        ThrowRowsetFailure(m_rowset, "cannot read " + where);
    }
    if (stream != nullptr) stream->Release();
    if (isNull) {
        ++tally.nulls;
        return;
    }
    ++tally.values;
    if (IsEmpty(number)) {
        ++tally.empty;
        return;
    }
    if (BlobDecrypts(*m_keyless, number)) {
        ++tally.unencrypted;
        return;
    }
    bool readable = false;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        if (BlobDecrypts(*m_underKey[k], number)) {
            ++tally.underKey[k];
            readable = true;
        }
    }
    if (!readable) ++tally.unreadable;
}

}  // namespace veskdba
