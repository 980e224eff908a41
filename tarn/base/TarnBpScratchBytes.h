// Working bytes of one conversion: inline up to a size that column values
// seldom pass, else on the heap. Private to TarnBase.
#ifndef TARN_BASE_TARNBPSCRATCHBYTES_H_
#define TARN_BASE_TARNBPSCRATCHBYTES_H_

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>

namespace tarnbase {

class ScratchBytes {
  public:
    // Bytes that held decrypted text are wiped as they go.
    enum Contents { kPublic, kSecret };

    ScratchBytes(std::size_t size, Contents contents) : m_size(size), m_contents(contents) {
        if (size > kInlineSize) m_heap.reset(new unsigned char[size]);
    }
    ~ScratchBytes() {
        if (m_contents == kSecret) OPENSSL_cleanse(data(), m_size);
    }
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;

    unsigned char* data() { return m_heap ? m_heap.get() : m_inline; }
    char* chars() { return reinterpret_cast<char*>(data()); }

  private:
    static constexpr std::size_t kInlineSize = 1024;

    std::size_t m_size;
    Contents m_contents;
    std::unique_ptr<unsigned char[]> m_heap;
    unsigned char m_inline[kInlineSize];
};

}  // namespace tarnbase

#endif  // TARN_BASE_TARNBPSCRATCHBYTES_H_
