// Splits a fuzz input into an optional key and the rest: when the first byte
// is odd and 32 more bytes follow, they make the key.
#ifndef FUZZ_FUZZKEY_H_
#define FUZZ_FUZZKEY_H_

#include <cstddef>
#include <cstdint>

#include "tarn/base/TarnBpEncryptionKey.h"

struct FuzzInput {
    unsigned char flags = 0;  // the first byte; bit 0 asks for a key
    CTarnBpEncryptionKey key;
    const uint8_t* rest = nullptr;
    size_t restLength = 0;
};

inline FuzzInput SplitFuzzInput(const uint8_t* data, size_t size) {
    FuzzInput input;
    if (size == 0) return input;
    input.flags = data[0];
    size_t offset = 1;
    if ((input.flags & 1) != 0 && size >= 33) {
        TarnBpCreateEncryptionKey(data + 1, 32, input.key);
        offset = 33;
    }
    input.rest = data + offset;
    input.restLength = size - offset;
    return input;
}

#endif  // FUZZ_FUZZKEY_H_
