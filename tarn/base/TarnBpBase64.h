// RFC 4648 base64 with padding, on OpenSSL's block coder. Private to TarnBase.
#ifndef TARN_BASE_TARNBPBASE64_H_
#define TARN_BASE_TARNBPBASE64_H_

#include <cstddef>

namespace tarnbase {

// The length of the base64 text of `length` bytes.
constexpr std::size_t Base64TextLength(std::size_t length) { return (length + 2) / 3 * 4; }

// Writes the text of `length` bytes to `text`, which has room for
// Base64TextLength(length) characters and the NUL that the coder ends with.
void Base64EncodeTo(const unsigned char* data, std::size_t length, char* text);

// The leading run of well-formed groups of four characters of a text:
// alphabet characters only, padding only in the last group, unused bits zero
// (so each byte string has exactly one text).
struct Base64Run {
    std::size_t textLength = 0;  // a multiple of four
    std::size_t byteLength = 0;  // what it decodes to
};
Base64Run Base64WellFormedRun(const char* text, std::size_t length);

// Decodes a run that Base64WellFormedRun found into `bytes`, which has room
// for run.textLength / 4 * 3 bytes, the padding's included; false only if
// OpenSSL refuses the run.
bool Base64DecodeRun(const char* text, const Base64Run& run, unsigned char* bytes);

}  // namespace tarnbase

#endif  // TARN_BASE_TARNBPBASE64_H_
