/*
 * Checks the IStream that SHCreateMemStream builds in memory: it copies its source, grows on
 * writes and shrinks through SetSize. Reads and writes share one position, so the tests seek back
 * to the start before they read the whole content again.
 */
#include <gtest/gtest.h>

#include <string>

#include "StreamReading.h"
#include "platform/ShellApi.h"

namespace {

// Small pieces make a 300-byte stream take 42 full reads and one of 6 bytes, which must join
// without gaps.
std::string ReadAll(IStream* stream) { return ReadToEnd(stream, 7); }

TEST(MemoryStream, ReadsBackExactlyACopyOfTheBytes) {
    BYTE source[300];
    for (int i = 0; i < 300; ++i) source[i] = static_cast<BYTE>(i);
    IStream* stream = SHCreateMemStream(source, sizeof(source));
    ASSERT_NE(stream, nullptr);
    source[0] = 0xEE;  // the stream holds its own copy

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 300u);
    const std::string bytes = ReadAll(stream);
    ASSERT_EQ(bytes.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(static_cast<BYTE>(bytes[i]), static_cast<BYTE>(i));

    ULONG count = 99;
    char more;
    // The end of the data is no error: Read returns S_OK, and only the count of 0 tells.
    EXPECT_EQ(stream->Read(&more, 1, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->Read(nullptr, 1, &count), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST(MemoryStream, EmptyAndNullSourcesGiveEmptyStreams) {
    for (const BYTE* data :
         {static_cast<const BYTE*>(nullptr), reinterpret_cast<const BYTE*>("")}) {
        IStream* stream = SHCreateMemStream(data, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(stream), "");
        stream->Release();
    }
}

TEST(MemoryStream, WritesGrowTheStreamAndSeekMovesThePosition) {
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>("abc"), 3);
    ASSERT_NE(stream, nullptr);
    ULARGE_INTEGER at;
    // Position 5 is two past the end. The write then fills the gap with zero bytes, giving 3 + 2 +
    // 2 = 7 bytes.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{5}, STREAM_SEEK_SET, &at), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("xy", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(ReadAll(stream), std::string("abc\0\0xy", 7));
    // Eight back from the end of seven bytes would be position -1.
    EXPECT_NE(stream->Seek(LARGE_INTEGER{-8}, STREAM_SEEK_END, &at), S_OK);
    ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{2}), S_OK);
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(ReadAll(stream), "ab");
    stream->Release();
}

}  // namespace
