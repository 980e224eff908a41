// How far a batched rekey of a table got, kept in the database it works on:
// one record a table in veskdba_rekey_progress, written in the transaction of
// each batch, so that whatever stops a run leaves the record of the last
// batch committed. The record names the keys by their ids and by a fixed text
// encrypted under each, never by their bytes, so that only a run with the
// same keys goes on from it.
#ifndef TOOLS_VESKDBA_REKEYPROGRESS_H_
#define TOOLS_VESKDBA_REKEYPROGRESS_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "Ref.h"
#include "session/Connection.h"

namespace veskdba {

// The work a record follows: the rekey of a table, or another job that goes
// through a table in batches, such as the encryption of one of its columns.
struct ProgressJob {
    std::string record;  // the record's name, code page 932: the table's for a rekey
    std::string shown;   // the job as messages name it, UTF-8: "docs has a rekey"
    std::string keys;    // how a run is told that it has other keys than the record
};

struct RekeyPosition {
    long long lastKey;            // of the last row done, in the table's row order
    unsigned long long rowsDone;  // by all runs so far
};

class RekeyProgress {
  public:
    static const char kTable[];

    // The job of rekeying `table` (code page 932).
    static ProgressJob RekeyOf(const std::string& table);

    // Each operation works in the caller's transaction and throws ToolError.
    // A key may be empty, for a job that reads or writes values under none.
    RekeyProgress(Connection& connection, const ProgressJob& job,
                  const CTarnBpEncryptionKey& oldKey, const CTarnBpEncryptionKey& newKey);

    // The position recorded for the table; none when there is no record.
    // Refuses a record of other keys.
    std::optional<RekeyPosition> Read();
    // Records `position`, making the record, and the table, when needed.
    void Write(const RekeyPosition& position);
    // Removes the table's record, and the table with the last record.
    void Remove();

  private:
    bool TableExists();
    // An updatable rowset on the records, standing on the table's (`found`)
    // or past the last.
    Ref<CVeskDBARowset1> FindRecord(bool& found);
    // Whether the record the rowset stands on is the table's.
    bool IsOwnRecord(CVeskDBARowset1& rowset);
    // Refuses the record the rowset stands on when it is of other keys.
    void RequireSameKeys(CVeskDBARowset1& record);

    Connection& m_connection;
    const bool m_postgresql;
    const ProgressJob m_job;
    const CTarnBpEncryptionKey m_oldKey;
    const CTarnBpEncryptionKey m_newKey;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_REKEYPROGRESS_H_
