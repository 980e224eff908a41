/*
 * Tries a list of keys on the encrypted values of a table and hands the outcome for each value to
 * a judge, which can end the scan. Texts are decoded directly with each key; BLOBs are read
 * through one view per key. The views wrap the same underlying rowset, so one MoveNext serves them
 * all. Each trial also carries how many bits of proof a successful decryption is worth.
 */
#include "KeyTrials.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "EncryptedColumns.h"
#include "ErrorReport.h"
#include "RekeyRun.h"
#include "SqlText.h"
#include "TextCodec.h"

namespace veskdba {

// A wrong key leaves the last block of a unit random: its padding is valid
// with a chance of the sum of 256^-k for k = 1..16, below 1/255.
const double kBlobUnitProofBits = std::log2(255.0);

namespace {

constexpr unsigned long kBlobUnit = 1023;
// Enough units for a proof on their own.
const unsigned long kProofUnits =
    static_cast<unsigned long>(std::ceil(kRequiredProofBits / kBlobUnitProofBits));

// Gives one result per key, in the order of the keys, or nothing for NULL. The text is read from
// the wrapped rowset because the decoding below needs it in its stored form.
std::optional<ValueTrial> TryOnText(CVeskDBARowset1& rowset, const EncodedColumn& column,
                                    const std::vector<CTarnBpEncryptionKey>& keys,
                                    const std::string& where) {
    CString stored;
    int isNull = 0;
    if (!rowset.GetTarnDBARowset()->GetColumn(column.number, stored, isNull)) {
        ThrowRowsetFailure(rowset, "cannot read " + where);
    }
    if (isNull) return std::nullopt;
    unsigned char id = 0;
    // TarnBpStringKeyIdEA does two jobs here: its result says whether the text has the encrypted
    // form, and it fills the id that the loop compares.
    ValueTrial trial{where, column.name, TarnBpStringKeyIdEA(stored, id) != 0, kTextProofBits, {}};
    for (const CTarnBpEncryptionKey& key : keys) {
        CString plain;
        if (!trial.wellFormed) {
            trial.byKey.push_back(Trial::kFails);
        } else if (id != TarnBpEncryptionKeyId(key)) {
            trial.byKey.push_back(Trial::kOtherKeyId);
        } else {
            // The id is one byte, so different keys can share it; only decoding tells whether this
            // key fits.
            trial.byKey.push_back(TarnBpStringDecodeEA(stored, key, plain) ? Trial::kDecrypts
                                                                           : Trial::kFails);
        }
    }
    return trial;
}

// The key-less view gives the plain length that the frame announces, and
// reads a BLOB stored without a key.
std::optional<ValueTrial> TryOnBlob(CVeskDBARowset1& rowset, CVeskDBARowset1& keyless,
                                    const std::vector<Ref<CVeskDBARowset1>>& views,
                                    const EncodedColumn& column, const std::string& where) {
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    const RecordMark before(*rowset.GetTarnDBARowset());
    if (!keyless.GetBLOBColumn(column.number, stream, isNull, length)) {
        // A failed call with a new error record on the wrapped rowset is a database failure and is
        // thrown. Without one, the value itself is unreadable and yields no trial.
        if (!(RecordMark(*rowset.GetTarnDBARowset()) == before)) {
            ThrowRowsetFailure(rowset, "cannot read " + where);
        }
        return std::nullopt;
    }
    if (stream != nullptr) stream->Release();
    // A BLOB that reads without a key proves nothing about the keys, nor does an empty one.
    if (isNull || length == 0 || BlobDecrypts(keyless, column.number, 1)) return std::nullopt;
    const unsigned long bytes = std::min(length, kProofUnits * kBlobUnit);
    // Rounds up, as a partly filled unit has padding to check too: 1023 bytes make 1 unit, 1024
    // make 2, worth about 16 bits.
    const unsigned long units = (bytes + kBlobUnit - 1) / kBlobUnit;
    ValueTrial trial{where, column.name, true, units * kBlobUnitProofBits, {}};
    for (const Ref<CVeskDBARowset1>& view : views) {
        // BLOB trials compare no key id, so a key that does not fit shows as kFails, never as
        // kOtherKeyId.
        trial.byKey.push_back(BlobDecrypts(*view, column.number, bytes) ? Trial::kDecrypts
                                                                        : Trial::kFails);
    }
    return trial;
}

}  // namespace

// Returns when the rows run out or when the judge returns false; the judge is not told of values
// that give no trial.
void TryKeys(Connection& connection, const std::string& table,
             const std::vector<CTarnBpEncryptionKey>& keys,
             const std::function<bool(const ValueTrial&)>& judge) {
    const std::string what = "cannot read " + Cp932ToUtf8Lenient(table) + " to check the keys";
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(SelectAllFrom(table), TARNDBA_READONLY, what);
    std::vector<EncodedColumn> columns = FindEncryptedColumns(*rowset);
    // Text columns come first, in their old order, so a judge that is satisfied by a row's texts
    // stops the scan before its BLOBs are decrypted.
    std::stable_partition(columns.begin(), columns.end(),
                          [](const EncodedColumn& column) { return !column.isBLOB; });
    const Ref<CVeskDBARowset1> keyless = ViewWithKey(*rowset, CVeskDBAEncryptionKey());
    std::vector<Ref<CVeskDBARowset1>> views;
    for (const CTarnBpEncryptionKey& key : keys) {
        views.push_back(ViewWithKey(*rowset, CVeskDBAEncryptionKey(key)));
    }
    for (unsigned long long row = 1;; ++row) {
        if (!rowset->MoveNext()) ThrowRowsetFailure(*rowset, what);
        if (rowset->IsEOF()) return;
        const std::string label = RowLabel(*rowset, row);
        for (const EncodedColumn& column : columns) {
            const std::string where = label + ", column " + column.name;
            const std::optional<ValueTrial> trial =
                column.isBLOB ? TryOnBlob(*rowset, *keyless, views, column, where)
                              : TryOnText(*rowset, column, keys, where);
            if (trial && !judge(*trial)) return;
        }
    }
}

}  // namespace veskdba
