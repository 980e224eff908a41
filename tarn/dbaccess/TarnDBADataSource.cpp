#include "tarn/dbaccess/TarnDBADataSource.h"
#include "tarn/dbaccess/Database.h"

namespace {
// 未実装です。
constexpr char kNotImplemented[] = "\x96\xa2\x8e\xc0\x91\x95\x82\xc5\x82\xb7\x81\x42";
}  // namespace

#define TARN_DBA_NOT_IMPLEMENTED()                                                             \
    SetTarnErrorInfo("TarnDBAccess", "TarnDBADataSource", __LINE__, kNotImplemented, nullptr); \
    return 0

CTarnDBADataSource::CTarnDBADataSource() = default;
CTarnDBADataSource::~CTarnDBADataSource() = default;

int CTarnDBADataSource::Open(const char*, const char*, const char*, const char*) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBADataSource::Close() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBADataSource::CreateSession(CTarnDBASession**) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBADataSource::IsConnect(int&) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBADataSource::GetConnect(CString&, CString&) { TARN_DBA_NOT_IMPLEMENTED(); }
