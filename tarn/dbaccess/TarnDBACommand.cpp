#include "tarn/dbaccess/TarnDBACommand.h"
#include "tarn/dbaccess/Connection.h"

namespace {
// 未実装です。
constexpr char kNotImplemented[] = "\x96\xa2\x8e\xc0\x91\x95\x82\xc5\x82\xb7\x81\x42";
}  // namespace

#define TARN_DBA_NOT_IMPLEMENTED()                                                          \
    SetTarnErrorInfo("TarnDBAccess", "TarnDBACommand", __LINE__, kNotImplemented, nullptr); \
    return 0

CTarnDBACommand::CTarnDBACommand() = default;
CTarnDBACommand::~CTarnDBACommand() = default;

int CTarnDBACommand::Execute(const char*, unsigned long) { TARN_DBA_NOT_IMPLEMENTED(); }
int CTarnDBACommand::OpenRowset(CTarnDBARowset**, const char*, int, unsigned long) {
    TARN_DBA_NOT_IMPLEMENTED();
}
