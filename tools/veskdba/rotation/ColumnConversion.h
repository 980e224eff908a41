// Turns a plain column of a table into an encoded one, or an encoded one into
// a plain one, while the application goes on reading it under its plain
// name. In one transaction each value is rewritten in its own column, which
// takes the encoded name. In batches, which a later run goes on from, the
// values are copied through the library into a column added beside it, then
// checked against the old column, row by row, and the new column takes the
// old one's place, in one transaction that holds other writers off.
#ifndef TOOLS_VESKDBA_COLUMNCONVERSION_H_
#define TOOLS_VESKDBA_COLUMNCONVERSION_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "output/ProgressBar.h"
#include "rotation/ColumnCopy.h"
#include "rotation/ConversionPlan.h"
#include "rotation/RekeyProgress.h"
#include "rotation/RowOrder.h"
#include "session/Connection.h"

namespace veskdba {

struct ConversionCounts {
    unsigned long long copied = 0;    // rows copied by this run
    unsigned long long before = 0;    // by earlier runs
    unsigned long long recopied = 0;  // rows the check found changed behind the copy
};

class ColumnConversion {
  public:
    // `connection` reads and writes with the key of the encoded column, if
    // it needs one: `key`, which the record of a batched run names.
    ColumnConversion(Connection& connection, ConversionPlan plan, const CTarnBpEncryptionKey& key,
                     bool emptyAsNull);

    // Everything in one transaction; also finishes a batched run that
    // stopped, copying all again. Throws ToolError, everything rolled back.
    ConversionCounts RunWhole();
    // In transactions of `batchRows` rows each, the last of which checks
    // and swaps. Throws ToolError, the failing batch rolled back.
    ConversionCounts RunBatched(unsigned long long batchRows);

  private:
    // Refuses, before anything is written, a value that the target cannot
    // hold, reading every row once.
    void CheckValues();
    void RequireNoStrayTarget() const;
    void AddTarget();
    // Every value rewritten in its own column, which takes its new name.
    void ConvertInPlace();
    void CopyAll();
    void CopyRange(RowOrder& order, const KeyRange& range, ProgressBar& bar);
    // The check of every row and the swap, in the caller's transaction.
    void Finish(bool recorded);
    bool Batch(RowOrder& order, unsigned long long batchRows, std::optional<ProgressBar>& bar,
               bool& wrote);
    Ref<CVeskDBARowset1> OpenAll();
    void RequireEncoding(CVeskDBARowset1& rowset, const std::string& encoded) const;
    void RequireEveryRowRead(unsigned long long read, unsigned long long counted) const;
    std::string WhatARollbackUndoes() const;

    Connection& m_connection;
    const ConversionPlan m_plan;
    const std::string m_shown;  // "column secret of docs"
    const CTarnBpEncryptionKey m_key;
    RekeyProgress m_progress;
    ColumnCopy m_copy;
    ConversionCounts m_counts;
    unsigned long long m_done = 0;  // rows copied by all runs, committed
};

// "encrypted column secret of docs: 5 rows, stored in TnENEA_secret from now
// on", what `how` adds (" in batches of 2") and the rest of the counts, and a
// newline.
void PrintConversion(const ConversionPlan& plan, const ConversionCounts& counts,
                     const std::string& how);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_COLUMNCONVERSION_H_
