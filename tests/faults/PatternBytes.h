// Bytes that the fault tests store and compare: `length` of them, in a
// pattern that `variant` shifts, so that values of different rows differ.
#ifndef TESTS_FAULTS_PATTERNBYTES_H_
#define TESTS_FAULTS_PATTERNBYTES_H_

#include <cstddef>
#include <string>

inline std::string PatternBytes(std::size_t length, int variant) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(variant) * 17) & 0xFF);
    }
    return bytes;
}

#endif  // TESTS_FAULTS_PATTERNBYTES_H_
