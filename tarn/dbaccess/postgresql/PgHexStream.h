// A read-only ISequentialStream over a bytea value in its hex text form, as
// a row's fetch brings a small one: it keeps a copy of the digits and decodes
// only the bytes that are read, so that a caller who reads a value's first
// bytes (a header, its size) pays for those alone.
#ifndef TARN_DBACCESS_POSTGRESQL_PGHEXSTREAM_H_
#define TARN_DBACCESS_POSTGRESQL_PGHEXSTREAM_H_

#include <cstddef>
#include <string>

#include "platform/SequentialStreamBase.h"

namespace tarn::dbaccess {

class PgHexStream final : public CSequentialStreamBase {
  public:
    // A stream of `count` / 2 bytes from the `count` hex digits at `digits`,
    // with one reference for the caller; null when memory runs out.
    static PgHexStream* Create(const char* digits, std::size_t count);

    // Fewer bytes than asked for (S_FALSE) only at the end; a character that
    // is no hex digit fails the read.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // STG_E_ACCESSDENIED

  private:
    PgHexStream() = default;
    ~PgHexStream() override = default;

    std::string m_digits;
    std::size_t m_position = 0;  // in bytes
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGHEXSTREAM_H_
