#include "tarn/base/TarnBpNonceBatch.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// Set in a filled page; a page wiped by fork() reads zero here.
constexpr std::uint64_t kFilled = 0x544e4f4e43454231ull;

}  // namespace

// The whole state of a batch sits at the head of its page, the random bytes
// after it, so a wiped page is an empty batch with no bytes used.
struct TarnBpNonceBatch::Page {
    std::uint64_t sentinel;
    std::size_t used;
};

unsigned char* TarnBpNonceBatch::Bytes() const {
    return reinterpret_cast<unsigned char*>(m_page) + sizeof(Page);
}

// Mapped at the first nonce, so that contexts that only decrypt never map one.
void TarnBpNonceBatch::MapPage() {
    m_mapTried = true;
#ifdef MADV_WIPEONFORK
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    void* const page = mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    if (madvise(page, static_cast<std::size_t>(pageSize), MADV_WIPEONFORK) != 0) {
        munmap(page, static_cast<std::size_t>(pageSize));
        return;
    }
    m_page = static_cast<Page*>(page);
    m_pageSize = static_cast<std::size_t>(pageSize);
    const std::size_t room = m_pageSize - sizeof(Page);
    m_capacity = room - room % kNonceLength;
#endif
}

TarnBpNonceBatch::~TarnBpNonceBatch() {
    if (!m_page) return;
    OPENSSL_cleanse(m_page, m_pageSize);
    munmap(m_page, m_pageSize);
}

bool TarnBpNonceBatch::Next(unsigned char* nonce) {
    if (!m_mapTried) MapPage();
    if (!m_page) return RAND_bytes(nonce, kNonceLength) == 1;
    if ((m_page->sentinel != kFilled || m_page->used == m_capacity) && !Refill()) return false;
    std::memcpy(nonce, Bytes() + m_page->used, kNonceLength);
    m_page->used += kNonceLength;
    return true;
}

// A failed fill leaves the page empty, so the next call tries again.
bool TarnBpNonceBatch::Refill() {
    m_page->sentinel = 0;
    if (RAND_bytes(Bytes(), static_cast<int>(m_capacity)) != 1) return false;
    m_page->used = 0;
    m_page->sentinel = kFilled;
    return true;
}
