/*
 * Stores, finds, checks and removes the record of a batched job, through rowsets on one small
 * table. Read and Write both go through FindRecord, which leaves its rowset standing where the
 * search stopped, so that Write can change the record found or add one to the same rowset. Read
 * compares the keys before it gives out a position. Write keeps the key checks of a record it
 * finds and does not compare them, so a run has to call Read before its first Write. Remove ends
 * the job.
 */
#include "rotation/RekeyProgress.h"

#include "ToolError.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"

namespace veskdba {
namespace {

// Encrypted under each key of the rekey: a key decrypts the text encrypted
// under it, and no other, which the text's check makes certain.
const char kKeyCheckText[] = "veskdba rekey progress";

// IF NOT EXISTS lets Write run this before each record it writes. The id columns hold the two hex
// digits of HexId, or an empty text.
const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS veskdba_rekey_progress ("
    "table_name VARCHAR(1000) NOT NULL PRIMARY KEY,"
    " old_key_id VARCHAR(2) NOT NULL, new_key_id VARCHAR(2) NOT NULL,"
    " old_key_check VARCHAR(200) NOT NULL, new_key_check VARCHAR(200) NOT NULL,"
    " last_key BIGINT NOT NULL, rows_done BIGINT NOT NULL)";

// A job without a key records its id and check as empty texts.
std::string HexId(const CTarnBpEncryptionKey& key) {
    if (key.IsEmpty()) return "";
    char text[3];
    // Two hex digits and the terminator fill the buffer: an id of 10 gives "0a".
    std::snprintf(text, sizeof text, "%02x", TarnBpEncryptionKeyId(key));
    return text;
}

CString KeyCheck(const CTarnBpEncryptionKey& key) {
    CString check;
    if (key.IsEmpty()) return check;
    // A failure must not pass for an empty check, which Decrypts takes as the mark of a job
    // without a key.
    if (!TarnBpStringEncodeEA(CString(kKeyCheckText), key, check)) {
        throw ToolError("cannot encrypt the key check of the rekey's record");
    }
    return check;
}

std::string Text(CVeskDBARowset1& record, const char* column) {
    CString value;
    int isNull = 0;
    // The null flag is not looked at, as kCreateTable makes the columns NOT NULL.
    if (!record.GetColumn(column, value, isNull)) {
        ThrowRowsetFailure(record, std::string("cannot read ") + column + " of the rekey's record");
    }
    return value.str();
}

long long Number(CVeskDBARowset1& record, const char* column) {
    long value = 0;
    int isNull = 0;
    if (!record.GetColumn(column, value, isNull)) {
        ThrowRowsetFailure(record, std::string("cannot read ") + column + " of the rekey's record");
    }
    return value;
}

void Set(CVeskDBARowset1& record, const char* column, const CString& value) {
    if (!record.SetColumn(column, value.GetString(), 0)) {
        ThrowRowsetFailure(record,
                           std::string("cannot write ") + column + " of the rekey's record");
    }
}

void Set(CVeskDBARowset1& record, const char* column, long long value) {
    if (!record.SetColumn(column, static_cast<long>(value), 0)) {
        ThrowRowsetFailure(record,
                           std::string("cannot write ") + column + " of the rekey's record");
    }
}

bool Decrypts(const std::string& check, const CTarnBpEncryptionKey& key) {
    // An empty check goes with an empty key and with no other: when just one of the two is empty,
    // the keys differ. Otherwise the check must both decrypt and give back kKeyCheckText.
    if (key.IsEmpty() || check.empty()) return key.IsEmpty() && check.empty();
    CString plain;
    return TarnBpStringDecodeEA(CString(check.c_str()), key, plain) && plain.str() == kKeyCheckText;
}

// The table's name as an SQL string, for the user to paste into a statement.
std::string QuotedText(const std::string& text) {
    // Doubling the quotes keeps the name within one literal: it's becomes 'it''s'.
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string KeyName(const std::string& id) { return id.empty() ? "no key" : "key id " + id; }

}  // namespace

const char RekeyProgress::kTable[] = "veskdba_rekey_progress";

// The record keeps the name's bytes as given, for IsOwnRecord to compare, while the messages and
// the DELETE they suggest show it in UTF-8.
ProgressJob RekeyProgress::RekeyOf(const std::string& table) {
    const std::string shown = Cp932ToUtf8Lenient(table);
    return {table, shown + " has a rekey",
            "--old-key and --new-key are not its keys: run rekey with that rekey's keys to finish "
            "it, or delete its record to start afresh: veskdba sql DB \"DELETE FROM " +
                std::string(kTable) + " WHERE table_name = " + QuotedText(shown) + "\""};
}

RekeyProgress::RekeyProgress(Connection& connection, const ProgressJob& job,
                             const CTarnBpEncryptionKey& oldKey, const CTarnBpEncryptionKey& newKey)
    : m_connection(connection),
      m_postgresql(IsPostgreSQL(connection.Target())),
      m_job(job),
      m_oldKey(oldKey),
      m_newKey(newKey) {}

std::optional<RekeyPosition> RekeyProgress::Read() {
    // Asked first, since opening a rowset on a missing table would fail, and on PostgreSQL a
    // failed statement spoils the caller's whole transaction.
    if (!TableExists()) return std::nullopt;
    bool found = false;
    Ref<CVeskDBARowset1> record = FindRecord(found);
    if (!found) return std::nullopt;
    // Checked before the position is handed out: a run with other keys must not skip the rows up
    // to last_key.
    RequireSameKeys(*record);
    return RekeyPosition{Number(*record, "last_key"),
                         static_cast<unsigned long long>(Number(*record, "rows_done"))};
}

void RekeyProgress::Write(const RekeyPosition& position) {
    // The table has to exist before FindRecord opens a rowset on it.
    m_connection.Execute(kCreateTable, std::string("cannot create ") + kTable);
    bool found = false;
    Ref<CVeskDBARowset1> record = FindRecord(found);
    if (!found) {
        // Name, ids and checks are written once, with the new record; later batches change just
        // the two numbers below. After two batches of 100 rows with the keys 1 to 200, the one
        // record holds last_key 200 and rows_done 200.
        if (!record->AddNew()) ThrowRowsetFailure(*record, "cannot add the rekey's record");
        Set(*record, "table_name", CString(m_job.record.c_str()));
        Set(*record, "old_key_id", CString(HexId(m_oldKey).c_str()));
        Set(*record, "new_key_id", CString(HexId(m_newKey).c_str()));
        Set(*record, "old_key_check", KeyCheck(m_oldKey));
        Set(*record, "new_key_check", KeyCheck(m_newKey));
    }
    Set(*record, "last_key", position.lastKey);
    Set(*record, "rows_done", static_cast<long long>(position.rowsDone));
    if (!record->Update()) ThrowRowsetFailure(*record, "cannot write the rekey's record");
}

// The table goes with its last record, once the rowset on it is closed.
void RekeyProgress::Remove() {
    if (!TableExists()) return;
    const std::string what = std::string("cannot remove the rekey's record from ") + kTable;
    unsigned long long others = 0;
    {
        Ref<CVeskDBARowset1> records = m_connection.OpenRowset(kTable, TARNDBA_UPDATABLE, what);
        while (true) {
            if (!records->MoveNext()) ThrowRowsetFailure(*records, what);
            if (records->IsEOF()) break;
            // The loop goes on after the job's own record is deleted, because the others have to
            // be counted: of three records, one its own, others ends at 2 and the table stays.
            if (!IsOwnRecord(*records)) {
                ++others;
            } else if (!records->Delete()) {
                ThrowRowsetFailure(*records, what);
            }
        }
    }
    if (others == 0) m_connection.Execute(std::string("DROP TABLE ") + kTable, what);
}

bool RekeyProgress::TableExists() {
    // to_regclass gives NULL for a name it cannot find, where a cast to regclass would raise an
    // error; no oid equals NULL, so the count is then 0.
    const char* query = m_postgresql ? "SELECT COUNT(*) FROM pg_catalog.pg_class"
                                       " WHERE oid = to_regclass('veskdba_rekey_progress')"
                                     : "SELECT COUNT(*) FROM sqlite_master"
                                       " WHERE type = 'table' AND name = 'veskdba_rekey_progress'";
    const std::string what = std::string("cannot look for the table ") + kTable;
    Ref<CVeskDBARowset1> rowset = m_connection.OpenRowset(query, TARNDBA_READONLY, what);
    long count = 0;
    int isNull = 0;
    // COUNT(*) yields a row even when nothing matches, so an empty result counts as a failure too.
    if (!rowset->MoveNext() || rowset->IsEOF() || !rowset->GetColumn(1UL, count, isNull)) {
        ThrowRowsetFailure(*rowset, what);
    }
    return count > 0;
}

// The records are few, one a table being rekeyed: they are read rather than
// picked by a WHERE clause, so that no name goes into the SQL.
Ref<CVeskDBARowset1> RekeyProgress::FindRecord(bool& found) {
    const std::string what = std::string("cannot read ") + kTable;
    Ref<CVeskDBARowset1> records = m_connection.OpenRowset(kTable, TARNDBA_UPDATABLE, what);
    found = false;
    while (!found) {
        if (!records->MoveNext()) ThrowRowsetFailure(*records, what);
        // Past the last record `found` stays false, and Write then calls AddNew on this same
        // rowset.
        if (records->IsEOF()) break;
        found = IsOwnRecord(*records);
    }
    return records;
}

bool RekeyProgress::IsOwnRecord(CVeskDBARowset1& rowset) {
    // Compared byte for byte: Docs and docs are two jobs.
    return Text(rowset, "table_name") == m_job.record;
}

void RekeyProgress::RequireSameKeys(CVeskDBARowset1& record) {
    // Both keys must match in their own roles, so a run with two different keys swapped is refused
    // as well.
    if (Decrypts(Text(record, "old_key_check"), m_oldKey) &&
        Decrypts(Text(record, "new_key_check"), m_newKey)) {
        return;
    }
    // For a rekey this reads, for example, "docs has a rekey under way from key id 0a to key id
    // 1f, recorded in veskdba_rekey_progress, and ...", with the start and the end taken from the
    // job.
    throw ToolError(m_job.shown + " under way from " + KeyName(Text(record, "old_key_id")) +
                    " to " + KeyName(Text(record, "new_key_id")) + ", recorded in " + kTable +
                    ", and " + m_job.keys);
}

}  // namespace veskdba
