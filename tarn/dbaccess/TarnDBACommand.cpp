#include "tarn/dbaccess/TarnDBACommand.h"

#include <cmath>
#include <cstring>

#include "tarn/dbaccess/BoundParameters.h"
#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBARowset.h"
#include "tarn/dbaccess/ValueConversion.h"

using tarn::dbaccess::BoundParameters;
using tarn::dbaccess::BoundValue;
using tarn::dbaccess::Status;
namespace message = tarn::dbaccess::message;

CTarnDBACommand::CTarnDBACommand() : m_parameters(new BoundParameters()) {}
CTarnDBACommand::CTarnDBACommand(const CTarnDBACommand& other)
    : CTarnBaseClass(other),
      m_connection(other.m_connection),
      m_parameters(new BoundParameters(*other.m_parameters)) {}

CTarnDBACommand& CTarnDBACommand::operator=(const CTarnDBACommand& other) {
    CTarnBaseClass::operator=(other);
    m_connection = other.m_connection;
    *m_parameters = *other.m_parameters;
    return *this;
}

CTarnDBACommand::~CTarnDBACommand() = default;

// Call this with a failed Status only: a successful one has no report, and its accessors would
// dereference null. The constant 0 lets callers return the call directly.
int CTarnDBACommand::Fail(const Status& status) {
    SetTarnErrorInfo("TarnDBAccess", status.file(), status.line(), status.message(), status.code());
    return 0;
}

int CTarnDBACommand::Execute(const char* sql, unsigned long timeoutSeconds) {
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = m_connection->Execute(sql, timeoutSeconds);
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBACommand::OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                                unsigned long maxRows) {
    const Status status =
        CTarnDBARowset::Open(m_connection.get(), source, mode, maxRows, *m_parameters, rowset);
    return status.ok() ? 1 : Fail(status);
}

BoundValue* CTarnDBACommand::Slot(unsigned long index) {
    if (!m_connection) {
        Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
        return nullptr;
    }
    BoundValue* slot = m_parameters->Slot(index);
    if (!slot) Fail(TARN_DBA_ERROR(message::kOutOfRange, nullptr));
    return slot;
}

int CTarnDBACommand::BindNull(unsigned long index) {
    BoundValue* slot = Slot(index);
    if (!slot) return 0;
    slot->kind = BoundValue::kNull;
    return 1;
}

int CTarnDBACommand::BindLong(unsigned long index, long value) {
    BoundValue* slot = Slot(index);
    if (!slot) return 0;
    slot->kind = BoundValue::kInteger;
    slot->integer = value;
    return 1;
}

int CTarnDBACommand::BindDouble(unsigned long index, double value) {
    // SQLite would bind a NaN as NULL.
    if (std::isnan(value)) return Fail(TARN_DBA_ERROR(message::kNotConvertible, nullptr));
    BoundValue* slot = Slot(index);
    if (!slot) return 0;
    slot->kind = BoundValue::kReal;
    slot->real = value;
    return 1;
}

int CTarnDBACommand::BindDecimal(unsigned long index, __int64 value, unsigned char scale) {
    if (scale == 0) return BindLong(index, value);
    BoundValue* slot = Slot(index);
    if (!slot) return 0;
    char text[tarn::dbaccess::kDecimalTextSize];
    slot->kind = BoundValue::kDecimal;
    slot->bytes.assign(text, tarn::dbaccess::FormatDecimal(value, scale, text));
    return 1;
}

int CTarnDBACommand::BindString(unsigned long index, const char* value) {
    if (!value) return BindNull(index);
    BoundValue* slot = Slot(index);
    if (!slot) return 0;
    if (!m_connection->converter().ToUtf8(value, std::strlen(value), slot->bytes)) {
        m_parameters->Forget(index);
        return Fail(TARN_DBA_ERROR(message::kTextNotConvertible, nullptr));
    }
    slot->kind = BoundValue::kText;
    return 1;
}

int CTarnDBACommand::BindBytes(unsigned long index, const unsigned char* bytes,
                               unsigned int length) {
    if (!bytes && length > 0) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    BoundValue* slot = Slot(index);
    if (!slot) return 0;
    slot->kind = BoundValue::kBlob;
    slot->bytes.assign(reinterpret_cast<const char*>(bytes), length);
    return 1;
}

int CTarnDBACommand::ClearBindings() {
    m_parameters->Clear();
    return 1;
}
