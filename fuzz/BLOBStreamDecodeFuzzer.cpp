// Feeds arbitrary stored BLOB bytes to the decoding stream, under the key the
// input names or none. Two readings must agree: one through a source that
// delivers few bytes at a time with requests of the size the input names, one
// through a whole source with one large request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzKey.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"

namespace {

// Delivers at most `maxPerRead` bytes per read; S_FALSE only at its end.
class ChunkedSource : public ISequentialStream {
  public:
    ChunkedSource(const uint8_t* bytes, size_t length, ULONG maxPerRead)
        : m_bytes(bytes), m_length(length), m_maxPerRead(maxPerRead) {}
    virtual ~ChunkedSource() = default;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override { return --m_refCount; }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        size_t n = m_length - m_position;
        if (n > cb) n = cb;
        if (n > m_maxPerRead) n = m_maxPerRead;
        if (n > 0) std::memcpy(pv, m_bytes + m_position, n);
        m_position += n;
        *pcbRead = static_cast<ULONG>(n);
        return n < cb && m_position == m_length ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    ULONG RefCount() const { return m_refCount; }

  private:
    const uint8_t* m_bytes;
    size_t m_length;
    ULONG m_maxPerRead;
    size_t m_position = 0;
    ULONG m_refCount = 1;
};

struct Reading {
    HRESULT attach = S_OK;
    ULONG size = 0;
    HRESULT last = S_OK;  // the result that ended the reading
    std::vector<unsigned char> bytes;
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

Reading ReadStream(const FuzzInput& input, ULONG maxPerRead, ULONG request) {
    Reading reading;
    ChunkedSource source(input.rest, input.restLength, maxPerRead);
    auto* stream = new CVeskDBASequentialStream(input.key);
    reading.attach = stream->AttachSource(&source, static_cast<ULONG>(input.restLength),
                                          CVeskDBASequentialStream::ModeDecode);
    stream->GetSize(&reading.size);
    std::vector<unsigned char> buffer(request);
    for (;;) {
        ULONG count = 0xFFFFFFFF;
        reading.last = stream->Read(buffer.data(), request, &count);
        Check(count <= request);
        if (reading.last < 0) {
            Check(count == 0);
            ULONG again = 0xFFFFFFFF;
            Check(stream->Read(buffer.data(), request, &again) < 0 && again == 0);
            break;
        }
        reading.bytes.insert(reading.bytes.end(), buffer.begin(), buffer.begin() + count);
        if (count < request) break;
    }
    stream->Release();
    Check(source.RefCount() == 1);
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInput input = SplitFuzzInput(data, size);
    static const ULONG kSourceReads[] = {1, 7, 100, 1023, 1024, 1025, 4096, 0xFFFFFFFF};
    static const ULONG kRequests[] = {1, 3, 16, 21, 1000, 1024, 2048, 5000};
    const ULONG maxPerRead = kSourceReads[(input.flags >> 1) & 7];
    const ULONG request = kRequests[(input.flags >> 4) & 7];

    const Reading chunked = ReadStream(input, maxPerRead, request);
    const Reading whole = ReadStream(input, 0xFFFFFFFF, 1u << 14);  // above -max_len
    Check(chunked.attach == whole.attach);
    Check(chunked.size == whole.size);
    Check((chunked.last < 0) == (whole.last < 0));
    if (whole.last >= 0) Check(chunked.bytes == whole.bytes);
    return 0;
}
