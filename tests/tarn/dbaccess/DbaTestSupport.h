// What the TarnDBAccess tests share: owning references, code page 932 text
// from UTF-8 literals, and a fixture with a fresh database of the backend
// under test and one session on it.
#ifndef TESTS_TARN_DBACCESS_DBATESTSUPPORT_H_
#define TESTS_TARN_DBACCESS_DBATESTSUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tarn/dbaccess/TarnDBAccess.h"
#include "tests/support/TestDatabase.h"

namespace dbatest {

template <class T>
struct Releaser {
    void operator()(T* object) const {
        if (object) object->Release();
    }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser<T>>;

// The code page 932 bytes of UTF-8 text (the test fails on text without them).
std::string Cp932(const std::string& utf8);

using testsupport::ForBackend;
using testsupport::GeneratedKeyType;

// A query of the texts of `expression` over the rows of `from`, joined by
// commas in the order of `orderBy`.
std::string JoinedQuery(const std::string& expression, const std::string& from,
                        const std::string& orderBy);

// The error record of `object` as one line, for failure messages.
std::string Report(const CTarnBaseClass& object);

// A new data source, not yet open.
Ref<CTarnDBADataSource> NewDataSource();
Ref<CTarnDBADataSource> OpenDataSource(const char* provider, const std::string& dataSource);
Ref<CTarnDBASession> CreateSession(CTarnDBADataSource& dataSource);
// A rowset of `session`; null (and a failed test) on failure.
Ref<CTarnDBARowset> OpenRowset(CTarnDBASession& session, const std::string& source, int mode,
                               unsigned long maxRows);
// The single value of a one-row query on `session`, as text ("NULL" for NULL).
std::string QueryText(CTarnDBASession& session, const std::string& sql);
// A command on `session`; null (and a failed test) on failure.
Ref<CTarnDBACommand> CreateCommand(CTarnDBASession& session);

// The bytes that GeneratedStream delivers.
inline unsigned char PatternByte(unsigned long position) {
    return static_cast<unsigned char>(position * 131 + (position >> 13));
}

// Delivers PatternByte bytes: `length` of them, or fewer when it ends or
// fails at `stopAt`. `alive` tells whether the last reference is gone.
class GeneratedStream final : public ISequentialStream {
  public:
    enum class Stop { kNever, kEnds, kFails };

    GeneratedStream(unsigned long length, Stop stop, unsigned long stopAt, bool* alive)
        : m_length(length), m_stop(stop), m_stopAt(stopAt), m_alive(alive) {
        *m_alive = true;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISequentialStream) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            *m_alive = false;
            delete this;
        }
        return left;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        unsigned long end = m_length;
        if (m_stop != Stop::kNever) end = std::min(end, m_stopAt);
        if (m_stop == Stop::kFails && m_position >= end) {
            *pcbRead = 0;
            return STG_E_READFAULT;
        }
        const ULONG count = static_cast<ULONG>(std::min<unsigned long>(cb, end - m_position));
        auto* out = static_cast<unsigned char*>(pv);
        for (ULONG i = 0; i < count; ++i) out[i] = PatternByte(m_position + i);
        m_position += count;
        *pcbRead = count;
        return count < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  private:
    ~GeneratedStream() = default;

    ULONG m_references = 1;
    unsigned long m_length;
    unsigned long m_position = 0;
    Stop m_stop;
    unsigned long m_stopAt;
    bool* m_alive;
};

// Reads the whole stream in chunks of `chunk` bytes, checking the pattern.
unsigned long ReadPattern(ISequentialStream& stream, std::size_t chunk, bool& matches);

// The process's peak resident memory so far.
long PeakResidentKiB();

class DbaTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs one statement on the fixture's session; the test fails if it fails.
    void Exec(const std::string& sql);
    // A rowset of the fixture's session; null (and a failed test) on failure.
    Ref<CTarnDBARowset> Open(const std::string& source, int mode = TARNDBA_READONLY,
                             unsigned long maxRows = 0);
    // The single value of a one-row query, as text ("NULL" for NULL).
    std::string QueryText(const std::string& sql);

    testsupport::TestDatabase m_database;
    Ref<CTarnDBADataSource> m_dataSource;
    Ref<CTarnDBASession> m_session;
    Ref<CTarnDBACommand> m_command;
};

}  // namespace dbatest

#endif  // TESTS_TARN_DBACCESS_DBATESTSUPPORT_H_
