// One column of a rowset's current row, read and written through the library,
// which decodes and encodes the values of an encoded column, or as stored,
// through the database library's rowset that the library's wraps.
#ifndef TOOLS_VESKDBA_COLUMNACCESS_H_
#define TOOLS_VESKDBA_COLUMNACCESS_H_

#include <VeskDBAccess.h>

#include "Ref.h"

namespace veskdba {

class ColumnAccess {
  public:
    ColumnAccess() = default;
    ColumnAccess(CVeskDBARowset1& rowset, unsigned long column, bool asStored)
        : m_rowset(&rowset), m_column(column), m_asStored(asStored) {}

    unsigned long Column() const { return m_column; }

    // Each returns 0 on failure, with the report in the rowset that failed.
    int ReadText(CString& value, int& isNull);
    int WriteText(const CString& value, int isNull);
    // `stream` none for NULL.
    int ReadBlob(Ref<ISequentialStream>& stream, unsigned long& length);
    int WriteBlob(ISequentialStream* stream, unsigned long length);

  private:
    CVeskDBARowset1* m_rowset = nullptr;
    unsigned long m_column = 0;
    bool m_asStored = false;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_COLUMNACCESS_H_
