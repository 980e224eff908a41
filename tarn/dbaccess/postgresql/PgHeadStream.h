// A read-only ISequentialStream over a bytea value too large to come whole
// with its row, of which the row's fetch brought the length and the first
// bytes: reads within those send nothing, so a caller who reads a value's
// header (its size, its format) pays no round trip. The first read past them
// opens a PgBlobStream by the row's key, whose one query gives the value from
// one snapshot, and reads on from it. That value must be as long as the row
// said and begin with the bytes the caller has already been given, or the
// read fails rather than give bytes of two versions.
#ifndef TARN_DBACCESS_POSTGRESQL_PGHEADSTREAM_H_
#define TARN_DBACCESS_POSTGRESQL_PGHEADSTREAM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/SequentialStreamBase.h"

namespace tarn::dbaccess {

class PgConnection;

class PgHeadStream final : public CSequentialStreamBase {
  public:
    // `query` as PgBlobStream::Open takes it, its placeholders for
    // `keyValues` (text) in order; `head` the value's first bytes, fewer than
    // its `length`. One reference for the caller; null when memory runs out.
    static PgHeadStream* Create(std::shared_ptr<PgConnection> connection,
                                std::shared_ptr<const std::string> query,
                                std::vector<std::string> keyValues, std::string head,
                                unsigned long length);

    // Fewer bytes than asked for (S_FALSE) only at the end.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // STG_E_ACCESSDENIED

  private:
    PgHeadStream() = default;
    ~PgHeadStream() override;

    // The value's own stream, past the bytes read so far; false when it
    // cannot be opened or gives another value.
    bool OpenRest();

    std::shared_ptr<PgConnection> m_connection;
    std::shared_ptr<const std::string> m_query;
    std::vector<std::string> m_keyValues;
    std::string m_head;
    unsigned long m_length = 0;
    unsigned long m_position = 0;
    ISequentialStream* m_rest = nullptr;  // once a read went past the head
    bool m_failed = false;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGHEADSTREAM_H_
