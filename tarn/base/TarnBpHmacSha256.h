// HMAC-SHA256 under one key, from the two SHA-256 states that the key's inner
// and outer padded blocks leave, computed once (RFC 2104): each MAC copies
// them and hashes only the message and the inner digest. The hashing is
// Nettle's: its states copy as plain bytes, where an OpenSSL digest context
// frees and allocates its state on every copy. The states never change after
// keying, so one object serves several threads at once, each bringing a work
// state of its own. The keyed states and every work state are wiped as they
// go. Private to TarnBase.
#ifndef TARN_BASE_TARNBPHMACSHA256_H_
#define TARN_BASE_TARNBPHMACSHA256_H_

#include <nettle/sha2.h>

#include <cstddef>

// The state one MAC works in; it holds key-derived state between MACs.
class TarnBpHmacSha256Work {
  public:
    TarnBpHmacSha256Work() = default;
    ~TarnBpHmacSha256Work();
    TarnBpHmacSha256Work(const TarnBpHmacSha256Work&) = delete;
    TarnBpHmacSha256Work& operator=(const TarnBpHmacSha256Work&) = delete;

  private:
    friend class TarnBpHmacSha256;
    sha256_ctx m_state{};
};

class TarnBpHmacSha256 {
  public:
    static constexpr std::size_t kLength = SHA256_DIGEST_SIZE;
    static constexpr std::size_t kMaxKeyLength = SHA256_BLOCK_SIZE;  // one block

    TarnBpHmacSha256() = default;
    ~TarnBpHmacSha256();
    TarnBpHmacSha256(const TarnBpHmacSha256&) = delete;
    TarnBpHmacSha256& operator=(const TarnBpHmacSha256&) = delete;

    // Keys the states with `length` bytes (kMaxKeyLength at most); false for
    // a longer key.
    bool Key(const unsigned char* key, std::size_t length);
    // The MAC of `first` followed by `second`, into `mac` (kLength bytes),
    // computed in `work`.
    void Compute(TarnBpHmacSha256Work& work, const unsigned char* first, std::size_t firstLength,
                 const unsigned char* second, std::size_t secondLength, unsigned char* mac) const;

  private:
    sha256_ctx m_inner{};
    sha256_ctx m_outer{};
};

#endif  // TARN_BASE_TARNBPHMACSHA256_H_
