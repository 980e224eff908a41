// A backend's result set: a forward cursor over rows, the current row's values
// and the editing of its row. The rowset class turns these into the typed
// operations of its interface; a backend implements only storage access.
#ifndef TARN_DBACCESS_CURSOR_H_
#define TARN_DBACCESS_CURSOR_H_

#include <vector>

#include "platform/ComInterfaces.h"
#include "tarn/dbaccess/CellValue.h"
#include "tarn/dbaccess/ColumnInfo.h"
#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

class Cp932Converter;

class Cursor {
  public:
    virtual ~Cursor() = default;

    // Before the first row at the start; past the last row stays there.
    virtual Status MoveNext() = 0;
    virtual bool IsEOF() const = 0;

    // Not virtual: every column access of the rowset checks against it.
    const std::vector<ColumnInfo>& Columns() const { return m_columns; }

    // `column` counts from 0 and is always below Columns().size().
    // The value of the current row; text in the database's encoding.
    virtual Status Value(unsigned long column, CellValue& value) = 0;
    // A stream over the stored bytes (text as code page 932), one reference
    // for the caller; a NULL gives no stream.
    virtual Status OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                                  unsigned long& length) = 0;

    // Editing: values set on the current row or, after AddNew, on a new row,
    // written by Update. The cursor copies what `value` points to.
    virtual Status SetValue(unsigned long column, const CellValue& value) = 0;
    // Keeps a reference on `stream` until Update pulls `length` bytes from it.
    virtual Status SetBlobStream(unsigned long column, ISequentialStream* stream,
                                 unsigned long length) = 0;
    virtual Status AddNew() = 0;
    virtual Status Update() = 0;
    virtual Status Delete() = 0;
    // From now on only new rows are written; a backend may hold them back
    // until the connection's next statement (see TARNDBA_APPENDONLY).
    virtual Status AppendOnly() { return Status(); }

    // A numeric column takes decimals as their exact text rather than as an
    // integer or double.
    virtual bool TakesDecimalText() const { return false; }

    // A number that two cursors of the process share only when their columns
    // are named and typed alike, and stay so for their lives; 0 when the
    // cursor cannot tell.
    virtual unsigned long long DescriptionSerial() const { return 0; }

    // Between the interface's code page 932 and the database's text.
    virtual Cp932Converter& Text() = 0;

  protected:
    std::vector<ColumnInfo> m_columns;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CURSOR_H_
