/*
 * Sets the rows read from the server against the writers' logs in two passes. The first goes
 * through the rowset, marks the rows that have a log entry in a table of flags, and counts unknown
 * rows and wrong values. The second goes through the logs, because a missing row can only be
 * noticed from there. The logs give the flags their shape, so they must be complete before the
 * check starts.
 */
#include "RowCheck.h"

#include "SoakWriter.h"
#include "tools/veskdba/output/ErrorReport.h"
#include "tools/veskdba/session/Connection.h"

namespace soak {

namespace {

// The rows found on the server, by writer and row number.
using Found = std::vector<std::vector<bool>>;

// Marks one row as found; a row that no writer tried, or whose value is not
// the one written, is counted.
void TakeRow(CVeskDBARowset1& rowset, const std::vector<WriterLog>& logs, Found& found,
             RowTally& tally) {
    long writer = 0;
    long row = 0;
    CString payload;
    int isNull = 0;
    if (!rowset.GetColumn(1, writer, isNull) || !rowset.GetColumn(2, row, isNull) ||
        !rowset.GetColumn(3, payload, isNull)) {
        veskdba::ThrowRowsetFailure(rowset, "cannot read a row");
    }
    // Must come before the indexing below, and tests the writer before its log is used. A writer
    // with 5 outcomes owns rows 0 to 4, so its row 5 is unexpected.
    if (writer < 0 || writer >= static_cast<long>(logs.size()) || row < 0 ||
        row >= static_cast<long>(logs[writer].outcomes.size())) {
        ++tally.unexpected;
        return;
    }
    found[writer][row] = true;
    // isNull is that of the payload, the last column read. The row stays marked as found, so a
    // wrong value is not also counted as missing.
    if (isNull || Payload(static_cast<int>(writer), row) != payload.GetString()) {
        ++tally.wrongValues;
    }
}

void CountOutcomes(const std::vector<WriterLog>& logs, const Found& found, RowTally& tally) {
    for (std::size_t writer = 0; writer < logs.size(); ++writer) {
        const std::vector<Outcome>& outcomes = logs[writer].outcomes;
        for (std::size_t row = 0; row < outcomes.size(); ++row) {
            const bool present = found[writer][row];
            switch (outcomes[row]) {
                case Outcome::kAcknowledged:
                    ++tally.acknowledged;
                    if (!present) ++tally.acknowledgedMissing;
                    break;
                case Outcome::kInDoubt:
                    ++tally.inDoubt;
                    if (present) ++tally.inDoubtPresent;
                    break;
                case Outcome::kRolledBack:
                    ++tally.rolledBack;
                    if (present) ++tally.rolledBackPresent;
                    break;
            }
        }
    }
}

}  // namespace

RowTally CheckRows(const std::string& dataSource, const CVeskDBAEncryptionKey& key,
                   const std::vector<WriterLog>& logs) {
    Found found;
    for (const WriterLog& log : logs) found.emplace_back(log.outcomes.size(), false);
    RowTally tally;
    veskdba::Connection connection({"PostgreSQL", dataSource}, key);
    veskdba::Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(kSelectRows, TARNDBA_READONLY, "cannot read the rows");
    while (true) {
        // The end of the rows is a successful MoveNext with IsEOF set; false means a failure,
        // which must not pass for a short result.
        if (!rowset->MoveNext()) veskdba::ThrowRowsetFailure(*rowset, "cannot read the rows");
        if (rowset->IsEOF()) break;
        TakeRow(*rowset, logs, found, tally);
    }
    CountOutcomes(logs, found, tally);
    return tally;
}

}  // namespace soak
