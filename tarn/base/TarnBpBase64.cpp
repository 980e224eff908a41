#include "tarn/base/TarnBpBase64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace tarnbase {

namespace {

// Chunks keep every length that OpenSSL's int-based coder sees small.
constexpr std::size_t kPlainChunk = 3 * 1024;
constexpr std::size_t kTextChunk = 4 * 1024;

// The 6-bit value of every character; kNotInAlphabet for '=' and all others.
constexpr unsigned char kNotInAlphabet = 0x80;
struct SextetTable {
    unsigned char values[256] = {};
    constexpr SextetTable() {
        for (unsigned char& value : values) value = kNotInAlphabet;
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (unsigned char i = 0; i < 64; ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = i;
        }
    }
};
constexpr SextetTable kSextets;

unsigned char SextetOf(unsigned char c) { return kSextets.values[c]; }

// The padding characters of a group that is not four alphabet characters: 1
// or 2 when the group is well formed, else 0.
std::size_t PaddingOf(const unsigned char* group) {
    if (((SextetOf(group[0]) | SextetOf(group[1])) & kNotInAlphabet) || group[3] != '=') return 0;
    const unsigned char third = SextetOf(group[2]);
    if (!(third & kNotInAlphabet)) return (third & 0x3) == 0 ? 1 : 0;
    if (group[2] != '=') return 0;
    return (SextetOf(group[1]) & 0xF) == 0 ? 2 : 0;
}

}  // namespace

void Base64EncodeTo(const unsigned char* data, std::size_t length, char* text) {
    unsigned char* out = reinterpret_cast<unsigned char*>(text);
    *out = '\0';
    for (std::size_t done = 0; done < length; done += kPlainChunk) {
        const std::size_t count = std::min(kPlainChunk, length - done);
        out += EVP_EncodeBlock(out, data + done, static_cast<int>(count));
    }
}

Base64Run Base64WellFormedRun(const char* text, std::size_t length) {
    const unsigned char* const chars = reinterpret_cast<const unsigned char*>(text);
    std::size_t done = 0;
    // A character outside the alphabet sets the same bit in every lookup.
    while (done + 4 <= length) {
        const unsigned char* const group = chars + done;
        if ((SextetOf(group[0]) | SextetOf(group[1]) | SextetOf(group[2]) | SextetOf(group[3])) &
            kNotInAlphabet) {
            break;
        }
        done += 4;
    }
    Base64Run run;
    run.textLength = done;
    run.byteLength = done / 4 * 3;
    if (done + 4 <= length) {
        const std::size_t padding = PaddingOf(chars + done);
        if (padding != 0) {
            run.textLength += 4;
            run.byteLength += 3 - padding;
        }
    }
    return run;
}

bool Base64DecodeRun(const char* text, const Base64Run& run, unsigned char* bytes) {
    const unsigned char* const chars = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t done = 0; done < run.textLength; done += kTextChunk) {
        const std::size_t count = std::min(kTextChunk, run.textLength - done);
        if (EVP_DecodeBlock(bytes + done / 4 * 3, chars + done, static_cast<int>(count)) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace tarnbase
