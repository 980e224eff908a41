#include "tarn/base/TarnBpBase64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace tarnbase {

namespace {

// Chunks keep every length that OpenSSL's int-based coder sees small.
constexpr std::size_t kPlainChunk = 3 * 1024;
constexpr std::size_t kTextChunk = 4 * 1024;

// The 6-bit value of a base64 character, or -1.
int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Padding characters of a well-formed group (0 to 2), or -1 when the group is
// malformed.
int GroupPadding(const char* group) {
    const int last = SextetOf(group[3]);
    const int third = SextetOf(group[2]);
    if (SextetOf(group[0]) < 0 || SextetOf(group[1]) < 0) return -1;
    if (last >= 0 && third >= 0) return 0;
    if (group[3] != '=') return -1;
    if (third >= 0) return (third & 0x3) == 0 ? 1 : -1;
    if (group[2] != '=') return -1;
    return (SextetOf(group[1]) & 0xF) == 0 ? 2 : -1;
}

}  // namespace

std::string Base64Encode(const unsigned char* data, std::size_t length) {
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    unsigned char block[kTextChunk + 1];
    for (std::size_t done = 0; done < length; done += kPlainChunk) {
        const std::size_t count = std::min(kPlainChunk, length - done);
        const int written = EVP_EncodeBlock(block, data + done, static_cast<int>(count));
        text.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(written));
    }
    return text;
}

std::string Base64Decode(const char* text, std::size_t length, bool& whole) {
    std::size_t goodLength = 0;
    int padding = 0;
    while (goodLength + 4 <= length && padding == 0) {
        const int groupPadding = GroupPadding(text + goodLength);
        if (groupPadding < 0) break;
        padding = groupPadding;
        goodLength += 4;
    }
    whole = goodLength == length;

    std::string bytes;
    bytes.reserve(goodLength / 4 * 3);
    unsigned char block[kPlainChunk];
    for (std::size_t done = 0; done < goodLength; done += kTextChunk) {
        const std::size_t count = std::min(kTextChunk, goodLength - done);
        const int written = EVP_DecodeBlock(
            block, reinterpret_cast<const unsigned char*>(text + done), static_cast<int>(count));
        if (written < 0) {  // not expected for a checked text; treated as malformed
            whole = false;
            return std::string();
        }
        bytes.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(written));
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(bytes.size() - static_cast<std::size_t>(padding));
    return bytes;
}

}  // namespace tarnbase
