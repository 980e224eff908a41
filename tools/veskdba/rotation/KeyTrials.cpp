#include "rotation/KeyTrials.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "rotation/RekeyRun.h"
#include "rotation/RowOrder.h"
#include "session/EncryptedColumns.h"

namespace veskdba {

// A wrong key leaves the last block of a unit random: its padding is valid
// with a chance of the sum of 256^-k for k = 1..16, below 1/255.
const double kBlobUnitProofBits = std::log2(255.0);

namespace {

constexpr unsigned long kBlobUnit = 1023;
// The rows of the first piece of a table that the checks read, and of the
// largest.
constexpr unsigned long long kFirstPiece = 16;
constexpr unsigned long long kLargestPiece = 4096;
// Enough units for a proof on their own.
const unsigned long kProofUnits =
    static_cast<unsigned long>(std::ceil(kRequiredProofBits / kBlobUnitProofBits));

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
    ValueTrial trial{where, column.name, TarnBpStringKeyIdEA(stored, id) != 0, kTextProofBits, {}};
    for (const CTarnBpEncryptionKey& key : keys) {
        CString plain;
        if (!trial.wellFormed) {
            trial.byKey.push_back(Trial::kFails);
        } else if (id != TarnBpEncryptionKeyId(key)) {
            trial.byKey.push_back(Trial::kOtherKeyId);
        } else {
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
        if (!(RecordMark(*rowset.GetTarnDBARowset()) == before)) {
            ThrowRowsetFailure(rowset, "cannot read " + where);
        }
        return std::nullopt;
    }
    if (stream != nullptr) stream->Release();
    if (isNull || length == 0 || BlobDecrypts(keyless, column.number, 1)) return std::nullopt;
    const unsigned long bytes = std::min(length, kProofUnits * kBlobUnit);
    const unsigned long units = (bytes + kBlobUnit - 1) / kBlobUnit;
    ValueTrial trial{where, column.name, true, units * kBlobUnitProofBits, {}};
    for (const Ref<CVeskDBARowset1>& view : views) {
        trial.byKey.push_back(BlobDecrypts(*view, column.number, bytes) ? Trial::kDecrypts
                                                                        : Trial::kFails);
    }
    return trial;
}

// The key's trials on the rows of one rowset after another.
class Trials {
  public:
    Trials(const std::vector<CTarnBpEncryptionKey>& keys,
           const std::function<bool(const ValueTrial&)>& judge, std::string what)
        : m_keys(keys), m_judge(judge), m_what(std::move(what)) {}

    // Tries the keys on every row of `rowset`, whose column `keyColumn`, if
    // not 0, holds the row's key, kept in `lastKey`. False once the judge has
    // stopped the trials. Gives the number of rows read in `rows`.
    bool OnRows(CVeskDBARowset1& rowset, unsigned long keyColumn, std::optional<long long>& lastKey,
                unsigned long long& rows) {
        std::vector<EncodedColumn> columns = FindEncryptedColumns(rowset);
        std::stable_partition(columns.begin(), columns.end(),
                              [](const EncodedColumn& column) { return !column.isBLOB; });
        const Ref<CVeskDBARowset1> keyless = ViewWithKey(rowset, CVeskDBAEncryptionKey());
        std::vector<Ref<CVeskDBARowset1>> views;
        for (const CTarnBpEncryptionKey& key : m_keys) {
            views.push_back(ViewWithKey(rowset, CVeskDBAEncryptionKey(key)));
        }
        for (rows = 0;; ++rows) {
            if (!rowset.MoveNext()) ThrowRowsetFailure(rowset, m_what);
            if (rowset.IsEOF()) return true;
            const std::string label = RowLabel(rowset, ++m_row);
            for (const EncodedColumn& column : columns) {
                const std::string where = label + ", column " + column.name;
                const std::optional<ValueTrial> trial =
                    column.isBLOB ? TryOnBlob(rowset, *keyless, views, column, where)
                                  : TryOnText(rowset, column, m_keys, where);
                if (trial && !m_judge(*trial)) return false;
            }
            if (keyColumn != 0) lastKey = Key(rowset, keyColumn);
        }
    }

  private:
    long long Key(CVeskDBARowset1& rowset, unsigned long column) const {
        long key = 0;
        int isNull = 0;
        if (!rowset.GetTarnDBARowset()->GetColumn(column, key, isNull) || isNull) {
            ThrowRowsetFailure(rowset, m_what);
        }
        return key;
    }

    const std::vector<CTarnBpEncryptionKey>& m_keys;
    const std::function<bool(const ValueTrial&)>& m_judge;
    const std::string m_what;
    unsigned long long m_row = 0;  // rows read by all rowsets
};

std::optional<RowKey> KeyOrNone(Connection& connection, const std::string& table) {
    try {
        return FindRowKey(connection, table);
    } catch (const ToolError&) {
        return std::nullopt;
    }
}

// The rows after `after` in the order of `key`, at most `rows` of them, the
// key in a column of its own after the table's.
std::string Piece(const std::string& table, const RowKey& key, std::optional<long long> after,
                  unsigned long long rows) {
    return "SELECT *, " + key.sql + " FROM " + QuoteIdentifier(table) +
           (after ? " WHERE " + key.sql + " > " + std::to_string(*after) : "") + " ORDER BY " +
           key.sql + " LIMIT " + std::to_string(rows);
}

unsigned long ColumnCount(CVeskDBARowset1& rowset, const std::string& what) {
    unsigned long count = 0;
    if (!rowset.GetColumnCount(count)) ThrowRowsetFailure(rowset, what);
    return count;
}

}  // namespace

// Pieces of the table in the order of its key, each read by a query of its
// own, grow from a few rows, as most checks need no more: what is read
// depends on the values the check needs, not on the size of the table. A
// table without such a key is read by one query.
void TryKeys(Connection& connection, const std::string& table,
             const std::vector<CTarnBpEncryptionKey>& keys,
             const std::function<bool(const ValueTrial&)>& judge) {
    const std::string what = "cannot read " + Cp932ToUtf8Lenient(table) + " to check the keys";
    Trials trials(keys, judge, what);
    std::optional<long long> after;
    unsigned long long rows = 0;
    const std::optional<RowKey> key = KeyOrNone(connection, table);
    if (!key) {
        Ref<CVeskDBARowset1> rowset =
            connection.OpenRowset(SelectAllFrom(table), TARNDBA_READONLY, what);
        trials.OnRows(*rowset, 0, after, rows);
        return;
    }
    for (unsigned long long piece = kFirstPiece;; piece = std::min(4 * piece, kLargestPiece)) {
        Ref<CVeskDBARowset1> rowset =
            connection.OpenRowset(Piece(table, *key, after, piece), TARNDBA_READONLY, what);
        if (!trials.OnRows(*rowset, ColumnCount(*rowset, what), after, rows) || rows < piece) {
            return;
        }
    }
}

}  // namespace veskdba
