// A source stream over bytes in memory whose reads can be made short, whose
// end can be signalled with S_FALSE and whose reads and references are counted.
// It lives on the test's stack: Release never deletes it.
#ifndef TESTS_VESKDBACCESS_SCRIPTEDSOURCESTREAM_H_
#define TESTS_VESKDBACCESS_SCRIPTEDSOURCESTREAM_H_

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ComInterfaces.h"

class ScriptedSourceStream : public ISequentialStream {
  public:
    explicit ScriptedSourceStream(std::vector<unsigned char> bytes, ULONG maxPerRead = 0xFFFFFFFF)
        : m_bytes(std::move(bytes)), m_maxPerRead(maxPerRead) {}
    virtual ~ScriptedSourceStream() = default;

    // Every read returns `result`, whatever it delivers.
    void SetResult(HRESULT result) { m_result = result; }
    // A read that delivers fewer bytes than asked returns `result`.
    void SetShortReadResult(HRESULT result) { m_shortReadResult = result; }

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override { return --m_refCount; }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        ++m_reads;
        const size_t left = m_bytes.size() - m_position;
        const ULONG n = static_cast<ULONG>(std::min<size_t>({cb, m_maxPerRead, left}));
        if (n > 0) std::memcpy(pv, m_bytes.data() + m_position, n);
        m_position += n;
        if (pcbRead != nullptr) *pcbRead = n;
        if (m_result != S_OK) return m_result;
        return n < cb ? m_shortReadResult : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

    ULONG RefCount() const { return m_refCount; }
    int Reads() const { return m_reads; }
    size_t Position() const { return m_position; }

  private:
    std::vector<unsigned char> m_bytes;
    ULONG m_maxPerRead;
    size_t m_position = 0;
    HRESULT m_result = S_OK;
    HRESULT m_shortReadResult = S_OK;
    ULONG m_refCount = 1;
    int m_reads = 0;
};

#endif  // TESTS_VESKDBACCESS_SCRIPTEDSOURCESTREAM_H_
