// The nonces of the string cipher, 12 random bytes each, handed out from a
// batch that one RAND_bytes call fills. The batch lives in a page of its own
// that the kernel wipes in a child process after fork(): the child finds the
// page's sentinel cleared and draws a batch of its own, so that it never hands
// out a nonce its parent also uses. Where the kernel refuses to mark the page,
// every nonce takes a RAND_bytes call of its own. One user at a time; private
// to TarnBase.
#ifndef TARN_BASE_TARNBPNONCEBATCH_H_
#define TARN_BASE_TARNBPNONCEBATCH_H_

#include <cstddef>
#include <cstdint>

class TarnBpNonceBatch {
  public:
    static constexpr std::size_t kNonceLength = 12;

    TarnBpNonceBatch() = default;
    ~TarnBpNonceBatch();
    TarnBpNonceBatch(const TarnBpNonceBatch&) = delete;
    TarnBpNonceBatch& operator=(const TarnBpNonceBatch&) = delete;

    // kNonceLength fresh bytes into `nonce`; false when the random source fails.
    bool Next(unsigned char* nonce);
    // Whether the nonces come from a batch (else one RAND_bytes call each),
    // once the first was drawn.
    bool Batched() const { return m_page != nullptr; }

  private:
    struct Page;

    void MapPage();
    unsigned char* Bytes() const;
    bool Refill();

    bool m_mapTried = false;
    Page* m_page = nullptr;
    std::size_t m_pageSize = 0;
    std::size_t m_capacity = 0;  // bytes of nonces a batch holds
};

#endif  // TARN_BASE_TARNBPNONCEBATCH_H_
