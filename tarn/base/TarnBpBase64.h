// RFC 4648 base64 with padding, on OpenSSL's block coder. Private to TarnBase.
#ifndef TARN_BASE_TARNBPBASE64_H_
#define TARN_BASE_TARNBPBASE64_H_

#include <cstddef>
#include <string>

namespace tarnbase {

std::string Base64Encode(const unsigned char* data, std::size_t length);

// Decodes the leading run of well-formed groups of four characters: alphabet
// characters only, padding only in the last group, unused bits zero (so each
// byte string has exactly one text). `whole` tells whether that run was the
// entire text.
std::string Base64Decode(const char* text, std::size_t length, bool& whole);

}  // namespace tarnbase

#endif  // TARN_BASE_TARNBPBASE64_H_
