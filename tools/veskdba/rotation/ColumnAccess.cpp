/*
 * Sends each read or write of one column either to the library's rowset or to the rowset it wraps,
 * as m_asStored, fixed at construction, decides. A write only sets the column of the current row;
 * ColumnCopy follows it with Update on the library's rowset.
 */
#include "rotation/ColumnAccess.h"

namespace veskdba {

int ColumnAccess::ReadText(CString& value, int& isNull) {
    return m_asStored ? m_rowset->GetTarnDBARowset()->GetColumn(m_column, value, isNull)
                      : m_rowset->GetColumn(m_column, value, isNull);
}

int ColumnAccess::WriteText(const CString& value, int isNull) {
    const char* text = isNull ? "" : value.GetString();
    return m_asStored ? m_rowset->GetTarnDBARowset()->SetColumn(m_column, text, isNull)
                      : m_rowset->SetColumn(m_column, text, isNull);
}

int ColumnAccess::ReadBlob(Ref<ISequentialStream>& stream, unsigned long& length) {
    ISequentialStream* opened = nullptr;
    int isNull = 0;
    const int read =
        m_asStored ? m_rowset->GetTarnDBARowset()->GetBLOBStream(m_column, &opened, isNull, length)
                   : m_rowset->GetBLOBColumn(m_column, opened, isNull, length);
    if (!read) return 0;
    stream = Ref<ISequentialStream>(isNull ? nullptr : opened);
    // A stream handed out beside NULL goes into no Ref, so it is released here.
    if (isNull && opened != nullptr) opened->Release();
    return 1;
}

int ColumnAccess::WriteBlob(ISequentialStream* stream, unsigned long length) {
    // A missing stream is what makes the value NULL; an empty BLOB needs a stream and a `length`
    // of 0.
    const int isNull = stream == nullptr ? 1 : 0;
    return m_asStored
               ? m_rowset->GetTarnDBARowset()->SetBLOBStream(m_column, stream, length, isNull)
               : m_rowset->SetBLOBColumn(m_column, stream, length, isNull);
}

}  // namespace veskdba
