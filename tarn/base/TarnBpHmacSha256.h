// HMAC-SHA256 under one key, from the two SHA-256 states that the key's inner
// and outer padded blocks leave, computed once (RFC 2104): each MAC copies
// them and hashes only the message and the inner digest. The states never
// change after keying, so one object serves several threads at once, each
// bringing a digest context of its own to work in. Freeing the states wipes
// them. Private to TarnBase.
#ifndef TARN_BASE_TARNBPHMACSHA256_H_
#define TARN_BASE_TARNBPHMACSHA256_H_

#include <openssl/evp.h>

#include <cstddef>
#include <memory>

struct TarnBpDigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using TarnBpDigestContext = std::unique_ptr<EVP_MD_CTX, TarnBpDigestContextFree>;

class TarnBpHmacSha256 {
  public:
    static constexpr std::size_t kLength = 32;
    static constexpr std::size_t kMaxKeyLength = 64;  // one SHA-256 block

    // Keys the states with `length` bytes (kMaxKeyLength at most) under the
    // fetched SHA-256 `sha256`; false when OpenSSL fails.
    bool Key(EVP_MD* sha256, const unsigned char* key, std::size_t length);
    // The MAC of `first` followed by `second`, into `mac` (kLength bytes),
    // computed in `work`; false when OpenSSL fails.
    bool Compute(EVP_MD_CTX* work, const unsigned char* first, std::size_t firstLength,
                 const unsigned char* second, std::size_t secondLength, unsigned char* mac) const;

  private:
    TarnBpDigestContext m_inner;
    TarnBpDigestContext m_outer;
};

#endif  // TARN_BASE_TARNBPHMACSHA256_H_
