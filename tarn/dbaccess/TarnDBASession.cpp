#include "tarn/dbaccess/TarnDBASession.h"
#include "tarn/dbaccess/Connection.h"

namespace {
// 未実装です。
constexpr char kNotImplemented[] = "\x96\xa2\x8e\xc0\x91\x95\x82\xc5\x82\xb7\x81\x42";
}  // namespace

#define TARN_DBA_NOT_IMPLEMENTED()                                                          \
    SetTarnErrorInfo("TarnDBAccess", "TarnDBASession", __LINE__, kNotImplemented, nullptr); \
    return 0

CTarnDBASession::CTarnDBASession() = default;
CTarnDBASession::~CTarnDBASession() = default;

int CTarnDBASession::StartTransaction() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBASession::Commit() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBASession::Rollback() { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBASession::OpenRowset(CTarnDBARowset**, const char*, int, unsigned long) {
    TARN_DBA_NOT_IMPLEMENTED();
}
int CTarnDBASession::CreateCommand(CTarnDBACommand**) { TARN_DBA_NOT_IMPLEMENTED(); }
