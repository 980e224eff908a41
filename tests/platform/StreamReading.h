// Reads a stream to its end in chunks of a given size, as BLOB code does.
#ifndef TESTS_PLATFORM_STREAMREADING_H_
#define TESTS_PLATFORM_STREAMREADING_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ComInterfaces.h"

inline std::string ReadToEnd(ISequentialStream* stream, ULONG chunkSize) {
    std::string bytes;
    std::vector<char> chunk(chunkSize);
    ULONG count = 0;
    do {
        EXPECT_EQ(stream->Read(chunk.data(), chunkSize, &count), S_OK);
        bytes.append(chunk.data(), count);
    } while (count == chunkSize);
    return bytes;
}

#endif  // TESTS_PLATFORM_STREAMREADING_H_
