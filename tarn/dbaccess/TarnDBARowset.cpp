#include "tarn/dbaccess/TarnDBARowset.h"
#include "tarn/dbaccess/Cursor.h"

namespace {
// 未実装です。
constexpr char kNotImplemented[] = "\x96\xa2\x8e\xc0\x91\x95\x82\xc5\x82\xb7\x81\x42";
}  // namespace

#define TARN_DBA_NOT_IMPLEMENTED()                                                         \
    SetTarnErrorInfo("TarnDBAccess", "TarnDBARowset", __LINE__, kNotImplemented, nullptr); \
    return 0

CTarnDBARowset::CTarnDBARowset() = default;
CTarnDBARowset::~CTarnDBARowset() = default;

int CTarnDBARowset::MoveNext() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::IsEOF() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumn(unsigned long, COleDateTime&, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumn(unsigned long, CString&, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumn(unsigned long, __int64&, unsigned char&, int&) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBARowset::GetColumn(unsigned long, double&, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumn(unsigned long, long&, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumn(unsigned long, short&, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumn(unsigned long, unsigned char&, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetBLOBStream(unsigned long, ISequentialStream**, int&, unsigned long&) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBARowset::GetColumnAsBytes(unsigned long, CArray<unsigned char, const unsigned char&>&,
                                     int&) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBARowset::SetColumn(unsigned long, COleDateTime, int) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::SetColumn(unsigned long, const char*, int) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::SetColumn(unsigned long, __int64, unsigned char, int) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBARowset::SetColumn(unsigned long, double, int) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::SetColumn(unsigned long, long, int) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::SetColumn(unsigned long, short, int) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::SetColumn(unsigned long, unsigned char, int) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::SetBLOBStream(unsigned long, ISequentialStream*, unsigned long, int) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBARowset::SetColumnAsBytes(unsigned long, const unsigned char*, unsigned int, int) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBARowset::AddNew() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::Delete() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::Update() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumnCount(unsigned long&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumnNo(const char*, unsigned long&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumnName(unsigned long, CString&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumnSize(unsigned long, unsigned long&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::GetColumnType(unsigned long, unsigned short&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::IsColumnExist(const char*, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBARowset::IsBLOB(unsigned long, int&) { TARN_DBA_NOT_IMPLEMENTED(); }
